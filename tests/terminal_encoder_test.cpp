// The terminal encoder against a model terminal: whatever sequence of
// pictures it is given, the terminal ends up showing exactly the last one,
// and a picture that did not change costs nothing.
#include <gtest/gtest.h>

#include <random>

#include "platform/picture/cp437.h"
#include "platform/hosts/terminal/terminal_encoder.h"
#include "vt_screen.h"

namespace platform {
namespace {

struct Depth_case {
    platform::hosts::Color_depth depth;
    const char* name;
};

class Encoder_test : public ::testing::TestWithParam<Depth_case> {};

// A palette of a few colours, so that neighbouring cells often share them
// and the encoder's pen and erase shortcuts are taken.
platform::hosts::Term_color pick_color(std::mt19937& rng, platform::hosts::Color_depth depth) {
    static const platform::picture::Rgb colors[] = {0x000000, 0xAA0000, 0x00AAAA, 0xFFFF55, 0x5555FF, 0xFFFFFF};
    std::uniform_int_distribution<int> d(0, 6);
    const int i = d(rng);
    if (i == 6) return platform::hosts::default_color;
    return quantize(colors[i], depth);
}

platform::hosts::Term_cell random_cell(std::mt19937& rng, platform::hosts::Color_depth depth) {
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> code(1, 254);
    const platform::hosts::Term_color fg = pick_color(rng, depth);
    const platform::hosts::Term_color bg = pick_color(rng, depth);
    switch (kind(rng)) {
    case 0:
    case 1:
    case 2: return platform::hosts::make_cell(U' ', fg, bg);
    case 3:
    case 4:
    case 5: return platform::hosts::make_cell(platform::hosts::upper_half_block, fg, bg);
    case 6: return platform::hosts::make_cell(platform::hosts::lower_half_block, fg, bg);
    default:
        return platform::hosts::make_cell(platform::picture::cp437_to_unicode(static_cast<byte>(code(rng))), fg, bg);
    }
}

void expect_shows(const vt::Screen& screen, const platform::hosts::Cell_grid& target, const std::string& where) {
    ASSERT_TRUE(screen.errors.empty()) << where << ": " << screen.errors.front();
    for (int y = 0; y < target.rows(); ++y)
        for (int x = 0; x < target.columns(); ++x) {
            const platform::hosts::Term_cell got = screen.look(x, y);
            const platform::hosts::Term_cell& want = target.at(x, y);
            ASSERT_TRUE(got == want) << where << ": cell " << x << "," << y << " shows U+" << std::hex
                                     << static_cast<unsigned>(got.glyph) << " fg " << got.fg << " bg " << got.bg
                                     << ", wanted U+" << static_cast<unsigned>(want.glyph) << " fg " << want.fg
                                     << " bg " << want.bg;
        }
    if (target.cursor) {
        EXPECT_TRUE(screen.cursor_visible()) << where;
        EXPECT_EQ(screen.cursor_column(), target.cursor->column) << where;
        EXPECT_EQ(screen.cursor_row(), target.cursor->row) << where;
    } else {
        EXPECT_FALSE(screen.cursor_visible()) << where;
    }
}

// Frames that change the way the demos' frames do: scattered cells, runs
// of blanks, rows that scroll left by a cell or more, the cursor moving.
TEST_P(Encoder_test, TerminalShowsEveryFrameExactly) {
    const platform::hosts::Color_depth depth = GetParam().depth;
    constexpr int columns = 97, rows = 31;
    std::mt19937 rng(12345);
    platform::hosts::Terminal_encoder encoder(depth);
    vt::Screen screen(columns, rows);
    std::string out;
    encoder.reset(columns, rows, out);
    screen.feed(out);
    platform::hosts::Cell_grid grid(columns, rows);
    for (int frame = 0; frame < 200; ++frame) {
        std::uniform_int_distribution<int> what(0, 5);
        std::uniform_int_distribution<int> col(0, columns - 1), row(0, rows - 1);
        switch (what(rng)) {
        case 0: // a new picture everywhere
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) grid.at(x, y) = random_cell(rng, depth);
            break;
        case 1: { // rows scroll left by 1..4 cells
            std::uniform_int_distribution<int> by(1, 4);
            const int k = by(rng);
            for (int y = row(rng), n = 0; y < rows && n < 6; ++y, ++n) {
                for (int x = 0; x + k < columns; ++x) grid.at(x, y) = grid.at(x + k, y);
                for (int x = columns - k; x < columns; ++x) grid.at(x, y) = random_cell(rng, depth);
            }
            break;
        }
        case 2: { // a run of one blank
            const platform::hosts::Term_cell blank =
                platform::hosts::make_cell(U' ', platform::hosts::default_color, pick_color(rng, depth));
            const int y = row(rng);
            for (int x = col(rng), n = col(rng); x < columns && n > 0; ++x, --n) grid.at(x, y) = blank;
            break;
        }
        default: // a few scattered cells
            for (int n = 0; n < 40; ++n) grid.at(col(rng), row(rng)) = random_cell(rng, depth);
        }
        if (what(rng) < 2)
            grid.cursor = platform::hosts::Cell_position{col(rng), row(rng)};
        else if (what(rng) == 2)
            grid.cursor.reset();
        out.clear();
        encoder.update(grid, out);
        screen.feed(out);
        expect_shows(screen, grid, "frame " + std::to_string(frame));
        if (HasFatalFailure()) return;

        out.clear();
        encoder.update(grid, out);
        EXPECT_TRUE(out.empty()) << "frame " << frame << " sent again: " << out.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Encoder_test,
                         ::testing::Values(Depth_case{platform::hosts::Color_depth::truecolor, "truecolor"},
                                           Depth_case{platform::hosts::Color_depth::palette256, "palette256"},
                                           Depth_case{platform::hosts::Color_depth::palette16, "palette16"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A scroller row moved one cell to the left is sent as a shift and the
// one new cell, not as the whole row again.
TEST(Encoder, ScrolledRowCostsLittle) {
    constexpr int columns = 320, rows = 4;
    platform::hosts::Terminal_encoder encoder(platform::hosts::Color_depth::truecolor);
    std::string out;
    encoder.reset(columns, rows, out);
    platform::hosts::Cell_grid grid(columns, rows);
    std::mt19937 rng(7);
    for (int x = 0; x < columns; ++x) grid.at(x, 1) = random_cell(rng, platform::hosts::Color_depth::truecolor);
    encoder.update(grid, out);
    vt::Screen screen(columns, rows);
    screen.feed(out);
    for (int x = 0; x + 1 < columns; ++x) grid.at(x, 1) = grid.at(x + 1, 1);
    grid.at(columns - 1, 1) = platform::hosts::make_cell(platform::hosts::upper_half_block, 0x123456, 0x654321);
    out.clear();
    encoder.update(grid, out);
    screen.feed(out);
    expect_shows(screen, grid, "scrolled");
    EXPECT_LT(out.size(), 120u) << out.size() << " bytes for one scrolled row";
}

// A cell of one colour is written as a blank on that background, never as
// a full block in the foreground: fonts whose block does not fill the cell
// would show a rim of whatever background the cell had before.
TEST(Encoder, OneColourCellsAreBlanksOnTheirColour) {
    constexpr int columns = 40, rows = 3;
    const platform::hosts::Term_color red = 0xAA0000, black = 0x000000, blue = 0x0000AA;
    platform::hosts::Terminal_encoder encoder(platform::hosts::Color_depth::truecolor);
    vt::Screen screen(columns, rows);
    std::string out;
    encoder.reset(columns, rows, out);
    platform::hosts::Cell_grid grid(columns, rows);
    // Half blocks leave the pen at black over red; then every other cell
    // turns black, with red and blue between them.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            grid.at(x, y) = platform::hosts::make_cell(platform::hosts::upper_half_block, black, red);
    encoder.update(grid, out);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            grid.at(x, y) = platform::hosts::make_cell(U' ', platform::hosts::default_color,
                                                       x % 2 == 0 ? black : (x % 4 == 1 ? red : blue));
    encoder.update(grid, out);
    screen.feed(out);
    expect_shows(screen, grid, "blanks");
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const platform::hosts::Term_cell& c = screen.raw(x, y);
            ASSERT_EQ(c.glyph, U' ') << x << "," << y << ": U+" << std::hex << static_cast<unsigned>(c.glyph);
            ASSERT_EQ(c.bg, grid.at(x, y).bg) << x << "," << y;
        }
}

// Rows flagged unchanged are skipped only while the terminal shows the
// grid of the last update: after a reset the whole grid is drawn, and a
// row flagged changed is drawn as without the flags.
TEST(Encoder, UnchangedRowsAreSkippedOnlyOverTheLastUpdate) {
    constexpr int columns = 60, rows = 6;
    std::mt19937 rng(99);
    platform::hosts::Cell_grid grid(columns, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) grid.at(x, y) = random_cell(rng, platform::hosts::Color_depth::truecolor);
    platform::hosts::Terminal_encoder flagged(platform::hosts::Color_depth::truecolor);
    platform::hosts::Terminal_encoder plain(platform::hosts::Color_depth::truecolor);
    std::string out, plain_out;
    flagged.reset(columns, rows, out);
    plain.reset(columns, rows, plain_out);
    const std::vector<bool> none(rows, false);
    flagged.update(grid, out, &none); // nothing was drawn yet: the flags do not hold
    plain.update(grid, plain_out);
    vt::Screen screen(columns, rows);
    screen.feed(out);
    expect_shows(screen, grid, "first picture");
    EXPECT_EQ(out, plain_out);

    std::vector<bool> changed(rows, false);
    changed[3] = true;
    for (int x = 10; x < 40; ++x) grid.at(x, 3) = random_cell(rng, platform::hosts::Color_depth::truecolor);
    out.clear();
    plain_out.clear();
    flagged.update(grid, out, &changed);
    plain.update(grid, plain_out);
    screen.feed(out);
    expect_shows(screen, grid, "one row changed");
    EXPECT_EQ(out, plain_out);

    out.clear();
    flagged.reset(columns, rows, out);
    flagged.update(grid, out, &none);
    vt::Screen again(columns, rows);
    again.feed(out);
    expect_shows(again, grid, "after a reset");
}

// The encoder chooses between colour changes by their length without
// writing them; the length must be that of what is written, at every digit
// count of every component.
TEST(Encoder, ColourLengthIsThatOfTheWrittenParameters) {
    const platform::hosts::Term_color colors[] = {platform::hosts::default_color,
                                                  0,
                                                  7,
                                                  8,
                                                  9,
                                                  10,
                                                  15,
                                                  16,
                                                  99,
                                                  100,
                                                  231,
                                                  255,
                                                  0x000000,
                                                  0x09090A,
                                                  0x0A0A63,
                                                  0x636464,
                                                  0xFFFFFF,
                                                  0x00FF09,
                                                  0xC80A00};
    for (const platform::hosts::Color_depth depth :
         {platform::hosts::Color_depth::truecolor, platform::hosts::Color_depth::palette256,
          platform::hosts::Color_depth::palette16}) {
        for (platform::hosts::Term_color c : colors) {
            if (depth == platform::hosts::Color_depth::palette16 && c != platform::hosts::default_color && c > 15)
                continue;
            if (depth == platform::hosts::Color_depth::palette256 && c != platform::hosts::default_color && c > 255)
                continue;
            for (const bool background : {false, true}) {
                std::string written;
                append_sgr_color(written, c, background, depth);
                EXPECT_EQ(sgr_color_length(c, background, depth), written.size())
                    << "colour " << std::hex << c << " as " << written;
            }
        }
    }
}

} // namespace
} // namespace platform

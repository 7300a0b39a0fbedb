// What the terminal shows for a screen state: the console as characters
// in the VGA's colours, mode 13h as half blocks at full size or reduced.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/picture/cp437.h"
#include "platform/hosts/terminal/terminal_picture.h"

namespace platform {
namespace {

constexpr platform::hosts::Color_depth rgb24 = platform::hosts::Color_depth::truecolor;

platform::pc::Screen_state graphics_state() {
    platform::pc::Screen_state s;
    s.mode = 0x13;
    // A DAC where register i is (i, 63 - i, i / 2) in 6 bits, for i < 64.
    for (int i = 0; i < 256; ++i) {
        s.dac[static_cast<std::size_t>(3 * i)] = static_cast<byte>(i & 63);
        s.dac[static_cast<std::size_t>(3 * i + 1)] = static_cast<byte>(63 - (i & 63));
        s.dac[static_cast<std::size_t>(3 * i + 2)] = static_cast<byte>((i & 63) / 2);
    }
    return s;
}

TEST(TerminalPicture, GraphicsLayout) {
    struct Case {
        int columns, rows, want_columns, want_pixel_rows;
    };
    const Case cases[] = {
        {330, 110, 320, 200}, {320, 100, 320, 200}, {1000, 1000, 320, 200}, {80, 25, 80, 50},
        {100, 25, 80, 50},    {319, 100, 319, 199}, {400, 60, 192, 120},    {160, 200, 160, 100},
    };
    for (const Case& c : cases) {
        const platform::hosts::Graphics_layout layout = platform::hosts::graphics_layout(c.columns, c.rows);
        EXPECT_EQ(layout.columns, c.want_columns) << c.columns << "x" << c.rows;
        EXPECT_EQ(layout.pixel_rows, c.want_pixel_rows) << c.columns << "x" << c.rows;
        EXPECT_LE(layout.rows(), c.rows);
    }
}

// At full size every cell is two pixels: the upper one the foreground of
// an upper half block, the lower one its background.
TEST(TerminalPicture, FullSizeCellsAreTwoPixels) {
    platform::pc::Screen_state s = graphics_state();
    for (int i = 0; i < 64000; ++i) s.vram[static_cast<std::size_t>(i)] = static_cast<byte>((i * 7 + i / 320) % 64);
    platform::hosts::Cell_grid grid(330, 110);
    compose_picture(s, rgb24, grid);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 320; ++x) {
            const platform::picture::Rgb upper =
                platform::picture::dac_rgb(s.dac, s.vram[static_cast<std::size_t>(2 * y * 320 + x)]);
            const platform::picture::Rgb lower =
                platform::picture::dac_rgb(s.dac, s.vram[static_cast<std::size_t>((2 * y + 1) * 320 + x)]);
            ASSERT_TRUE(grid.at(x, y) == platform::hosts::make_cell(platform::hosts::upper_half_block, upper, lower))
                << x << "," << y;
        }
        for (int x = 320; x < 330; ++x) ASSERT_TRUE(grid.at(x, y) == platform::hosts::Term_cell{}) << x << "," << y;
    }
    for (int y = 100; y < 110; ++y) ASSERT_TRUE(grid.at(0, y) == platform::hosts::Term_cell{});
    EXPECT_FALSE(grid.cursor.has_value());
}

// A reduced picture of an odd number of pixel rows ends in half a row of
// cells: the half under the picture is black, not the terminal's default
// colours (a half block in those shows the default foreground, a grey bar).
TEST(TerminalPicture, HalfRowUnderAReducedPictureIsBlack) {
    for (const platform::hosts::Color_depth depth :
         {platform::hosts::Color_depth::truecolor, platform::hosts::Color_depth::palette256,
          platform::hosts::Color_depth::palette16}) {
        platform::pc::Screen_state s = graphics_state();
        for (int i = 0; i < 64000; ++i) s.vram[static_cast<std::size_t>(i)] = static_cast<byte>(1 + i % 60);
        platform::hosts::Cell_grid grid(120, 40);
        const platform::hosts::Graphics_layout layout = platform::hosts::graphics_layout(120, 40);
        ASSERT_EQ(layout.pixel_rows % 2, 1) << "the case needs an odd number of pixel rows";
        compose_picture(s, depth, grid);
        const int last = layout.rows() - 1;
        const platform::hosts::Term_color black = quantize(0x000000, depth);
        for (int x = 0; x < layout.columns; ++x) {
            const platform::hosts::Term_cell& c = grid.at(x, last);
            ASSERT_EQ(c.glyph, platform::hosts::upper_half_block) << x;
            EXPECT_NE(c.fg, platform::hosts::default_color) << x;
            EXPECT_EQ(c.bg, black) << x;
        }
        for (int x = 0; x < 120; ++x) EXPECT_TRUE(grid.at(x, last + 1) == platform::hosts::Term_cell{}) << x;
    }
}

// Reduced, a block of pixels shows its brightest one: single-pixel dots on
// black, as the flag of KOB is made of, stay visible.
TEST(TerminalPicture, ReducedPictureKeepsSingleDots) {
    platform::pc::Screen_state s = graphics_state();
    s.vram.fill(0);                                                       // register 0: (0, 63, 0) green...
    for (int i = 0; i < 768; ++i) s.dac[static_cast<std::size_t>(i)] = 0; // ...made black
    s.dac[3 * 15] = s.dac[3 * 15 + 1] = s.dac[3 * 15 + 2] = 63;           // 15: white
    const int dots[][2] = {{0, 0}, {161, 77}, {319, 199}, {203, 3}};
    for (const auto& d : dots) s.vram[static_cast<std::size_t>(d[1] * 320 + d[0])] = 15;
    platform::hosts::Cell_grid grid(80, 25);
    compose_picture(s, rgb24, grid);
    int lit_halves = 0;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x) {
            const platform::hosts::Term_cell& c = grid.at(x, y);
            lit_halves += (c.glyph == platform::hosts::upper_half_block && c.fg == 0xFFFFFF) + (c.bg == 0xFFFFFF);
        }
    EXPECT_EQ(lit_halves, 4);
    for (const auto& d : dots) {
        const platform::hosts::Term_cell& c = grid.at(d[0] / 4, d[1] / 8);
        const bool upper = (d[1] / 4) % 2 == 0;
        EXPECT_EQ(upper ? c.fg : c.bg, 0xFFFFFFu) << d[0] << "," << d[1];
    }
}

// Text: CP437 characters in the 16 colours, attribute bit 7 as a bright
// background, the cursor where the console has it.
TEST(TerminalPicture, TextCells) {
    platform::pc::Screen_state s;
    s.mode = 0x03;
    for (std::size_t i = 0; i < s.text.size(); i += 2) {
        s.text[i] = ' ';
        s.text[i + 1] = 0x07;
    }
    auto put = [&](int x, int y, byte code, byte attribute) {
        const std::size_t i = static_cast<std::size_t>(y * 80 + x) * 2;
        s.text[i] = code;
        s.text[i + 1] = attribute;
    };
    put(0, 0, 0xC9, 0x03);  // cyan box corner on black
    put(79, 24, 'A', 0x1E); // yellow on blue
    put(5, 3, 0x09, 0xF0);  // black circle on bright white
    put(6, 3, 0xDB, 0x4C);  // full block: bright red all over
    s.cursor_column = 10;
    s.cursor_row = 12;
    platform::hosts::Cell_grid grid(100, 30);
    compose_picture(s, rgb24, grid);
    const auto& colors = platform::picture::text_colors();
    EXPECT_TRUE(grid.at(0, 0) == platform::hosts::make_cell(U'\u2554', colors[3], colors[0]));
    EXPECT_TRUE(grid.at(79, 24) == platform::hosts::make_cell(U'A', colors[14], colors[1]));
    EXPECT_TRUE(grid.at(5, 3) == platform::hosts::make_cell(U'\u25CB', colors[0], colors[15]));
    EXPECT_TRUE(grid.at(6, 3) == platform::hosts::make_cell(U' ', platform::hosts::default_color, colors[12]));
    EXPECT_TRUE(grid.at(1, 0) == platform::hosts::make_cell(U' ', platform::hosts::default_color, colors[0]));
    EXPECT_TRUE(grid.at(80, 0) == platform::hosts::Term_cell{});
    EXPECT_TRUE(grid.at(0, 25) == platform::hosts::Term_cell{});
    ASSERT_TRUE(grid.cursor.has_value());
    EXPECT_EQ(*grid.cursor, (platform::hosts::Cell_position{10, 12}));

    platform::hosts::Cell_grid sixteen(80, 25);
    compose_picture(s, platform::hosts::Color_depth::palette16, sixteen);
    EXPECT_TRUE(sixteen.at(79, 24) == platform::hosts::make_cell(U'A', 11, 4)); // ANSI bright yellow on blue
}

// The composer redraws only the rows whose source changed; whatever the
// sequence of screens, its grid is the one composed afresh, and a row it
// says is unchanged is the same as before.
TEST(TerminalPicture, ComposerMatchesAFreshPictureAndTellsItsChanges) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> any_byte(0, 255), pixel_row(0, 199), text_row(0, 24), step(0, 9);
    platform::pc::Screen_state graphics = graphics_state();
    for (byte& v : graphics.vram) v = static_cast<byte>(any_byte(rng));
    platform::pc::Screen_state text;
    for (byte& v : text.text) v = static_cast<byte>(any_byte(rng));
    // Full size, reduced with an odd number of pixel rows, reduced small.
    const int sizes[][2] = {{320, 100}, {120, 40}, {80, 25}, {330, 110}};
    for (const auto& size : sizes) {
        for (const platform::hosts::Color_depth depth : {rgb24, platform::hosts::Color_depth::palette256}) {
            platform::hosts::Picture_composer composer(size[0], size[1], depth);
            platform::hosts::Cell_grid fresh(size[0], size[1]);
            platform::hosts::Cell_grid before(size[0], size[1]);
            platform::pc::Screen_state g = graphics, t = text;
            for (int frame = 0; frame < 60; ++frame) {
                const platform::pc::Screen_state* state = &g;
                switch (step(rng)) {
                case 0: // another palette
                    g.dac[static_cast<std::size_t>(any_byte(rng)) * 3] = static_cast<byte>(any_byte(rng) & 63);
                    break;
                case 1: // to text mode and some text changed, the cursor moved
                    t.text[static_cast<std::size_t>(text_row(rng) * 160 + any_byte(rng) % 160)] ^= 0x41;
                    t.cursor_column = any_byte(rng) % 90 - 5;
                    t.cursor_row = text_row(rng);
                    state = &t;
                    break;
                case 2: break; // the same picture again
                default:       // a few pixels on single rows
                    for (int n = step(rng); n > 0; --n)
                        g.vram[static_cast<std::size_t>(pixel_row(rng) * 320 + any_byte(rng))] ^= 0x5A;
                }
                composer.compose(*state);
                compose_picture(*state, depth, fresh);
                const platform::hosts::Cell_grid& got = composer.grid();
                const std::string where =
                    std::to_string(size[0]) + "x" + std::to_string(size[1]) + " frame " + std::to_string(frame);
                for (int y = 0; y < size[1]; ++y) {
                    for (int x = 0; x < size[0]; ++x) {
                        ASSERT_TRUE(got.at(x, y) == fresh.at(x, y)) << where << " cell " << x << "," << y;
                        if (!composer.changed_rows()[static_cast<std::size_t>(y)]) {
                            ASSERT_TRUE(got.at(x, y) == before.at(x, y)) << where << " unchanged row " << y;
                        }
                    }
                }
                ASSERT_EQ(got.cursor, fresh.cursor) << where;
                before = got;
            }
        }
    }
}

TEST(TerminalPicture, MessageBrokenAtSpaces) {
    platform::hosts::Cell_grid grid(18, 4);
    compose_message("the terminal is 10x5 characters; it needs", grid);
    auto row = [&](int y) {
        std::string text;
        for (int x = 0; x < 18; ++x) platform::picture::append_utf8(text, grid.at(x, y).glyph);
        return text;
    };
    EXPECT_EQ(row(0), "the terminal is   ");
    EXPECT_EQ(row(1), "10x5 characters;  ");
    EXPECT_EQ(row(2), "it needs          ");
    EXPECT_EQ(row(3), std::string(18, ' '));
}

} // namespace
} // namespace platform

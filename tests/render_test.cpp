/*
 * Checks how a console screen state becomes RGB pixels, and how console fonts are read and
 * refused. Most picture tests share a fixture that writes a font with computable glyphs, loads it,
 * and holds one screen state; a test changes the state's bytes, renders, and compares pixels with
 * values worked out from the same formula. The tests of the kept picture feed one renderer a
 * series of states and take a fresh full render of each state as the reference. The font tests
 * read files and byte vectors, and check the error messages as well as the glyph rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/picture/render.h"

using namespace platform::picture;

namespace {

// A font whose glyph c, row y is the byte (7c + 13y) ^ 0x5A, so that
// every pixel of every glyph is known.
byte synthetic_row(int code, int y) { return static_cast<byte>(((7 * code + 13 * y) & 0xFF) ^ 0x5A); }

class Render : public testing::Test {
protected:
    // The font goes through a real file, so each test in this fixture also passes through the file
    // loader. The state starts in text mode 03h; the graphics tests switch it to 13h themselves.
    void SetUp() override {
        // The process id keeps test processes that run at the same time from overwriting or
        // removing each other's font.
        path_ = std::filesystem::temp_directory_path() / ("render_test_font_" + std::to_string(::getpid()) + ".psf");
        std::ofstream f(path_, std::ios::binary);
        // A PSF1 header: two magic bytes, a mode byte, and the glyph height of 16 rows.
        const char header[4] = {0x36, 0x04, 0x00, 16};
        f.write(header, 4);
        // Glyphs follow in code order with one byte per row, so row y of glyph c lies at offset 4
        // + 16c + y and the file has 4 + 4096 bytes.
        for (int c = 0; c < 256; ++c)
            for (int y = 0; y < 16; ++y) f.put(static_cast<char>(synthetic_row(c, y)));
        // The stream buffers its output: without the close, load could find a file that is still
        // short.
        f.close();
        font_ = Console_font::load(path_.string());
        state_.mode = 0x03;
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // A cell is two bytes, the code and then the attribute, with 80 cells to a row. Cell (79, 24)
    // is number 1999 and takes bytes 3998 and 3999. Column and row are not checked against the
    // screen.
    void put_cell(int column, int row, byte code, byte attribute) {
        const std::size_t i = 2 * static_cast<std::size_t>(row * 80 + column);
        state_.text[i] = code;
        state_.text[i + 1] = attribute;
    }

    std::filesystem::path path_;
    Console_font font_;
    platform::pc::Screen_state state_;
    Rgb_image image_;
};

} // namespace

TEST(Render_dac, WidensSixBitsRounded) {
    // The exact value is 85v/21, which never falls on a half, so rounding to nearest is
    // unambiguous for all 64 inputs. For v = 1 it is 4.05, hence 4.
    for (int v = 0; v < 64; ++v)
        EXPECT_EQ(widen_dac(static_cast<byte>(v)), static_cast<int>(std::lround(v * 255.0 / 63.0))) << v;
    EXPECT_EQ(widen_dac(63), 255);
    EXPECT_EQ(widen_dac(42), 170);
    EXPECT_EQ(widen_dac(21), 85);
}

TEST(Render_dac, TextColoursAreTheVgaOnes) {
    // Entries are in attribute order, so blue is 1 and red is 4. Entry 6 is brown, AA5500, and
    // breaks the pattern of the other dark colours with its halved green.
    const std::array<Rgb, 16> expected = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                          0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                          0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    EXPECT_EQ(text_colors(), expected);
}

TEST_F(Render, GraphicsModeShowsVideoMemoryThroughTheDac) {
    state_.mode = 0x13;
    // The DAC holds three bytes per colour, in the order red, green, blue. Colour 5 becomes (63,
    // 0, 21), which widens to FF0055.
    state_.dac[5 * 3 + 0] = 63;
    state_.dac[5 * 3 + 1] = 0;
    state_.dac[5 * 3 + 2] = 21;
    state_.dac[200 * 3 + 1] = 1;
    state_.vram[0] = 5;
    // Offset 63999 is the last visible pixel. Together with offset 0 it pins both corners, so a
    // wrong row length or a swapped axis shows.
    state_.vram[199 * 320 + 319] = 200;
    state_.vram[64000] = 5; // beyond the visible picture
    render_screen(state_, font_, {}, image_);
    ASSERT_EQ(image_.width, 320);
    ASSERT_EQ(image_.height, 200);
    EXPECT_EQ(image_.at(0, 0), 0xFF0055u);
    EXPECT_EQ(image_.at(319, 199), 0x000400u);
    EXPECT_EQ(image_.at(1, 0), 0x000000u);
    // Counting the lit pixels over the whole picture catches a stray one anywhere, such as one
    // from the byte at 64000.
    int lit = 0;
    for (Rgb p : image_.pixels) lit += p != 0;
    EXPECT_EQ(lit, 2);
}

TEST_F(Render, TextCellsShowTheGlyphInItsColours) {
    put_cell(0, 0, 'A', 0x1E);    // yellow on blue
    put_cell(79, 24, 0x03, 0xC3); // cyan on bright red (bit 7: background intensity)
    render_screen(state_, font_, {}, image_);
    // 80 columns of 9 pixels and 25 rows of 16.
    ASSERT_EQ(image_.width, 720);
    ASSERT_EQ(image_.height, 400);
    struct Cell {
        int column, row, code;
        Rgb fg, bg;
    };
    // The first and the last cell are compared. The loop covers the eight columns that come from
    // the font byte; the ninth has a test of its own.
    for (const Cell c : {Cell{0, 0, 'A', 0xFFFF55, 0x0000AA}, Cell{79, 24, 0x03, 0x00AAAA, 0xFF5555}}) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                // Bit 7 of a glyph byte is the leftmost pixel.
                const bool on = (synthetic_row(c.code, y) & (0x80 >> x)) != 0;
                ASSERT_EQ(image_.at(c.column * 9 + x, c.row * 16 + y), on ? c.fg : c.bg)
                    << c.code << " " << x << "," << y;
            }
    }
}

TEST_F(Render, NinthColumnRepeatsTheEighthOnlyForLineDrawingCharacters) {
    // The codes sit on both sides of each end of the range C0h to DFh: BFh and E0h are just
    // outside. B3h is a line-drawing character too, but lies outside the range and gets a blank
    // ninth column.
    const int codes[] = {0x00, 0x41, 0xB3, 0xBF, 0xC0, 0xC4, 0xD0, 0xDF, 0xE0, 0xFF};
    // Attribute 07h has a black background, so a blank ninth column reads as 0 and any lit pixel
    // counts.
    for (int i = 0; i < 10; ++i) put_cell(i, 3, static_cast<byte>(codes[i]), 0x07);
    render_screen(state_, font_, {}, image_);
    for (int i = 0; i < 10; ++i) {
        const bool extends = codes[i] >= 0xC0 && codes[i] <= 0xDF;
        int lit = 0;
        for (int y = 0; y < 16; ++y) {
            const Rgb eighth = image_.at(i * 9 + 7, 3 * 16 + y);
            const Rgb ninth = image_.at(i * 9 + 8, 3 * 16 + y);
            EXPECT_EQ(ninth, extends ? eighth : 0x000000u) << std::hex << codes[i] << " row " << y;
            lit += ninth != 0;
        }
        // Without this, a glyph with an empty eighth column would pass unnoticed. In the synthetic
        // font bit 0 is set where code + row is odd, so 8 of the 16 rows are lit.
        if (extends) {
            EXPECT_GT(lit, 0) << std::hex << codes[i]; // the font has pixels there
        }
    }
}

TEST_F(Render, EightPixelCellsMake640By400) {
    // C4h would extend into a ninth column; here cell 1 must start at x = 8 with no such column
    // between the cells.
    put_cell(1, 0, 0xC4, 0x0F);
    render_screen(state_, font_, {Cell_width::eight}, image_);
    ASSERT_EQ(image_.width, 640);
    ASSERT_EQ(image_.height, 400);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(image_.at(8 + x, y), (synthetic_row(0xC4, y) & (0x80 >> x)) ? 0xFFFFFFu : 0u);
}

TEST_F(Render, CursorIsAnUnderlineInTheCellsForegroundWhenAsked) {
    put_cell(10, 5, 0x00, 0x1E);
    state_.cursor_column = 10;
    state_.cursor_row = 5;
    render_screen(state_, font_, {Cell_width::nine, true}, image_);
    // The cell starts at x = 90, and the cursor fills all nine columns of glyph rows 14 and 15.
    // The glyph itself has gaps in both rows, so the glyph alone could not pass.
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(image_.at(90 + x, 5 * 16 + 14), 0xFFFF55u);
        EXPECT_EQ(image_.at(90 + x, 5 * 16 + 15), 0xFFFF55u);
    }
    render_screen(state_, font_, {}, image_);
    // x = 98 is the cell's ninth column. Code 0 does not extend into it, so it shows the blue
    // background once the cursor is not asked for.
    EXPECT_EQ(image_.at(98, 5 * 16 + 15), 0x0000AAu);
}

using Bands = std::vector<std::pair<int, int>>;

Bands bands_of(const Screen_renderer& renderer) {
    Bands bands;
    for (const Row_span& band : renderer.changed_bands()) bands.emplace_back(band.begin, band.end);
    return bands;
}

// A picture kept up to date state by state is the picture rendered whole,
// and the rows it reports cover exactly those whose source changed: as one
// span, and as the separate bands that changed.
TEST_F(Render, KeptPictureIsTheWholeRenderAndReportsTheChangedRows) {
    // One change to the state and the rows it must report. The begin is included and the end is
    // not; {0, 0} with no bands means that nothing changed. Changes add up from step to step, so
    // the order of the steps matters.
    struct Step {
        const char* what;
        std::function<void(platform::pc::Screen_state&)> change;
        Row_span expected;
        Bands bands;
    };
    const std::vector<Step> steps = {
        {"first graphics state",
         [](platform::pc::Screen_state& s) {
             s.mode = 0x13;
             s.dac[3 * 7] = 40;
             s.vram[5 * 320 + 3] = 7;
         },
         {0, 200},
         {{0, 200}}},
        {"nothing", [](platform::pc::Screen_state&) {}, {0, 0}, {}},
        {"beyond the picture", [](platform::pc::Screen_state& s) { s.vram[64100] = 9; }, {0, 0}, {}},
        {"two rows apart",
         [](platform::pc::Screen_state& s) {
             s.vram[12 * 320] = 7;
             // Colour 3 is still black at this point, so the pixel looks the same as before. The
             // row is reported all the same, because what counts is the source byte and not the
             // colour it shows.
             s.vram[150 * 320 + 319] = 3;
         },
         {12, 151},
         {{12, 13}, {150, 151}}},
        {"two bands",
         [](platform::pc::Screen_state& s) {
             for (int y = 10; y < 18; ++y) s.vram[y * 320 + y] = 5;
             for (int y = 94; y < 166; ++y) s.vram[y * 320 + 300] = 6;
         },
         {10, 166},
         {{10, 18}, {94, 166}}},
        {"last row", [](platform::pc::Screen_state& s) { s.vram[199 * 320 + 10] = 1; }, {199, 200}, {{199, 200}}},
        {"text cells in graphics", [](platform::pc::Screen_state& s) { s.text[0] = 'x'; }, {0, 0}, {}},
        {"a colour", [](platform::pc::Screen_state& s) { s.dac[3 * 3 + 2] = 63; }, {0, 200}, {{0, 200}}},
        {"to text mode",
         [](platform::pc::Screen_state& s) {
             // A mode change alters the picture's size, so all 400 rows count as changed, not just
             // those of the cell written here.
             s.mode = 0x03;
             s.text[2 * (4 * 80 + 2)] = 'A';
             s.text[2 * (4 * 80 + 2) + 1] = 0x1E;
         },
         {0, 400},
         {{0, 400}}},
        {"a cell on text row 7",
         [](platform::pc::Screen_state& s) { s.text[2 * (7 * 80 + 79)] = 'B'; },
         {7 * 16, 8 * 16},
         {{7 * 16, 8 * 16}}},
        {"the palette in text mode", [](platform::pc::Screen_state& s) { s.dac[0] = 63; }, {0, 0}, {}},
        {"rows 0 and 24",
         [](platform::pc::Screen_state& s) {
             // This is the attribute of the cell whose code was set to 'x' back in graphics mode.
             // The single span must stretch over the untouched rows between, while the bands keep
             // the two text rows apart.
             s.text[1] = 0x4F;
             s.text[2 * (24 * 80) + 1] = 0x21;
         },
         {0, 400},
         {{0, 16}, {384, 400}}},
        {"text rows 2 and 3",
         [](platform::pc::Screen_state& s) {
             // Text rows 2 and 3 cover pixel rows 32 to 47 and 48 to 63. They touch, so they come
             // out as one band.
             s.text[2 * (2 * 80)] = 'E';
             s.text[2 * (3 * 80 + 9)] = 'F';
         },
         {32, 64},
         {{32, 64}}},
        {"the cursor, not shown",
         [](platform::pc::Screen_state& s) {
             s.cursor_column = 5;
             s.cursor_row = 3;
         },
         {0, 0},
         {}},
        {"back to graphics", [](platform::pc::Screen_state& s) { s.mode = 0x13; }, {0, 200}, {{0, 200}}},
    };
    // The same renderer lives through all the steps, since it reports changes against the state it
    // saw last.
    Screen_renderer kept;
    for (const Step& step : steps) {
        step.change(state_);
        const Row_span rows = kept.update(state_, font_);
        EXPECT_EQ(rows.begin, step.expected.begin) << step.what;
        EXPECT_EQ(rows.end, step.expected.end) << step.what;
        EXPECT_EQ(bands_of(kept), step.bands) << step.what;
        render_screen(state_, font_, {}, image_);
        // The sizes are asserted before the pixels: equal pixel lists say little if the widths
        // differ.
        ASSERT_EQ(kept.picture().width, image_.width) << step.what;
        ASSERT_EQ(kept.picture().height, image_.height) << step.what;
        EXPECT_TRUE(kept.picture().pixels == image_.pixels) << step.what;
    }
}

// Beyond max_bands, the bands with the smallest gaps between them are
// joined, and the bands still cover every changed row.
TEST_F(Render, ManyBandsAreJoinedAcrossTheSmallestGaps) {
    state_.mode = 0x13;
    Screen_renderer kept;
    // The first update reports the whole picture. Making it here leaves the second one to report
    // just the rows changed below.
    kept.update(state_, font_);
    // Rows 0, 10, ..., 90 and 95 make 11 bands: the gap of 4 rows between
    // 90 and 95 is the smallest, then among equal gaps of 9 the topmost go.
    std::vector<int> rows;
    for (int y = 0; y <= 90; y += 10) rows.push_back(y);
    rows.push_back(95);
    for (int y : rows) state_.vram[static_cast<std::size_t>(y) * 320] = 1;
    kept.update(state_, font_);
    ASSERT_EQ(Screen_renderer::max_bands, 8u);
    // Eleven bands need three joins to become eight: 90 with 95 gives {90, 96}, then 0 with 10 and
    // that with 20 give {0, 21}.
    const Bands expected = {{0, 21}, {30, 31}, {40, 41}, {50, 51}, {60, 61}, {70, 71}, {80, 81}, {90, 96}};
    EXPECT_EQ(bands_of(kept), expected);
}

TEST_F(Render, KeptPictureWithACursorDrawsItWhereItMoved) {
    const Render_options options{Cell_width::nine, true};
    Screen_renderer kept(options);
    put_cell(2, 2, 'C', 0x1E);
    put_cell(60, 20, 'D', 0x2F);
    // The repeated position is an update with nothing changed. Each move must redraw two cells,
    // the one the cursor left and the one it entered; a cursor left behind would differ from the
    // full render.
    for (const auto& [column, row] : {std::pair{2, 2}, std::pair{2, 2}, std::pair{60, 20}, std::pair{0, 0}}) {
        state_.cursor_column = column;
        state_.cursor_row = row;
        kept.update(state_, font_);
        render_screen(state_, font_, options, image_);
        EXPECT_TRUE(kept.picture().pixels == image_.pixels) << column << "," << row;
    }
}

TEST(Console_font, LoadsTheInstalledVgaFont) {
    const Console_font font = Console_font::load("");
    // A full horizontal bar on some row of the box-drawing character C4h,
    // nothing in the space, and an 'A' with pixels.
    bool bar = false;
    // The font's exact bytes are not fixed here, so the checks ask for features of its shapes,
    // with a loose lower bound for the 'A'.
    int a_pixels = 0;
    for (int y = 0; y < 16; ++y) {
        bar = bar || font.row(0xC4, y) == 0xFF;
        EXPECT_EQ(font.row(' ', y), 0);
        for (int x = 0; x < 8; ++x) a_pixels += font.pixel('A', x, y);
    }
    EXPECT_TRUE(bar);
    EXPECT_GT(a_pixels, 20);
    // The full block DBh is solid.
    for (int y = 0; y < 16; ++y) EXPECT_EQ(font.row(0xDB, y), 0xFF);
}

TEST(Console_font, MissingAndBadFilesGiveOneLineMessages) {
    try {
        Console_font::load("/nonexistent/font.psf.gz");
        FAIL() << "no error";
    } catch (const Console_font_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/font.psf.gz"), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
    const auto bad = std::filesystem::temp_directory_path() / ("bad_font_" + std::to_string(::getpid()));
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before load opens it.
    std::ofstream(bad) << "not a font at all";
    EXPECT_THROW(Console_font::load(bad.string()), Console_font_error);
    std::filesystem::remove(bad);
}

// A FIFO would block an open for reading until a writer comes, and a
// device or a huge file would be read without end: only a regular file
// of a font's size is read, and every refusal is at once.
TEST(Console_font, OnlyRegularFilesOfAFontsSizeAreRead) {
    const auto dir = std::filesystem::temp_directory_path() / ("font_kinds_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto fifo = dir / "fifo.psf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = dir / "huge.psf";
    {
        std::ofstream f(huge, std::ios::binary);
        // The header is a valid one, so the size is what gets this file refused, not its format.
        const char header[4] = {0x36, 0x04, 0x00, 16};
        f.write(header, 4);
    }
    std::filesystem::resize_file(huge, Console_font::max_file_bytes + 1); // sparse
    const std::pair<std::filesystem::path, const char*> cases[] = {{fifo, "not a regular file"},
                                                                   {dir, "not a regular file"},
                                                                   {"/dev/zero", "not a regular file"},
                                                                   {huge, "larger than"}};
    for (const auto& [path, why] : cases) {
        try {
            Console_font::load(path.string());
            // ADD_FAILURE lets the loop go on to the other kinds and reach the cleanup below,
            // where FAIL would return at once.
            ADD_FAILURE() << path << " was read";
        } catch (const Console_font_error& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

// The same bytes make the same font whether they come gzip-compressed or not.
TEST_F(Render, AFontReadsTheSameFromGzipBytes) {
    const std::string gz = path_.string() + ".gz";
    ASSERT_EQ(std::system(("gzip -c " + path_.string() + " > " + gz).c_str()), 0);
    const Console_font font = Console_font::load(gz);
    // TearDown removes just the plain font, so this file goes here, before an ASSERT below can
    // leave the test early.
    std::filesystem::remove(gz);
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y < 16; ++y) ASSERT_EQ(font.row(static_cast<byte>(c), y), synthetic_row(c, y)) << c << " " << y;
}

TEST(Console_font, AnUncompressedFontInMemoryReadsAsTheFile) {
    const Console_font file = Console_font::load("");
    // The file's glyph rows are put behind a fresh header, which makes 4100 bytes of plain PSF1.
    std::vector<byte> psf = {0x36, 0x04, 0x00, 16};
    for (int code = 0; code < 256; ++code)
        for (int y = 0; y < 16; ++y) psf.push_back(file.row(static_cast<byte>(code), y));
    const Console_font memory = Console_font::from_psf(psf, "in memory");
    for (int code = 0; code < 256; ++code)
        for (int y = 0; y < 16; ++y)
            ASSERT_EQ(memory.row(static_cast<byte>(code), y), file.row(static_cast<byte>(code), y));

    struct Bad {
        std::vector<byte> bytes;
        const char* message;
    };
    std::vector<byte> short_glyphs = psf;
    // Byte 3 is the glyph height. All the glyph bytes stay, so the complaint must be about the
    // height and not about missing data.
    short_glyphs[3] = 14;
    const Bad bad[] = {
        {{}, "console font in memory is not a PSF1 font"},
        {{0x72, 0xB5, 0x4A, 0x86}, "console font in memory is not a PSF1 font"},
        {short_glyphs, "console font in memory has glyphs 14 pixels high; text mode needs 8x16"},
        {std::vector<byte>(psf.begin(), psf.end() - 1), "console font in memory is truncated"},
    };
    for (const Bad& b : bad) {
        try {
            Console_font::from_psf(b.bytes, "in memory");
            ADD_FAILURE() << "no error for " << b.message;
        } catch (const Console_font_error& e) {
            // The whole text is compared, which also pins how the name passed to from_psf appears
            // in it.
            EXPECT_STREQ(e.what(), b.message);
        }
    }
}

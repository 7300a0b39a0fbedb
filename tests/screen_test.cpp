/*
 * Checks drawing routines that write to a byte buffer with 320 bytes to a row, and those that
 * reach the machine's video memory or mode. Most tests fill the target with one marker byte, draw,
 * build the wanted image separately and compare the two whole, so a stray write fails just like a
 * missing one. Positions go through w() into 16-bit words and buffer indices wrap at 65536, which
 * is why negative coordinates have a definite place. Tests that need a machine use a fixture that
 * holds one with a scope over it, since putwindow, setmode and video_write take no machine
 * argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"
#include "screen/screen.h"

using namespace platform::pc;

namespace {

// 0xAA is 170, above the pattern's largest value of 159, so an untouched byte cannot pass for a
// copied one.
constexpr byte marker = 0xAA;
constexpr int columns = 320;

using Image = std::vector<byte>;

Image filled(byte value) { return Image(screen_buffer_bytes, value); }

// A byte pattern that differs between neighbouring columns and rows and
// never equals the marker.
Image patterned() {
    Image image(screen_buffer_bytes);
    // The row term is needed: one row further on, i * 7 grows by 2240, which is 14 * 160, so
    // without the 13 per row all rows would be alike and a copy from the wrong row would go
    // unnoticed.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<byte>((i * 7 + i / columns * 13) % 160);
    return image;
}

std::size_t at(int column, int row) { return static_cast<std::size_t>(row * columns + column); }

// Sets columns c0..c1 of rows r0..r1 (on-screen positions) to `value`.
void fill_rect(Image& image, int c0, int c1, int r0, int r1, byte value) {
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) image[at(c, r)] = value;
}

// "" when equal, else where the first difference lies.
std::string difference(const Image& got, const Image& want) {
    // The length comes from `want` alone, so `got` must be at least as long.
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return "index " + std::to_string(i) + " (column " + std::to_string(i % columns) + ", row " +
                   std::to_string(i / columns) + "): got " + std::to_string(got[i]) + ", want " +
                   std::to_string(want[i]);
    return "";
}

// Lets the case tables hold plain negative numbers: -150 becomes 65386, that is 65536 - 150.
word w(int value) { return static_cast<word>(value); }

class Machine_test : public ::testing::Test {
protected:
    Machine m{{.timing = Timing::zero()}};
    // Declared after m, so it is set up once the machine exists and ends before the machine is
    // destroyed.
    Machine_scope scope{m};
};

Image vram_image(const Machine& machine) { return Image(machine.vga().vram().begin(), machine.vga().vram().end()); }

// Fills all 65536 bytes of video memory with `value`.
void fill_vram(byte value) {
    const Image half(32768, value);
    // Written in two halves; a single count of 65536 would be one more than a 16-bit word can
    // hold.
    video_write(0, half.data(), 32768);
    video_write(32768, half.data(), 32768);
}

} // namespace

// ---- putpix ----

TEST(Putpix, PlacesByTheWrappingBufferIndexAndWritesTheLowColourByte) {
    // The index is y * 320 + x modulo 65536. For (-150, -85) that is -27350 + 65536 = 38186, and
    // (-1, 11) gives 3519, the last column of row 10. Colour 260 is 0x104, so 4 is stored.
    struct Case {
        int x, y, color;
        std::size_t index;
        byte value;
    } cases[] = {
        {320, 0, 9, at(0, 1), 9}, {-1, 11, 9, at(319, 10), 9},           {-150, -85, 9, 38186, 9},
        {5, 7, 260, at(5, 7), 4}, {319, 199, 0x1FF, at(319, 199), 0xFF},
    };
    for (const Case& c : cases) {
        Image buffer = filled(marker);
        putpix(w(c.x), w(c.y), w(c.color), buffer.data());
        Image want = filled(marker);
        want[c.index] = c.value;
        EXPECT_EQ(difference(buffer, want), "") << "putpix(" << c.x << ", " << c.y << ", " << c.color << ")";
    }
}

// 65536 is 204 * 320 + 256, so wrapping a negative index adds 204 rows and 256 columns: -150 + 256
// = 106 and -85 + 204 = 119.
TEST(Putpix, FlagCoordinatesLandAtColumnPlus256RowPlus204) {
    Image buffer = filled(marker);
    putpix(w(-150), w(-85), 3, buffer.data());
    EXPECT_EQ(buffer[at(106, 119)], 3);
}

// ---- cls and clrwin ----

TEST(Cls, ZeroesTheFirst64000BytesOnly) {
    Image buffer = filled(marker);
    cls(buffer.data());
    Image want = filled(marker);
    // 64000 is 320 * 200, the visible screen; the bytes behind it must keep the marker.
    std::fill(want.begin(), want.begin() + 64000, 0);
    EXPECT_EQ(difference(buffer, want), "");
}

// The last column is x plus the even width minus 1: 61 + 190 - 1 = 250, for width 191 as well.
// Width 1 rounds down to 0 and clears nothing, whatever the height.
TEST(Clrwin, ZeroesTheEvenWidthRectangle) {
    struct Case {
        int x, y, width, height;
        int c0, c1, r0, r1; // zeroed columns and rows; c1 < c0 for none
    } cases[] = {
        {61, 94, 190, 85, 61, 250, 94, 178}, {50, 90, 270, 90, 50, 319, 90, 179},
        {61, 94, 191, 85, 61, 250, 94, 178}, // odd width rounds down
        {100, 100, 1, 50, 0, -1, 0, 0},      {100, 100, 0, 50, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        Image buffer = filled(marker);
        clrwin(w(c.x), w(c.y), w(c.width), w(c.height), buffer.data());
        Image want = filled(marker);
        if (c.c1 >= c.c0) fill_rect(want, c.c0, c.c1, c.r0, c.r1, 0);
        EXPECT_EQ(difference(buffer, want), "")
            << "clrwin(" << c.x << ", " << c.y << ", " << c.width << ", " << c.height << ")";
    }
}

TEST(Clrwin, RowRunningPastIndex65535WrapsToTheBufferStart) {
    Image buffer = filled(marker);
    clrwin(0, 204, 320, 1, buffer.data()); // row 204 starts at index 65280
    Image want = filled(marker);
    // From 65280 to the end there is room for 256 of the 320 bytes; the other 64 go to the start
    // of the buffer.
    std::fill(want.begin() + 65280, want.end(), 0);
    std::fill(want.begin(), want.begin() + 64, 0);
    EXPECT_EQ(difference(buffer, want), "");
}

// ---- putwindow ----

TEST_F(Machine_test, PutwindowCopiesTheEvenWidthRectangleToTheSameVideoIndices) {
    // Widths round down here too: 319 copies 318 columns, 0..317, while the height of 199 is taken
    // as it is and gives rows 0..198.
    struct Case {
        int x, y, width, height;
        int c0, c1, r0, r1; // copied columns and rows; c1 < c0 for none
    } cases[] = {
        {0, 0, 319, 199, 0, 317, 0, 198}, {61, 94, 190, 85, 61, 250, 94, 178}, {50, 90, 270, 90, 50, 319, 90, 179},
        {10, 10, 1, 150, 0, -1, 0, 0},    {10, 10, 0, 150, 0, -1, 0, 0},
    };
    Image buffer = patterned();
    for (const Case& c : cases) {
        // The machine lives through all the cases, so what the previous one copied must be wiped
        // first.
        fill_vram(marker);
        putwindow(w(c.x), w(c.y), w(c.width), w(c.height), buffer.data());
        Image want = filled(marker);
        for (int r = c.r0; r <= c.r1 && c.c1 >= c.c0; ++r)
            for (int col = c.c0; col <= c.c1; ++col) want[at(col, r)] = buffer[at(col, r)];
        EXPECT_EQ(difference(vram_image(m), want), "")
            << "putwindow(" << c.x << ", " << c.y << ", " << c.width << ", " << c.height << ")";
    }
}

TEST_F(Machine_test, PutwindowRowsWrapLikeTheBufferIndex) {
    Image buffer = patterned();
    struct Case {
        int x, y, width;
        std::vector<std::pair<std::size_t, std::size_t>> ranges; // copied [first, last)
    } cases[] = {
        {-4, 1, 8, {{316, 324}}},                 // column -4 of row 1 is column 316 of row 0
        {0, 204, 320, {{65280, 65536}, {0, 64}}}, // index range past 65535
    };
    for (const Case& c : cases) {
        fill_vram(marker);
        putwindow(w(c.x), w(c.y), w(c.width), 1, buffer.data());
        Image want = filled(marker);
        for (const auto& [first, last] : c.ranges)
            for (std::size_t i = first; i < last; ++i) want[i] = buffer[i];
        EXPECT_EQ(difference(vram_image(m), want), "")
            << "putwindow(" << c.x << ", " << c.y << ", " << c.width << ", 1)";
    }
}

TEST_F(Machine_test, PutwindowLeavesTheBufferAlone) {
    Image buffer = patterned();
    const Image before = buffer;
    putwindow(0, 0, 320, 200, buffer.data());
    EXPECT_EQ(difference(buffer, before), "");
}

// ---- setmode ----

TEST_F(Machine_test, SetmodeUsesTheLowByteOnly) {
    setmode(0x113);
    EXPECT_EQ(m.vga().mode(), 0x13);
    // Going through mode 3 in between keeps the last check from passing on the 0x13 left by the
    // first call.
    setmode(0x1203);
    EXPECT_EQ(m.vga().mode(), 0x03);
    setmode(0xFF13);
    EXPECT_EQ(m.vga().mode(), 0x13);
}

// ---- shiftleft ----

namespace {

// What n calls of shiftleft make of `before`: in rows 10..19, column x of
// 10..309 shows column x + n, and column 310 stands in for everything
// shifted in from the right.
Image shifted(const Image& before, int n) {
    Image want = before;
    // The source column is capped at 310, which the shift reads but does not change. With n = 2,
    // column 307 shows 309, while 308 and 309 both show 310.
    for (int r = 10; r <= 19; ++r)
        for (int c = 10; c <= 309; ++c) want[at(c, r)] = before[at(std::min(c + n, 310), r)];
    return want;
}

} // namespace

TEST(Shiftleft, MovesTheBandOnePixelLeftAndNothingElse) {
    Image buffer = patterned();
    const Image before = buffer;
    shiftleft(buffer.data());
    EXPECT_EQ(difference(buffer, shifted(before, 1)), "");
    // Checks the band's edges directly, without relying on shifted(): columns 9 and 310 lie just
    // outside and must keep their values.
    for (int r = 10; r <= 19; ++r) {
        EXPECT_EQ(buffer[at(10, r)], before[at(11, r)]);
        EXPECT_EQ(buffer[at(309, r)], before[at(310, r)]);
        EXPECT_EQ(buffer[at(310, r)], before[at(310, r)]);
        EXPECT_EQ(buffer[at(9, r)], before[at(9, r)]);
    }
}

TEST(Shiftleft, ColumnThreeTenSpreadsLeftOneColumnPerCall) {
    // The band is 300 columns wide, so 300 calls are just enough for column 310 to fill it down to
    // column 10.
    for (int n : {1, 2, 7, 150, 299, 300}) {
        Image buffer = patterned();
        // Gives 210..219, one value per row and all above the pattern's 159, so the spreading
        // column can be told from the old content.
        for (int r = 10; r <= 19; ++r) buffer[at(310, r)] = static_cast<byte>(200 + r);
        const Image before = buffer;
        for (int i = 0; i < n; ++i) shiftleft(buffer.data());
        EXPECT_EQ(difference(buffer, shifted(before, n)), "") << n << " calls";
        for (int r = 10; r <= 19; ++r)
            for (int c = 310 - n; c <= 310; ++c)
                ASSERT_EQ(buffer[at(c, r)], 200 + r) << n << " calls, column " << c << ", row " << r;
    }
}

// ---- linedraw ----

TEST(Linedraw, WalksTheErrorTermFromTheStartPoint) {
    using Pixels = std::vector<std::pair<int, int>>;
    // Both end columns are included.
    auto run = [](int c0, int c1, int row) {
        Pixels p;
        for (int c = c0; c <= c1; ++c) p.emplace_back(c, row);
        return p;
    };
    auto concat = [](std::initializer_list<Pixels> parts) {
        Pixels p;
        for (const Pixels& part : parts) p.insert(p.end(), part.begin(), part.end());
        return p;
    };
    Pixels column0_rows0to9;
    for (int r = 0; r <= 9; ++r) column0_rows0to9.emplace_back(0, r);
    // Along the longer axis each step moves one pixel, and the other axis moves by the whole part
    // of its share: from (0, 0) to (10, 3), row = 3k div 10, so it changes at columns 4, 7 and 10.
    // Counting begins at the start point, so swapping the ends can change the pixels: column 9 is
    // in row 0 from (0, 0) to (10, 1), but in row 1 from (10, 1) to (0, 0).
    struct Case {
        int x1, y1, x2, y2;
        Pixels pixels;
    } cases[] = {
        {5, 5, 5, 5, {{5, 5}}},
        {10, 20, 300, 20, run(10, 300, 20)},
        {0, 0, 10, 3, concat({run(0, 3, 0), run(4, 6, 1), run(7, 9, 2), run(10, 10, 3)})},
        {0, 0, 1, 10, concat({column0_rows0to9, {{1, 10}}})},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
        {0, 0, 10, 1, concat({run(0, 9, 0), {{10, 1}}})},
        {10, 1, 0, 0, concat({run(1, 10, 1), {{0, 0}}})},
        // upwards, y-major: x = (2k) div 10 for k = 0..10, y = 10 - k
        {0, 10, 2, 0, {{0, 10}, {0, 9}, {0, 8}, {0, 7}, {0, 6}, {1, 5}, {1, 4}, {1, 3}, {1, 2}, {1, 1}, {2, 0}}},
        // flag coordinates: (-150, -85) is column 106 of row 119
        {-150, -85, -146, -81, {{106, 119}, {107, 120}, {108, 121}, {109, 122}, {110, 123}}},
    };
    for (const Case& c : cases) {
        Image buffer = filled(marker);
        linedraw(w(c.x1), w(c.y1), w(c.x2), w(c.y2), 4, buffer.data());
        Image want = filled(marker);
        // Only the set of pixels matters; the order in which they are drawn is not checked.
        for (const auto& [col, row] : c.pixels) want[at(col, row)] = 4;
        EXPECT_EQ(difference(buffer, want), "")
            << "linedraw(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
    }
}

TEST(Linedraw, WritesTheLowColourByte) {
    Image buffer = filled(marker);
    linedraw(0, 0, 2, 0, 0x305, buffer.data());
    for (int c = 0; c <= 2; ++c) EXPECT_EQ(buffer[at(c, 0)], 5);
}

// ---- ball sprites ----

namespace {

// Lies outside the byte range, so that 0 remains a colour that is really drawn.
constexpr int dash = -1;
using Ball = int[5][5]; // rows Y1..Y1+4, columns X1-1..X1+3

constexpr Ball gold = {
    {dash, 43, 43, 0, dash}, {6, 44, 30, 43, 0}, {6, 42, 44, 43, 0}, {6, 6, 42, 6, 0}, {dash, 6, 6, 0, dash},
};
// Its dashes, zeros and centre 30 sit where gold's do; only the other colours differ.
constexpr Ball blue = {
    {dash, 33, 33, 0, dash}, {1, 34, 30, 33, 0}, {1, 9, 34, 33, 0}, {1, 1, 9, 1, 0}, {dash, 1, 1, 0, dash},
};

// Paints a ball's pattern at on-screen column x, row y (away from the edges).
void paint(Image& image, const Ball& ball, int x, int y) {
    // No wrapping is done here, so x must be at least 1 and the whole ball must fit inside the
    // image.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            if (ball[r][c] != dash) image[at(x - 1 + c, y + r)] = static_cast<byte>(ball[r][c]);
}

} // namespace

TEST(Balls, DrawTheirPatternAndLeaveTheDashes) {
    struct Case {
        const char* name;
        void (*draw)(word, word, byte*);
        const Ball& ball;
        int x, y;
    } cases[] = {
        {"goldball", goldball, gold, 100, 50},
        {"blueball", blueball, blue, 100, 50},
        {"goldball", goldball, gold, -150, -85}, // column 106, row 119
        {"blueball", blueball, blue, -14, -34},  // column 242, row 170
    };
    for (const Case& c : cases) {
        Image buffer = filled(marker);
        c.draw(w(c.x), w(c.y), buffer.data());
        Image want = filled(marker);
        // Turns negative positions into on-screen ones for paint(). This holds only when both are
        // negative, as in these cases, because the 256 columns and 204 rows come from one wrap of
        // the index.
        paint(want, c.ball, c.x < 0 ? c.x + 256 : c.x, c.y < 0 ? c.y + 204 : c.y);
        EXPECT_EQ(difference(buffer, want), "") << c.name << "(" << c.x << ", " << c.y << ")";
    }
}

// With x = 0 the pattern's first column lies at -1. Its three 6s belong to rows 11..13 and so land
// at the end of rows 10..12; the dash in row 14 leaves the end of row 13 alone.
TEST(Balls, ColumnMinusOneWrapsToColumn319OfTheRowAbove) {
    Image buffer = filled(marker);
    goldball(0, 10, buffer.data());
    for (int r = 10; r <= 12; ++r) EXPECT_EQ(buffer[at(319, r)], 6) << "row " << r;
    EXPECT_EQ(buffer[at(319, 13)], marker);
    Image want = filled(marker);
    // paint() cannot wrap, so the index is worked out here and cut to a word.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            if (gold[r][c] != dash) want[static_cast<word>((10 + r) * columns + c - 1)] = static_cast<byte>(gold[r][c]);
    EXPECT_EQ(difference(buffer, want), "");
}

// The balls overlap, with blue covering columns 100..104 from row 50 and gold columns 99..103 from
// row 51.
TEST(Balls, LaterBallWinsWhereItHasEntriesIncludingItsZeros) {
    Image buffer = filled(marker);
    blueball(101, 50, buffer.data());
    goldball(100, 51, buffer.data());
    EXPECT_EQ(buffer[at(102, 51)], 0);  // gold's closing 0 over blue's 30
    EXPECT_EQ(buffer[at(103, 51)], 33); // gold's dash keeps blue's 33
    EXPECT_EQ(buffer[at(99, 51)], marker);
    Image want = filled(marker);
    // Painted in the order of the draw calls, since the later pattern must overwrite the earlier
    // one.
    paint(want, blue, 101, 50);
    paint(want, gold, 100, 51);
    EXPECT_EQ(difference(buffer, want), "");
}

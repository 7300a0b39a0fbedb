/*
 * Checks the arithmetic that places a picture in a window: its shape, the rectangle it gets, the
 * window sizes and start scale, and which source pixel each window pixel shows. The cases are
 * tables of worked numbers or loops that recompute the expected value with the sampling formula,
 * so no display is needed. The shape from window_picture_shape feeds letterbox, and the enlarging
 * functions and rows_showing have to agree on one rule: a target pixel shows the source pixel
 * under its centre. Spans of rows are half-open, while source bands are given by their first and
 * last row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/hosts/window/window_layout.h"

using namespace platform::hosts;

namespace {

// The expected rectangle is x, y, width, height. An odd leftover pixel goes to the right or
// bottom: 640 - 533 leaves 107, so x is 53 and the right bar is 54 wide. A window without width
// gives an all-zero rectangle.
struct Fit_case {
    int window_width, window_height;
    platform::picture::Size shape;
    platform::picture::Rect expected;
};

TEST(WindowLayout, PictureIsTheLargestCentredRectangleOfItsShape) {
    const Fit_case cases[] = {
        {1280, 960, {4, 3}, {0, 0, 1280, 960}},     // exactly 4:3
        {1920, 1080, {4, 3}, {240, 0, 1440, 1080}}, // wide: bars left and right
        {640, 400, {4, 3}, {53, 0, 533, 400}},      // 533.33 rounds to 533
        {300, 500, {4, 3}, {0, 137, 300, 225}},     // tall: bars above and below
        {800, 300, {4, 3}, {200, 0, 400, 300}},
        {900, 400, {320, 200}, {130, 0, 640, 400}}, // square pixels
        {721, 400, {720, 400}, {0, 0, 720, 400}},   // odd pixel of border on the right
        {1, 1, {4, 3}, {0, 0, 1, 1}},
        {0, 480, {4, 3}, {0, 0, 0, 0}},
    };
    for (const Fit_case& c : cases) {
        const platform::picture::Rect r = letterbox(c.window_width, c.window_height, c.shape);
        EXPECT_EQ(r.x, c.expected.x) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(r.y, c.expected.y) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(r.width, c.expected.width) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(r.height, c.expected.height) << c.window_width << "x" << c.window_height;
    }
}

// Cross-multiplying compares the ratio alone, so the classic shape may be returned at whatever
// size has 4:3. The square shape is compared by its exact numbers.
TEST(WindowLayout, ClassicShapeIsFourByThreeForBothModesSquareKeepsPixelCounts) {
    EXPECT_EQ(window_picture_shape(320, 200, platform::picture::Aspect::classic).width * 3,
              window_picture_shape(320, 200, platform::picture::Aspect::classic).height * 4);
    EXPECT_EQ(window_picture_shape(720, 400, platform::picture::Aspect::classic).width * 3,
              window_picture_shape(720, 400, platform::picture::Aspect::classic).height * 4);
    EXPECT_EQ(window_picture_shape(720, 400, platform::picture::Aspect::square).width, 720);
    EXPECT_EQ(window_picture_shape(720, 400, platform::picture::Aspect::square).height, 400);
}

// The graphics screen is 320x240 per scale step in classic and 320x200 in square. Classic scale 2
// would be 640x480, smaller than the text screen's 720x540, so the text size is used; at scale 3,
// 960x720 exceeds it and counts.
TEST(WindowLayout, WindowAtAScaleShowsTheGraphicsAtItButNeverLessThanTheTextScreensOwnSize) {
    const struct {
        int scale;
        platform::picture::Aspect aspect;
        platform::picture::Size size;
    } cases[] = {
        {1, platform::picture::Aspect::classic, {720, 540}}, {2, platform::picture::Aspect::classic, {720, 540}},
        {3, platform::picture::Aspect::classic, {960, 720}}, {4, platform::picture::Aspect::classic, {1280, 960}},
        {1, platform::picture::Aspect::square, {720, 400}},  {2, platform::picture::Aspect::square, {720, 400}},
        {3, platform::picture::Aspect::square, {960, 600}},
    };
    for (const auto& c : cases) {
        const platform::picture::Size size = window_size_at_scale(c.scale, c.aspect);
        EXPECT_EQ(size.width, c.size.width) << "scale " << c.scale;
        EXPECT_EQ(size.height, c.size.height) << "scale " << c.scale;
    }
}

// In the window of every scale, and in the smallest a window may become,
// the 720x400 text screen keeps every glyph column and row, and the 320x200
// picture every pixel.
TEST(WindowLayout, NoWindowSizeDropsAColumnOrRowOfEitherMode) {
    for (const platform::picture::Aspect aspect :
         {platform::picture::Aspect::classic, platform::picture::Aspect::square}) {
        // The text screen's own size stands for the smallest window. The scales then run to 16,
        // the cap that the start scale test below expects.
        std::vector<platform::picture::Size> windows = {text_screen_size(aspect)};
        for (int scale = 1; scale <= 16; ++scale) windows.push_back(window_size_at_scale(scale, aspect));
        for (const platform::picture::Size w : windows) {
            for (const platform::picture::Size picture :
                 {platform::picture::Size{720, 400}, platform::picture::Size{320, 200}}) {
                const platform::picture::Rect r =
                    letterbox(w.width, w.height, window_picture_shape(picture.width, picture.height, aspect));
                EXPECT_GE(r.width, picture.width) << w.width << "x" << w.height << " showing " << picture.width;
                EXPECT_GE(r.height, picture.height) << w.width << "x" << w.height << " showing " << picture.width;
            }
        }
    }
}

// Both directions must fit. 1280x959 is one row short of the 960 that scale 4 needs, so it gets 3,
// and 3840x2160 is limited by its height, 2160 / 240 = 9. The result stays within 1 to 16, even
// where scale 1 does not fit (300x200) or far more would.
TEST(WindowLayout, StartScaleIsTheLargestThatFits) {
    const struct {
        int w, h;
        platform::picture::Aspect aspect;
        int scale;
    } cases[] = {
        {1280, 1024, platform::picture::Aspect::classic, 4},      {1280, 959, platform::picture::Aspect::classic, 3},
        {1920, 1050, platform::picture::Aspect::classic, 4},      {3840, 2160, platform::picture::Aspect::classic, 9},
        {1920, 1050, platform::picture::Aspect::square, 5},       {300, 200, platform::picture::Aspect::classic, 1},
        {100000, 100000, platform::picture::Aspect::classic, 16},
    };
    for (const auto& c : cases) EXPECT_EQ(largest_window_scale(c.w, c.h, c.aspect), c.scale) << c.w << "x" << c.h;
}

TEST(WindowLayout, EnlargingSamplesTheSourcePixelUnderEachPixelCentre) {
    platform::picture::Rgb_image src;
    src.width = 3;
    src.height = 2;
    src.pixels = {1, 2, 3, 4, 5, 6};
    // 3 -> 7 columns: centres (2x+1)*3/14 -> 0,0,1,1,1,2,2; 2 -> 5 rows: 0,0,1,1,1.
    std::vector<std::uint32_t> out(5 * 8, 99);
    enlarge_nearest(src, 7, 5, out.data(), 8);
    const std::uint32_t expected[5][7] = {
        {1, 1, 2, 2, 2, 3, 3}, {1, 1, 2, 2, 2, 3, 3}, {4, 4, 5, 5, 5, 6, 6},
        {4, 4, 5, 5, 5, 6, 6}, {4, 4, 5, 5, 5, 6, 6},
    };
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(out[static_cast<std::size_t>(y * 8 + x)], expected[y][x]) << x << "," << y;
        EXPECT_EQ(out[static_cast<std::size_t>(y * 8 + 7)], 99u) << "wrote past the row";
    }
}

// The sizes mix whole and fractional factors per axis: unchanged (5x3), whole both ways (10x6),
// whole across only (20x7), whole down only (12x9) and shrinking (3x2). A shortcut for whole
// multiples would have to give the same pixels as the general rule.
TEST(WindowLayout, EnlargingToWholeAndOtherMultiplesSamplesThePixelUnderEachCentre) {
    platform::picture::Rgb_image src;
    src.width = 5;
    src.height = 3;
    // Each source pixel has its own value and none equals the filler 99, so a wrong sample or an
    // unwritten pixel shows.
    for (int i = 0; i < 15; ++i) src.pixels.push_back(static_cast<platform::picture::Rgb>(0x100 * i + 7));
    for (const auto& [width, height] : {std::pair{5, 3}, std::pair{5, 4}, std::pair{10, 6}, std::pair{20, 7},
                                        std::pair{15, 3}, std::pair{12, 9}, std::pair{3, 2}}) {
        const int pitch = width + 2;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch * height), 99);
        enlarge_nearest(src, width, height, out.data(), pitch);
        for (int y = 0; y < height; ++y) {
            // This is the centre (y + 0.5) * source / target in whole numbers, rounded down. For 3
            // rows on 4, y = 0..3 gives 3/8, 9/8, 15/8 and 21/8, so rows 0, 1, 1, 2.
            const int row = static_cast<int>((2LL * y + 1) * src.height / (2LL * height));
            for (int x = 0; x < width; ++x) {
                const int column = static_cast<int>((2LL * x + 1) * src.width / (2LL * width));
                ASSERT_EQ(out[static_cast<std::size_t>(y * pitch + x)], src.at(column, row))
                    << width << "x" << height << " at " << x << "," << y;
            }
            EXPECT_EQ(out[static_cast<std::size_t>(y * pitch + width)], 99u)
                << width << "x" << height << " wrote past the row";
        }
    }
}

// rows_showing has to be the inverse of the sampling rule. With 200 rows on 960, source rows 7 to
// 18 are shown by target rows 34 to 90, so the span is 34 to 91: row 33 samples 67 * 200 / 1920 =
// 6.98 and still belongs to row 6.
TEST(WindowLayout, RowsShowingASourceBandAreExactlyThoseThatSampleIt) {
    for (const auto& [src, dst] :
         {std::pair{200, 960}, std::pair{200, 400}, std::pair{400, 960}, std::pair{200, 137}}) {
        for (int first = 0; first < src; first += 7) {
            // Bands of 12 rows start 7 apart, so they overlap and their edges fall at varying
            // fractions of a target row; the last ones are cut at the picture's end.
            const int last = std::min(src - 1, first + 11);
            const platform::picture::Row_span span = rows_showing(src, dst, first, last);
            for (int y = 0; y < dst; ++y) {
                const int row = static_cast<int>((2LL * y + 1) * src / (2LL * dst));
                const bool inside = y >= span.begin && y < span.end;
                EXPECT_EQ(inside, row >= first && row <= last)
                    << src << "->" << dst << " rows " << first << ".." << last << " y " << y;
            }
        }
    }
}

TEST(WindowLayout, EnlargingSomeRowsWritesThoseRowsAsTheWholeEnlargementWould) {
    platform::picture::Rgb_image src;
    src.width = 5;
    src.height = 4;
    // Values start at 1, so a 0 in the partial buffer can only mean a pixel that was not written.
    for (int i = 0; i < 20; ++i) src.pixels.push_back(static_cast<platform::picture::Rgb>(i + 1));
    std::vector<std::uint32_t> whole(13 * 11, 0), part(13 * 11, 0);
    enlarge_nearest(src, 13, 11, whole.data(), 13);
    // The buffer pointer is that of the whole picture, not of row 3: the rows land at their own
    // place, and rows 0 to 2 and 8 to 10 stay untouched.
    enlarge_nearest_rows(src, 13, 11, part.data(), 13, 3, 8);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 13 + x);
            EXPECT_EQ(part[i], y >= 3 && y < 8 ? whole[i] : 0u) << x << "," << y;
        }
}

} // namespace

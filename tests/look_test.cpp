/*
 * Checks Look_renderer, which enlarges a picture to a window size in the sharp, scanlines or crt
 * look. The tests build a plain, striped or busy picture, enlarge it, and compare the result pixel
 * by pixel or by its brightness. The helper draw() takes a fresh renderer for each picture, while
 * the tests of the fallback notice and of partial redrawing keep one renderer over several calls,
 * because they check what one call leaves for the next. Expected values are computed from the
 * library's own constants, such as scanline_gap_level and crt_glow_rows, so they follow when those
 * are tuned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "platform/picture/look.h"

using namespace platform::picture;

namespace {

Rgb_image plain(int width, int height, Rgb colour) {
    return {width, height,
            std::vector<Rgb>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour)};
}

// Busy content: random colours in runs, as a demo's frame has.
Rgb_image busy(int width, int height, unsigned seed) {
    Rgb_image image = plain(width, height, 0);
    // The standard fixes this generator's sequence, so a seed gives the same picture on each run
    // and platform.
    std::mt19937 random(seed);
    Rgb colour = 0;
    for (Rgb& p : image.pixels) {
        // About one pixel in six starts a new colour, so runs average six pixels. They carry on
        // from the end of one row into the next, and the picture is black until the first change.
        if (random() % 6 == 0) colour = random() & 0xFFFFFF;
        p = colour;
    }
    return image;
}

// Rows are stored one after another without padding, so the width is also the step from row to
// row. Coordinates are not checked.
struct Drawn {
    int width, height;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// The new renderer carries nothing over from an earlier picture, which makes the result a
// reference for a renderer that has drawn before. The last argument is the row step, equal to the
// width as Drawn::at expects.
Drawn draw(Look look, const Rgb_image& src, int width, int height) {
    Drawn out{width, height,
              std::vector<std::uint32_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    Look_renderer(look).draw(src, width, height, out.pixels.data(), width);
    return out;
}

// Channel 0 is red, 1 green and 2 blue: for 0xF0E0D0, channel 1 shifts by 8 and gives 0xE0.
int channel(std::uint32_t p, int c) { return static_cast<int>((p >> (16 - 8 * c)) & 0xFF); }

// The mean over all three channels, on the scale 0 to 255. The picture must not be empty, since
// the sum is divided by its size.
double mean_level(const std::vector<std::uint32_t>& pixels) {
    double sum = 0;
    for (const std::uint32_t p : pixels) sum += channel(p, 0) + channel(p, 1) + channel(p, 2);
    return sum / (3.0 * static_cast<double>(pixels.size()));
}

double row_level(const Drawn& d, int y) {
    double sum = 0;
    for (int x = 0; x < d.width; ++x) sum += channel(d.at(x, y), 0) + channel(d.at(x, y), 1) + channel(d.at(x, y), 2);
    return sum / (3.0 * d.width);
}

// The two ratios may differ and need not be whole: 320x200 to 640x480 is 2 across and 2.4 down.
struct Size_case {
    int src_width, src_height, width, height;
};

// Mode 13h at scales 2 to 6 in square and 4:3 windows, the benchmarks'
// sizes and text mode.
const Size_case sizes[] = {
    {320, 200, 640, 400},  {320, 200, 640, 480},   {320, 200, 960, 600},   {320, 200, 1280, 800},
    {320, 200, 1280, 960}, {320, 200, 1600, 1200}, {320, 200, 1920, 1440}, {320, 200, 1920, 1200},
    {720, 400, 1280, 960}, {720, 400, 1440, 800},
};

// The sizes sit on the limit of 2 times: 640x399 is 1.995 down, and 1000x350 is over 3 across but
// 1.75 down, so enough width does not make up for too little height.
TEST(Look, SharpAndTooSmallAnEnlargementAreTheNearestPixels) {
    const Rgb_image src = busy(320, 200, 1);
    for (const auto& [look, width, height] : {std::tuple{Look::sharp, 1280, 960}, std::tuple{Look::scanlines, 640, 399},
                                              std::tuple{Look::crt, 320, 240}, std::tuple{Look::crt, 1000, 350}}) {
        Drawn nearest{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
        enlarge_nearest(src, width, height, nearest.pixels.data(), width);
        EXPECT_EQ(draw(look, src, width, height).pixels, nearest.pixels)
            << look_name(look) << " " << width << "x" << height;
    }
}

TEST(Look, FallingBackToSharpIsToldOnce) {
    const Rgb_image src = busy(320, 200, 2);
    std::vector<std::uint32_t> out(640 * 480);
    // One renderer is kept for all three crt drawings, because whether the notice was already
    // given is remembered in it.
    Look_renderer crt(Look::crt);
    crt.draw(src, 640, 480, out.data(), 640);
    EXPECT_EQ(crt.take_fallback_notice(), "");
    // At 320x240 the picture is enlarged 1 time across and 1.2 down, too little for the look. The
    // same size again must stay silent.
    crt.draw(src, 320, 240, out.data(), 320);
    EXPECT_EQ(crt.take_fallback_notice(), "KOB_LOOK=crt: the picture is enlarged less than 2 times; it is shown sharp");
    crt.draw(src, 320, 240, out.data(), 320);
    EXPECT_EQ(crt.take_fallback_notice(), "");
    // Sharp was asked for here, so showing the nearest pixels is no fallback.
    Look_renderer sharp(Look::sharp);
    sharp.draw(src, 320, 240, out.data(), 320);
    EXPECT_EQ(sharp.take_fallback_notice(), "");
}

// A picture whose rows are all alike shows the same line profile in every
// source row: the pattern's period is the source row, whatever the ratio.
TEST(Look, TheLinePatternRepeatsWithTheSourceRows) {
    Rgb_image src = plain(320, 200, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            src.pixels[static_cast<std::size_t>(y * 320 + x)] = x % 7 == 0 ? 0xF0E0D0 : 0x406080;
    for (const Look look : {Look::scanlines, Look::crt})
        for (const Size_case& s : sizes) {
            // The striped picture is 320x200, so the text mode sizes do not apply.
            if (s.src_width != 320) continue;
            const Drawn d = draw(look, src, s.width, s.height);
            // Rows at the same place in their source rows are alike, and a
            // row at another place differs from them.
            for (int y = 0; y < s.height; ++y) {
                const int row = nearest_source_index(y, 200, s.height);
                // The middle of output row y lies (2y+1)*200/(2*height) source rows down; the
                // remainder is its place within its source row, kept in integers so that equal
                // places compare exactly. At height 480, y = 0 gives 200 of 960, and y = 12 gives
                // 5000 % 960 = 200 again, so the pattern repeats after 12 rows.
                const std::int64_t twice = static_cast<std::int64_t>(2 * y + 1) * 200 % (2 * s.height);
                for (int y2 = y + 1; y2 < s.height; ++y2) {
                    const std::int64_t twice2 = static_cast<std::int64_t>(2 * y2 + 1) * 200 % (2 * s.height);
                    if (twice2 != twice) continue;
                    ASSERT_TRUE(std::equal(d.pixels.begin() + y * s.width, d.pixels.begin() + (y + 1) * s.width,
                                           d.pixels.begin() + y2 * s.width))
                        << look_name(look) << " " << s.width << "x" << s.height << " rows " << y << ", " << y2;
                    // The next matching row is enough: that row is compared with its own successor
                    // in turn, which links all rows at the same place.
                    break;
                }
                (void)row;
            }
            // Not flat: each source row has a darker line.
            double brightest = 0, darkest = 1e9;
            // Rounded down to the lines wholly inside the first source row: at height 480 its 2.4
            // lines count as 2, and the line shared with the next row is left out.
            const int per_row = s.height / 200;
            for (int y = 0; y < per_row; ++y) {
                brightest = std::max(brightest, row_level(d, y));
                darkest = std::min(darkest, row_level(d, y));
            }
            EXPECT_LT(darkest, 0.9 * brightest) << look_name(look) << " " << s.width << "x" << s.height;
        }
}

TEST(Look, ScanlinesDarkenTheSecondLineOfEachSourceRowByTheGapLevel) {
    const Rgb_image src = busy(320, 200, 3);
    for (const int scale : {2, 4, 6}) {
        const Drawn d = draw(Look::scanlines, src, 320 * scale, 200 * scale);
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; x += 7) {
                const Rgb p = src.at(x / scale, y / scale);
                const bool second = y % scale >= scale / 2;
                for (int c = 0; c < 3; ++c) {
                    const int v = channel(p, c);
                    // The match must be exact, so the renderer has to round to the nearest level;
                    // cutting off the fraction would fail.
                    const int expected = second ? static_cast<int>(std::lround(v * scanline_gap_level)) : v;
                    ASSERT_EQ(channel(d.at(x, y), c), expected) << "scale " << scale << " at " << x << "," << y;
                }
            }
    }
}

// The text screen shows its 400 lines, each with a darker lower half.
TEST(Look, ScanlinesShowTextModesFourHundredLines) {
    const Rgb_image src = plain(720, 400, 0xAAAAAA);
    // Twice the size in both directions, so odd output rows are the darker halves. One column and
    // one channel are enough for a plain grey.
    const Drawn d = draw(Look::scanlines, src, 1440, 800);
    for (int y = 0; y < 800; ++y)
        EXPECT_EQ(channel(d.at(100, y), 1), y % 2 == 0 ? 0xAA : std::lround(0xAA * scanline_gap_level));
}

TEST(Look, TheBeamIsBrightestInTheMiddleOfItsLineAndWiderWhenBright) {
    for (const int scale : {4, 6}) {
        double spread[2] = {};
        int i = 0;
        // Dark grey comes first, so spread[0] belongs to the dim beam and spread[1] to the bright
        // one.
        for (const Rgb grey : {Rgb{0x303030}, Rgb{0xE0E0E0}}) {
            const Drawn d = draw(Look::crt, plain(320, 200, grey), 320 * scale, 200 * scale);
            std::vector<double> line;
            // Source row 10 has rows of the same grey on both sides, so the picture's edge does
            // not disturb the profile.
            for (int y = 0; y < scale; ++y) line.push_back(row_level(d, 10 * scale + y));
            const auto middle = std::max_element(line.begin(), line.end()) - line.begin();
            EXPECT_TRUE(middle == scale / 2 || middle == (scale - 1) / 2) << "scale " << scale << " grey " << grey;
            // The level at the line's edge as a share of its middle. A wider beam loses less
            // towards the edge, so the bright grey must give the larger share, by more than 0.1.
            spread[i++] = line.front() / line[static_cast<std::size_t>(middle)];
        }
        EXPECT_GT(spread[1], spread[0] + 0.1) << "scale " << scale;
    }
}

// The look never makes the picture dim: its mean brightness stays within
// 10% of the sharp picture's, for plain fields and for busy pictures.
TEST(Look, CrtKeepsTheMeanBrightnessWithinTenPercentOfSharp) {
    std::vector<Rgb_image> pictures;
    // Dark, medium and full greys and strong single colours, since a gain that suits one level or
    // channel could miss on another. None is black, because the sharp level is the divisor below.
    for (const Rgb colour : {Rgb{0x101010}, Rgb{0x808080}, Rgb{0xFFFFFF}, Rgb{0xFF0000}, Rgb{0x00FF40}, Rgb{0x2040FF}})
        pictures.push_back(plain(320, 200, colour));
    pictures.push_back(busy(320, 200, 4));
    pictures.push_back(busy(720, 400, 5));
    for (const Size_case& s : sizes)
        for (const Rgb_image& src : pictures) {
            // Pictures are paired only with sizes meant for their source; 720 wide leaves just the
            // busy text-sized one.
            if (src.width != s.src_width) continue;
            const double sharp = mean_level(draw(Look::sharp, src, s.width, s.height).pixels);
            const double crt = mean_level(draw(Look::crt, src, s.width, s.height).pixels);
            EXPECT_NEAR(crt / sharp, 1.0, 0.10) << s.width << "x" << s.height << " first pixel " << src.pixels[0];
        }
}

// Where a source pixel is fewer than 4 columns wide there is no mask: all
// the columns of one source pixel are alike.
TEST(Look, TheMaskIsThereOnlyFromFourColumnsASourcePixel) {
    const Rgb_image src = plain(320, 200, 0xC0C0C0);
    // 1200 wide gives 3.75 columns a source pixel, just short of a mask, and 1280 gives exactly 4.
    for (const auto& [width, height, masked] :
         {std::tuple{960, 600, false}, std::tuple{1200, 800, false}, std::tuple{1280, 960, true},
          std::tuple{1600, 1200, true}, std::tuple{1920, 1440, true}}) {
        const Drawn d = draw(Look::crt, src, width, height);
        // The source is one flat grey, so a difference between neighbouring columns can only come
        // from the mask.
        bool differs = false;
        for (int y = 0; y < height; ++y)
            for (int x = 1; x < width; ++x)
                if (d.at(x, y) != d.at(x - 1, y)) differs = true;
        EXPECT_EQ(differs, masked) << width << "x" << height;
        if (!masked) continue;
        // Each stripe lets its own colour through most.
        const int middle_row = nearest_source_index(0, 200, height) == 0 ? height / 400 : 0;
        int red_first = 0, blue_last = 0;
        // The masked widths are whole multiples of 320, giving 4, 5 or 6 columns, so each step of
        // x lands on the first column of a source pixel.
        const int per_pixel = width / 320;
        for (int x = 0; x < width; x += per_pixel) {
            // In grey, red and blue are equal until the mask weights them. The first column must
            // favour red and the last blue in all 320 source pixels, which also shows that the
            // mask starts anew with each one.
            const std::uint32_t first = d.at(x, middle_row), last = d.at(x + per_pixel - 1, middle_row);
            red_first += channel(first, 0) > channel(first, 2);
            blue_last += channel(last, 2) > channel(last, 0);
        }
        EXPECT_EQ(red_first, 320) << width;
        EXPECT_EQ(blue_last, 320) << width;
    }
}

// The mask follows the source pixels: a plain row's spectrum has no line
// other than the source pixels' frequency and its harmonics, where a mask
// of its own pitch would beat with them.
TEST(Look, TheMaskDoesNotBeatWithThePixels) {
    for (const int width : {1280, 1600, 1920}) {
        const int height = width * 3 / 4;
        const Drawn d = draw(Look::crt, plain(320, 200, 0xB0B0B0), width, height);
        const int y = height / 2;
        double total = 0, off_harmonics = 0;
        // A plain Fourier sum over the row, where k counts cycles across the width. k = 0 is the
        // mean level and is skipped; from width/2 up, a real signal only mirrors the lower half.
        for (int k = 1; k < width / 2; ++k) {
            std::complex<double> sum = 0;
            for (int x = 0; x < width; ++x)
                sum += static_cast<double>(channel(d.at(x, y), 0)) *
                       std::polar(1.0, -2 * std::numbers::pi * k * x / width);
            const double power = std::norm(sum);
            total += power;
            // The 320 source pixels repeat 320 times across the row, so only multiples of 320
            // belong to them. At width 1600 those are k = 320 and 640; power at other k would be a
            // beat.
            if (k % 320 != 0) off_harmonics += power;
        }
        EXPECT_GT(total, 0) << width;
        // The limit is relative to the total, so it allows for rounding in the sums whatever the
        // depth of the mask.
        EXPECT_LT(off_harmonics, 1e-9 * total) << width;
    }
}

// Drawing only the rows a change reaches gives the picture a whole
// drawing gives: the glow's reach is in rows_showing.
TEST(Look, RedrawingTheRowsAChangeReachesMatchesAWholeDrawing) {
    for (const Look look : {Look::sharp, Look::scanlines, Look::crt})
        for (const Size_case& s : sizes) {
            const Rgb_image before = busy(s.src_width, s.src_height, 6);
            Rgb_image after = before;
            // Three rows away from the edges: 66 to 68 of 200, or 133 to 135 of 400. Both ends are
            // included.
            const int first = s.src_height / 3, last = first + 2;
            for (int y = first; y <= last; ++y)
                for (int x = 0; x < s.src_width; ++x)
                    after.pixels[static_cast<std::size_t>(y * s.src_width + x)] ^= 0xFFFFFF;
            Look_renderer renderer(look);
            std::vector<std::uint32_t> drawn(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height));
            renderer.draw(before, s.width, s.height, drawn.data(), s.width);
            // If this span were too small, rows outside it would still show the old picture and
            // the comparison would fail. A span larger than needed would pass.
            const Row_span rows = renderer.rows_showing(s.src_height, s.height, first, last);
            // The whole new picture is passed, not just the changed rows, because the glow on a
            // redrawn row also depends on its neighbours.
            renderer.draw_rows(after, s.width, s.height, drawn.data(), s.width, rows.begin, rows.end);
            EXPECT_EQ(drawn, draw(look, after, s.width, s.height).pixels)
                << look_name(look) << " " << s.width << "x" << s.height;
        }
}

// The glow reaches the rows next to a lit row and no further than its reach.
TEST(Look, TheGlowLightsTheNeighbouringRowsOnly) {
    Rgb_image src = plain(320, 200, 0);
    for (int x = 0; x < 320; ++x) src.pixels[static_cast<std::size_t>(100 * 320 + x)] = 0xFFFFFF;
    const Drawn d = draw(Look::crt, src, 1280, 800);
    // Five rows on each side of the lit one, so the dark case is reached only while crt_glow_rows
    // is below 5.
    for (int row = 95; row <= 105; ++row) {
        // Each source row takes 4 output lines here, and the first of them is measured. Beyond the
        // reach the level must be exactly 0, not merely small.
        const double level = row_level(d, row * 4);
        if (row == 100) continue;
        if (std::abs(row - 100) <= crt_glow_rows)
            EXPECT_GT(level, 0) << row;
        else
            EXPECT_EQ(level, 0) << row;
    }
}

} // namespace

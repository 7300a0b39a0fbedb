/*
 * Exercises the three steps that turn a picture into an icon: finding the box around the drawn
 * shape, widening it to a crop that shows square on tall pixels, and scaling the crop to RGBA.
 * Each test paints a small picture in memory with `filled` and `set`, calls one of these functions
 * and compares the result with figures worked out by hand. Scaled icons are read back through
 * `pixel`, which splits the bytes into colour and opacity. The tests share no changeable state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tools/icons/icon_image.h"

using namespace icons;
using platform::picture::Rgb;
using platform::picture::Rgb_image;

namespace {

constexpr Rgb black = 0x000000;
constexpr Rgb yellow = 0xFFFF55;
constexpr Rgb red = 0xAA0000;
constexpr Rgb blue = 0x0000AA;

Rgb_image filled(int width, int height, Rgb color) {
    return Rgb_image{width, height,
                     std::vector<Rgb>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), color)};
}

// Neither coordinate is checked: an x equal to the width would land on the next row, so callers
// must stay inside the picture.
void set(Rgb_image& image, int x, int y, Rgb color) {
    image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)] =
        color;
}

struct Pixel {
    Rgb color;
    int alpha;
};

// The bytes lie row by row, four to a pixel in the order red, green, blue, alpha. The first three
// are packed as 0xRRGGBB so that they compare directly with the constants above.
Pixel pixel(const Rgba_image& image, int x, int y) {
    const std::size_t i =
        4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x));
    const auto& p = image.rgba;
    return {(Rgb{p[i]} << 16) | (Rgb{p[i + 1]} << 8) | Rgb{p[i + 2]}, p[i + 3]};
}

const Transparency black_is_transparent{black, 0};

} // namespace

TEST(Icon_bounding_box, HoldsEveryShapePixelInsideTheWindowOnly) {
    Rgb_image picture = filled(40, 30, black);
    set(picture, 12, 8, yellow);
    set(picture, 20, 15, blue);
    set(picture, 14, 21, red);
    set(picture, 2, 2, yellow); // outside the window
    // The window covers columns 10 to 34 and rows 5 to 24. Three dots lie in it and set the edges:
    // columns 12 to 20, rows 8 to 21, both ends included, hence the + 1 below.
    const auto box = bounding_box(picture, Rect{10, 5, 25, 20}, black);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->x, 12);
    EXPECT_EQ(box->y, 8);
    EXPECT_EQ(box->width, 20 - 12 + 1);
    EXPECT_EQ(box->height, 21 - 8 + 1);
}

TEST(Icon_bounding_box, NoneWhenTheWindowIsAllBackground) {
    Rgb_image picture = filled(40, 30, black);
    set(picture, 2, 2, yellow);
    EXPECT_FALSE(bounding_box(picture, Rect{10, 5, 25, 20}, black).has_value());
}

TEST(Icon_square, ShowsSquareAtTallPixelsAndIsCentredOnTheBox) {
    struct Case {
        Rect box;
        int margin_px;
        Rect expected;
    };
    // Half rows go upwards here. The wide box has its middle at row 125, and 125 - 87 / 2 = 81.5
    // gives 82; the tall one gives 125 - 53 / 2 = 98.5, so 99.
    const Case cases[] = {
        // Wide box: its width decides; 104 / 1.2 = 86.7 rows.
        {Rect{50, 100, 100, 50}, 2, Rect{48, 82, 104, 87}},
        // Tall box: 50 rows of 1.2 show as 60 columns, plus the margins.
        {Rect{50, 100, 20, 50}, 2, Rect{28, 99, 64, 53}},
    };
    for (const Case& c : cases) {
        const Rect r = square_around(c.box, c.margin_px, 1.2);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
        // Whatever the rounding did, the crop must still contain the box, or the icon would lose
        // an edge of the shape.
        EXPECT_LE(r.x, c.box.x);
        EXPECT_LE(r.y, c.box.y);
        EXPECT_GE(r.x + r.width, c.box.x + c.box.width);
        EXPECT_GE(r.y + r.height, c.box.y + c.box.height);
    }
}

TEST(Icon_scale, BrightestKeepsALoneDotThatAnAverageFades) {
    Rgb_image picture = filled(8, 8, black);
    set(picture, 5, 1, yellow); // top right quarter
    set(picture, 6, 2, blue);
    // Each icon pixel stands for a block of 4x4 picture pixels. Both dots fall in columns 4 to 7
    // and rows 0 to 3, so yellow has to win over blue there at full opacity, while the other three
    // blocks are empty.
    const Rgba_image brightest =
        scale_picture(picture, Rect{0, 0, 8, 8}, 2, 2, Downscale::brightest, black_is_transparent);
    EXPECT_EQ(pixel(brightest, 1, 0).color, yellow);
    EXPECT_EQ(pixel(brightest, 1, 0).alpha, 255);
    for (const auto& [x, y] : std::array<std::pair<int, int>, 3>{{{0, 0}, {0, 1}, {1, 1}}})
        EXPECT_EQ(pixel(brightest, x, y).alpha, 0) << x << "," << y;

    const Rgba_image average = scale_picture(picture, Rect{0, 0, 8, 8}, 2, 2, Downscale::average, black_is_transparent);
    // Adding 8, half the divisor, rounds to nearest: 518 / 16 gives 32.
    EXPECT_EQ(pixel(average, 1, 0).alpha, (255 * 2 + 8) / 16); // 2 of 16 pixels shown
}

TEST(Icon_scale, AverageTakesTheMeanOfTheShapeAndItsShareAsOpacity) {
    Rgb_image picture = filled(4, 4, black);
    for (int y = 0; y < 4; ++y) {
        set(picture, 0, y, red);
        set(picture, 1, y, blue);
    }
    const Rgba_image icon = scale_picture(picture, Rect{0, 0, 4, 4}, 1, 1, Downscale::average, black_is_transparent);
    // Only the eight drawn pixels enter the mean, so each channel is half of 0xAA. Their share, 8
    // of 16, gives 127.5, rounded to 128.
    EXPECT_EQ(pixel(icon, 0, 0).color, Rgb{0x550055}); // red and blue, not darkened by the background
    EXPECT_EQ(pixel(icon, 0, 0).alpha, 128);

    const Rgba_image opaque = scale_picture(picture, Rect{0, 0, 4, 4}, 1, 1, Downscale::average, Transparency{});
    // Now all 16 pixels count: 4 * 170 / 16 = 42.5, rounded to 43, which is 0x2B.
    EXPECT_EQ(pixel(opaque, 0, 0).color, Rgb{0x2B002B}); // the background counted
    EXPECT_EQ(pixel(opaque, 0, 0).alpha, 255);
}

TEST(Icon_scale, OutlineFillsNarrowGapsBetweenShapesButNotTheOpenBackground) {
    // Two 3x3 squares with a gap of 2 columns between them.
    Rgb_image picture = filled(16, 9, black);
    for (int y = 3; y < 6; ++y)
        for (int x : {3, 4, 5, 8, 9, 10}) set(picture, x, y, yellow);
    const Rect whole{0, 0, 16, 9};
    const Rgba_image open = scale_picture(picture, whole, 16, 9, Downscale::average, Transparency{black, 0});
    const Rgba_image closed = scale_picture(picture, whole, 16, 9, Downscale::average, Transparency{black, 1});
    // Columns 6 and 7 each touch one of the squares, so an outline of one pixel from both sides
    // closes the gap in the background colour.
    for (int x : {6, 7}) {
        EXPECT_EQ(pixel(open, x, 4).alpha, 0);
        EXPECT_EQ(pixel(closed, x, 4).alpha, 255);
        EXPECT_EQ(pixel(closed, x, 4).color, black);
    }
    EXPECT_EQ(pixel(closed, 4, 4).color, yellow);
    // These points lie two columns or two rows away from the nearest square, just beyond the reach
    // of a one-pixel outline.
    for (const auto& [x, y] : std::array<std::pair<int, int>, 4>{{{1, 4}, {12, 4}, {7, 1}, {7, 7}}})
        EXPECT_EQ(pixel(closed, x, y).alpha, 0) << x << "," << y;
}

TEST(Icon_scale, ScalingUpRepeatsEachPixelAndOutsideThePictureIsTransparent) {
    Rgb_image picture = filled(2, 2, red);
    set(picture, 1, 0, yellow);
    set(picture, 0, 1, blue);
    const Rgba_image up = scale_picture(picture, Rect{0, 0, 2, 2}, 4, 4, Downscale::average, Transparency{});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const Rgb expected = y < 2 ? (x < 2 ? red : yellow) : (x < 2 ? blue : red);
            EXPECT_EQ(pixel(up, x, y).color, expected) << x << "," << y;
            EXPECT_EQ(pixel(up, x, y).alpha, 255);
        }
    // A crop reaching one pixel past the left edge.
    const Rgba_image shifted = scale_picture(picture, Rect{-1, 0, 2, 2}, 2, 2, Downscale::average, Transparency{});
    // Icon column 0 shows picture column -1, which does not exist. It must be transparent even
    // though this Transparency names no background colour.
    EXPECT_EQ(pixel(shifted, 0, 0).alpha, 0);
    EXPECT_EQ(pixel(shifted, 1, 0).color, red);
    EXPECT_EQ(pixel(shifted, 1, 1).color, blue);
}

// The enlargement of the 640x400 picture to a video's size and its colour
// conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "platform/record/video_scaler.h"

using namespace platform::record;

namespace {

// How many output pixels each source pixel covers.
std::vector<int> coverage(const std::vector<int>& source_of, int source_size) {
    std::vector<int> count(static_cast<std::size_t>(source_size), 0);
    for (const int s : source_of) ++count[static_cast<std::size_t>(s)];
    return count;
}

TEST(Video_scaler, EachSourcePixelCoversWholePixelsWithTheRemainderSpreadEvenly) {
    const struct {
        int width, height;
    } sizes[] = {{640, 400}, {1600, 1200}, {1600, 1000}, {1024, 768}, {1920, 1080}, {7680, 4320}, {642, 402}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Video_scaler scaler(size.width, size.height);
        std::vector<std::tuple<const std::vector<int>*, int, int>> maps = {{&scaler.source_columns(), 640, size.width},
                                                                           {&scaler.source_rows(), 400, size.height}};
        // Text in 9-pixel cells, where the video is wide enough for it.
        if (size.width >= wide_text_width) maps.emplace_back(&scaler.source_columns(wide_text_width), 720, size.width);
        for (const auto& [map, source, out] : maps) {
            ASSERT_EQ(static_cast<int>(map->size()), out);
            EXPECT_TRUE(std::is_sorted(map->begin(), map->end()));
            const std::vector<int> count = coverage(*map, source);
            const int narrow = out / source;
            int covered = 0;
            for (int i = 0; i < source; ++i) {
                const int c = count[static_cast<std::size_t>(i)];
                EXPECT_TRUE(c == narrow || c == narrow + 1) << "source " << i << " covers " << c;
                covered += c;
                // Evenly: after i + 1 source pixels, within one pixel of the exact share.
                EXPECT_LE(std::abs(covered * source - (i + 1) * out), source) << "after source " << i;
            }
        }
    }
}

// At 1600x1200 a mode 13h pixel (two composed pixels each way) is 5x6.
TEST(Video_scaler, AGraphicsPixelIsFiveBySixAt1600x1200) {
    const Video_scaler scaler(1600, 1200);
    for (int x = 0; x < 1600; ++x) EXPECT_EQ(scaler.source_columns()[static_cast<std::size_t>(x)] / 2, x / 5) << x;
    for (int y = 0; y < 1200; ++y) EXPECT_EQ(scaler.source_rows()[static_cast<std::size_t>(y)] / 2, y / 6) << y;
}

TEST(Video_scaler, SizesThatCannotHoldThePictureAreRefused) {
    for (const auto& [w, h] : {std::pair{638, 400}, {640, 398}, {641, 400}, {1600, 1201}})
        EXPECT_THROW(Video_scaler(w, h), std::invalid_argument) << w << "x" << h;
}

TEST(Video_scaler, Bt709LimitedRangeOfKnownColours) {
    const struct {
        std::uint32_t rgb;
        double y, cb, cr;
    } cases[] = {
        {0x000000, 16, 128, 128},      {0xFFFFFF, 235, 128, 128},      {0xFF0000, 62.8, 102.0, 240.0},
        {0x00FF00, 173.0, 42.0, 26.0}, {0x0000FF, 32.0, 240.0, 118.0},
    };
    for (const auto& c : cases) {
        const Ycbcr v = bt709_limited(c.rgb);
        EXPECT_NEAR(v.y, c.y, 0.5) << std::hex << c.rgb;
        EXPECT_NEAR(v.cb, c.cb, 0.5) << std::hex << c.rgb;
        EXPECT_NEAR(v.cr, c.cr, 0.5) << std::hex << c.rgb;
    }
}

struct Yuv {
    std::vector<byte> y, cb, cr;
};

Yuv to_yuv(const Video_scaler& scaler, const std::vector<byte>& indices,
           const std::array<std::uint32_t, 256>& palette) {
    const int w = scaler.width(), h = scaler.height();
    Yuv out{std::vector<byte>(static_cast<std::size_t>(w * h)), std::vector<byte>(static_cast<std::size_t>(w * h / 4)),
            std::vector<byte>(static_cast<std::size_t>(w * h / 4))};
    scaler.to_yuv420(indices.data(), palette, {out.y.data(), w}, {out.cb.data(), w / 2}, {out.cr.data(), w / 2});
    return out;
}

// Left half of the picture colour 1, right half colour 2, as 640x400 indices.
std::vector<byte> two_halves() {
    std::vector<byte> indices(640 * 400, 1);
    for (int y = 0; y < 400; ++y)
        for (int x = 320; x < 640; ++x) indices[static_cast<std::size_t>(y * 640 + x)] = 2;
    return indices;
}

// Luma is each pixel's own; a chroma sample is the mean of its 2x2 pixels,
// so the column of samples across an odd edge blends the two sides.
TEST(Video_scaler, ChromaIsTheMeanOfEachTwoByTwoBlock) {
    std::array<std::uint32_t, 256> palette{};
    palette[1] = 0xFF0000;
    palette[2] = 0x0000FF;
    // 1000 wide: the edge after source column 319 falls at output x 500,
    // an even column; at 1002 it falls inside the chroma sample of 500..501.
    for (const int width : {1000, 1002}) {
        SCOPED_TRACE(width);
        const Video_scaler scaler(width, 400);
        const Yuv out = to_yuv(scaler, two_halves(), palette);
        int edge = 0;
        while (scaler.source_columns()[static_cast<std::size_t>(edge)] < 320) ++edge;
        const Ycbcr red = bt709_limited(palette[1]), blue = bt709_limited(palette[2]);
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(out.y[static_cast<std::size_t>(5 * width + x)], std::lround(x < edge ? red.y : blue.y)) << x;
        for (int c = 0; c < width / 2; ++c) {
            const int reds = (2 * c < edge) + (2 * c + 1 < edge);
            const double cb = (reds * red.cb + (2 - reds) * blue.cb) / 2;
            EXPECT_NEAR(out.cb[static_cast<std::size_t>(7 * (width / 2) + c)], cb, 0.5) << c;
        }
    }
}

TEST(Video_scaler, RgbKeepsEveryColourExactly) {
    std::array<std::uint32_t, 256> palette{};
    for (std::size_t i = 0; i < 256; ++i) palette[i] = static_cast<std::uint32_t>(i * 0x010203u) & 0xFFFFFF;
    std::vector<byte> indices(640 * 400);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<byte>(i * 7 + i / 640);
    const Video_scaler scaler(1280, 800);
    std::vector<byte> out(1280 * 800 * 4);
    scaler.to_bgr0(indices.data(), palette, {out.data(), 1280 * 4});
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1280; ++x) {
            const std::uint32_t c = palette[indices[static_cast<std::size_t>((y / 2) * 640 + x / 2)]];
            const byte* p = &out[static_cast<std::size_t>((y * 1280 + x) * 4)];
            ASSERT_EQ((std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0], c) << x << "," << y;
            ASSERT_EQ(p[3], 0);
        }
}

} // namespace

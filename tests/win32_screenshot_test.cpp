// The Windows host's screenshots: the PNG the imaging component makes, with
// the pixel shape said once, right after the header.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hosts/win32/win32_png.h"
#include "platform/hosts/win32/win32_screenshot.h"

using namespace platform::hosts;

namespace {

// One PNG chunk without its length and CRC: the four letters of the type, and the data.
struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// Reads four bytes, highest first, as PNG stores its numbers: 0, 0, 0x0E, 0xC4 gives 0x0EC4, or
// 3780. The bytes are widened first so that the shift by 24 is done on an unsigned value.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Splits a PNG into its chunks in file order. After the 8 bytes of the signature, each chunk is a
// length, a type, the data and a CRC. The CRC is stepped over, not verified, which is why
// put_chunk can leave it zero.
std::vector<Chunk> chunks_of(const std::vector<std::uint8_t>& png) {
    std::vector<Chunk> chunks;
    const std::string signature = "\x89PNG\r\n\x1a\n";
    EXPECT_GE(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin(), png.begin() + 8), signature);
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(&png[at]);
        EXPECT_LE(at + 12 + length, png.size()) << "a chunk runs past the end";
        // The expectation above records the failure but does not leave the function, so the loop
        // must stop itself before it copies data from beyond the end.
        if (at + 12 + length > png.size()) break;
        chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                      png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                          std::vector<std::uint8_t>(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                                    png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))});
        // Length, type and CRC take four bytes each on top of the data: a pHYs chunk with 9 bytes
        // of data moves the position on by 21.
        at += 12 + length;
    }
    return chunks;
}

// Appends one chunk in the layout that chunks_of reads. The type must have at least four
// characters, as exactly four are copied.
void put_chunk(std::vector<std::uint8_t>& png, const char* type, std::vector<std::uint8_t> data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(n >> shift));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    png.insert(png.end(), 4, 0); // the CRC, not looked at here
}

TEST(Win32Screenshot, PixelShapeReplacesEveryPhysChunkWithOneAfterTheHeader) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put_chunk(png, "IHDR", std::vector<std::uint8_t>(13, 1));
    put_chunk(png, "sRGB", {0});
    put_chunk(png, "pHYs", {0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1}); // 96 dpi, as encoders write
    put_chunk(png, "IDAT", {1, 2, 3});
    // A second pHYs chunk, this time after the image data, so that a search ending at the first
    // one or at IDAT would leave it behind.
    put_chunk(png, "pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 1});
    put_chunk(png, "IEND", {});
    const std::vector<Chunk> chunks = chunks_of(with_pixel_aspect(png, 6, 5));
    std::vector<std::string> types;
    for (const Chunk& c : chunks) types.push_back(c.type);
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "pHYs", "sRGB", "IDAT", "IEND"}));
    ASSERT_GE(chunks.size(), 2u);
    // Two four-byte numbers, 6 across and 5 down, then a unit byte of 0, which makes them a ratio
    // and not a density.
    EXPECT_EQ(chunks[1].data, (std::vector<std::uint8_t>{0, 0, 0, 6, 0, 0, 0, 5, 0}));
    EXPECT_EQ(chunks[3].data, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Win32Screenshot, ScreenshotIsA640By400PngWithThePixelShapeOfTheAspect) {
    const Com_scope com;
    platform::pc::Screen_state state;
    state.mode = 0x13;
    for (std::size_t i = 0; i < 64000; ++i) state.vram[i] = static_cast<byte>(i % 7);
    const platform::picture::Console_font font;
    const struct {
        // The numbers are pixels per unit length, so 6 across and 5 down means a pixel narrower
        // than it is high. 640 by 400 is then shown as 640 * 5 / 6 = 533.3 by 400, which is 4:3.
        platform::picture::Aspect aspect;
        std::uint32_t across, down;
    } cases[] = {{platform::picture::Aspect::classic, 6, 5}, {platform::picture::Aspect::square, 1, 1}};
    for (const auto& c : cases) {
        const std::vector<Chunk> chunks = chunks_of(win32_screenshot_png(state, font, c.aspect));
        // A header, the pixel shape, some image data and the end mark make at least four chunks.
        // Fewer ends the test before chunks[1] is read.
        ASSERT_GE(chunks.size(), 4u);
        EXPECT_EQ(chunks.front().type, "IHDR");
        // IHDR starts with the width and the height, four bytes each. Mode 13h has 320 by 200
        // pixels, so the file holds it at twice the size both ways.
        EXPECT_EQ(be32(&chunks.front().data[0]), 640u);
        EXPECT_EQ(be32(&chunks.front().data[4]), 400u);
        EXPECT_EQ(chunks[1].type, "pHYs");
        EXPECT_EQ(be32(&chunks[1].data[0]), c.across);
        EXPECT_EQ(be32(&chunks[1].data[4]), c.down);
        EXPECT_EQ(chunks[1].data[8], 0) << "the unit: an aspect ratio only";
        int phys = 0, idat = 0;
        for (const Chunk& chunk : chunks) {
            // The comparison adds 1 for a match. An encoder may split the image data over several
            // IDAT chunks, so that count has only a lower bound, while pHYs must occur exactly
            // once.
            phys += chunk.type == "pHYs";
            idat += chunk.type == "IDAT";
        }
        EXPECT_EQ(phys, 1);
        EXPECT_GE(idat, 1);
        EXPECT_EQ(chunks.back().type, "IEND");
    }
}

} // namespace

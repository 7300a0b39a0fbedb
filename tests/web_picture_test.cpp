// The page's copy of the picture: the RGBA bytes a canvas takes, and the
// rectangle that changed since the picture before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/hosts/web/web_picture.h"

using namespace platform::hosts;

namespace {

// Both factors are widened before they are multiplied, so the pixel count is worked out in size_t
// and not in int.
platform::picture::Rgb_image filled(int width, int height, platform::picture::Rgb colour) {
    platform::picture::Rgb_image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour);
    return image;
}

// Takes the image by value, so the caller's picture stays as it was and can serve as the base for
// further cases. Positions are x, y pairs and must lie inside the image, since the index is not
// checked: in a picture 8 wide, (3, 2) is pixel 2 * 8 + 3 = 19.
platform::picture::Rgb_image with_pixels(platform::picture::Rgb_image image, const std::vector<std::pair<int, int>>& at,
                                         platform::picture::Rgb colour) {
    for (const auto& [x, y] : at) image.pixels[static_cast<std::size_t>(y * image.width + x)] = colour;
    return image;
}

} // namespace

TEST(Web_picture, TheChangedRectangleBoundsEveryPixelThatChanged) {
    const platform::picture::Rgb_image base = filled(8, 5, 0x102030);
    struct Case {
        const char* what;
        platform::picture::Rgb_image next;
        // Given as x, y, width, height. Changes at (6, 0) and (1, 4) span columns 1 to 6 and rows
        // 0 to 4, which makes {1, 0, 6, 5}. An empty rectangle means that nothing changed.
        platform::picture::Rect changed;
    };
    const Case cases[] = {
        {"the same picture", base, {}},
        {"one pixel", with_pixels(base, {{3, 2}}, 0x102031), {3, 2, 1, 1}},
        {"two far apart", with_pixels(base, {{6, 0}, {1, 4}}, 0xFFFFFF), {1, 0, 6, 5}},
        {"a corner each", with_pixels(base, {{0, 0}, {7, 4}}, 0x000000), {0, 0, 8, 5}},
        {"a row", with_pixels(base, {{2, 3}, {5, 3}}, 0xA0A0A0), {2, 3, 4, 1}},
        {"another size", filled(4, 5, 0x102030), {0, 0, 4, 5}},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that base counts as a first picture and c.next is then
        // compared with base and not with the case before.
        Web_picture picture;
        EXPECT_EQ(picture.update(base), (platform::picture::Rect{0, 0, 8, 5})) << "the first picture is new all over";
        // A picture of another size counts as changed all over, even where its colour is the same
        // as before: the 4 by 5 case expects {0, 0, 4, 5}.
        EXPECT_EQ(picture.update(c.next), c.changed) << c.what;
        // Stops the test on a wrong width, because the loops below work out byte offsets from
        // c.next.width.
        ASSERT_EQ(picture.width(), c.next.width) << c.what;
        for (int y = 0; y < c.next.height; ++y) {
            for (int x = 0; x < c.next.width; ++x) {
                // Rows follow each other without padding, four bytes to a pixel: in a picture 8
                // wide, (3, 2) starts at byte 19 * 4 = 76.
                const std::uint8_t* p = picture.rgba() + static_cast<std::size_t>(y * c.next.width + x) * 4;
                const platform::picture::Rgb rgb = c.next.at(x, y);
                // The colour holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and
                // the cast drops what lies above the wanted byte. 0x102031 gives 0x10, 0x20 and
                // 0x31.
                ASSERT_EQ(p[0], static_cast<std::uint8_t>(rgb >> 16)) << c.what << " red at " << x << "," << y;
                ASSERT_EQ(p[1], static_cast<std::uint8_t>(rgb >> 8)) << c.what << " green at " << x << "," << y;
                ASSERT_EQ(p[2], static_cast<std::uint8_t>(rgb)) << c.what << " blue at " << x << "," << y;
                ASSERT_EQ(p[3], 0xFF) << c.what << " alpha at " << x << "," << y;
            }
        }
    }
}

TEST(Web_picture, APictureAfterAnUnchangedOneComparesWithTheLastDrawn) {
    const platform::picture::Rgb_image base = filled(6, 4, 0x000000);
    const platform::picture::Rgb_image one = with_pixels(base, {{1, 1}}, 0xFF0000);
    Web_picture picture;
    picture.update(base);
    EXPECT_EQ(picture.update(one), (platform::picture::Rect{1, 1, 1, 1}));
    EXPECT_EQ(picture.update(one), platform::picture::Rect{});
    // Only the new pixel may be reported. A comparison that still used base would also find (1, 1)
    // and give {1, 1, 4, 2}.
    EXPECT_EQ(picture.update(with_pixels(one, {{4, 2}}, 0x00FF00)), (platform::picture::Rect{4, 2, 1, 1}));
    EXPECT_EQ(picture.update(base), (platform::picture::Rect{1, 1, 4, 2})) << "both pixels go back";
}

// The host's path: a Screen_renderer says which rows it drew again, and
// only those are compared. Every step must give the rectangle and the
// bytes that comparing the whole picture gives.
TEST(Web_picture, RowsTheRendererDrewAgainGiveWhatTheWholePictureGives) {
    const platform::picture::Console_font font = platform::picture::Console_font::load("");
    platform::pc::Screen_state state;
    state.mode = 0x13;
    // The remainder keeps each component within 0 to 63, the range of a six-bit VGA DAC. Colour 0
    // becomes 0, 7, 14 and colour 1 becomes 21, 28, 35, so the two can be told apart in the
    // picture.
    for (std::size_t i = 0; i < state.dac.size(); ++i) state.dac[i] = static_cast<byte>(i * 7 % 64);
    struct Step {
        const char* what;
        // Edits the state that the steps before have left, so the order of the table matters:
        // "back the same" clears the pixel that "one pixel" set.
        std::function<void(platform::pc::Screen_state&)> change;
    };
    const Step steps[] = {
        {"the first", [](platform::pc::Screen_state&) {}},
        {"nothing", [](platform::pc::Screen_state&) {}},
        {"one pixel", [](platform::pc::Screen_state& s) { s.vram[57 * 320 + 100] = 9; }},
        {"a band",
         [](platform::pc::Screen_state& s) { std::fill(&s.vram[10 * 320 + 4], &s.vram[21 * 320 + 300], byte{3}); }},
        {"the first and last rows",
         [](platform::pc::Screen_state& s) {
             s.vram[0] = 1;
             // Offset 199 * 320 + 319 = 63999 is the last pixel of the 320 by 200 screen, so this
             // step touches both ends of the range of rows.
             s.vram[199 * 320 + 319] = 2;
         }},
        {"a colour", [](platform::pc::Screen_state& s) { s.dac[3 * 3] = 63; }},
        {"back the same", [](platform::pc::Screen_state& s) { s.vram[57 * 320 + 100] = 0; }},
    };
    platform::picture::Screen_renderer renderer;
    // Each of the two keeps its own copy of the picture before. Both must see every step, or they
    // would be comparing against different pictures.
    Web_picture by_rows;
    Web_picture whole;
    for (const Step& step : steps) {
        step.change(state);
        // The span tells what this one update drew again, so it is handed to by_rows in the same
        // step, together with the picture it belongs to.
        const platform::picture::Row_span redrawn = renderer.update(state, font);
        const platform::picture::Rect got = by_rows.update(renderer.picture(), redrawn);
        const platform::picture::Rect want = whole.update(renderer.picture());
        EXPECT_EQ(got, want) << step.what;
        const std::size_t bytes = renderer.picture().pixels.size() * 4;
        // Equal rectangles alone could hide a row that was drawn again but not copied, so all the
        // bytes are compared, not just those inside the rectangle.
        EXPECT_EQ(std::memcmp(by_rows.rgba(), whole.rgba(), bytes), 0) << step.what;
    }
}

/*
 * Runs the demo scenes up to the moment chosen for their icons and checks the captured screen, the
 * icons made from it and the full screenshot. `capture` resets the demo state, looks the scene up
 * by name and returns the frame, whose video memory the tests then read as palette indices through
 * `at` and `colours_in`. Finished images are read through `pixel` instead, as separate colour
 * components. The reset has to come before each capture, since several captures run in one
 * process.
 */
#include <gtest/gtest.h>

#include <set>

#include "demo_program.h"
#include "kob2/quick.h"
#include "tools/icons/icon_scene.h"

using namespace icons;

namespace {

constexpr std::size_t at(int column, int row) { return static_cast<std::size_t>(row * 320 + column); }

// The palette indices drawn inside `window`, background apart.
std::set<int> colours_in(const platform::pc::Screen_state& frame, Rect window) {
    // The window is not clipped: it has to lie within the 320x200 screen, since a column past 319
    // would read from the next row.
    std::set<int> colours;
    for (int y = window.y; y < window.y + window.height; ++y)
        for (int x = window.x; x < window.x + window.width; ++x)
            if (frame.vram[at(x, y)] != 0) colours.insert(frame.vram[at(x, y)]);
    return colours;
}

// An unknown name throws, which fails the test with a message instead of dereferencing a null
// scene.
platform::pc::Screen_state capture(const char* name) {
    demo_program::reset_kob2();
    const Icon_scene* scene = find_icon_scene(name);
    if (scene == nullptr) throw std::runtime_error(std::string("no scene ") + name);
    return capture_frame(*scene);
}

struct Rgba {
    int r, g, b, a;
};

Rgba pixel(const Rgba_image& image, int x, int y) {
    const std::size_t i =
        4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x));
    return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

} // namespace

TEST(Icon_scene, KobFrameIsTheWholeDotFlagJustBeforeTheChosenTime) {
    const Icon_scene& scene = *find_icon_scene("kob");
    const platform::pc::Screen_state frame = capture("kob");
    EXPECT_EQ(frame.mode, 0x13);
    const auto frame_at_ns = static_cast<std::int64_t>(scene.frame_at_s * 1e9);
    EXPECT_LE(frame.t_ns, frame_at_ns);
    // Together with the check above, this accepts a frame from the last 50 ms up to the chosen
    // moment, that moment included.
    EXPECT_GT(frame.t_ns, frame_at_ns - 50'000'000); // KOB draws a frame at every retrace or two
    int dots = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) dots += frame.vram[at(x, y)] != 0 ? 1 : 0;
    EXPECT_GT(dots, 120) << "126 dots, a few of which may fall on one another";
    EXPECT_LE(dots, 126);
    // The set must match exactly, so a third colour inside the window fails the test. The kob2
    // test below merely asks that its two indices be present.
    EXPECT_EQ(colours_in(frame, scene.flag_window), (std::set<int>{1, 14})); // blue and yellow
}

TEST(Icon_scene, Kob2FrameHasTheCompleteBallFlag) {
    const Icon_scene& scene = *find_icon_scene("kob2");
    const platform::pc::Screen_state frame = capture("kob2");
    EXPECT_EQ(frame.mode, 0x13);
    EXPECT_EQ(quick::Denob, 126);
    const std::set<int> colours = colours_in(frame, scene.flag_window);
    EXPECT_TRUE(colours.count(33) == 1 && colours.count(43) == 1) << "blue and gold balls";
}

TEST(Icon_scene, SameFrameOnEveryRun) {
    for (const char* name : {"kob", "kob2"}) {
        const platform::pc::Screen_state first = capture(name);
        const platform::pc::Screen_state second = capture(name);
        EXPECT_EQ(first.t_ns, second.t_ns) << name;
        EXPECT_TRUE(first.vram == second.vram) << name;
    }
}

TEST(Icon_scene, IconsShowTheFlagFromEdgeToEdge) {
    for (const Icon_scene& scene : icon_scenes()) {
        // This loop takes scenes from the list and does not go through `capture`, so it does the
        // reset itself.
        demo_program::reset_kob2();
        const platform::pc::Screen_state frame = capture_frame(scene);
        for (const int size_px : icon_sizes_px) {
            const Rgba_image icon = flag_icon(scene, frame, size_px);
            ASSERT_EQ(icon.width, size_px);
            ASSERT_EQ(icon.height, size_px);
            // The flag spans the icon's width: something is drawn near
            // both the left and the right edge.
            const int margin = size_px / 8;
            // For a 32-pixel icon the margin is 4, so the columns looked at are 0 to 3 and 28 to
            // 31. A size below 8 would give a margin of 0 and could not pass.
            bool left = false, right = false;
            for (int y = 0; y < size_px; ++y)
                for (int x = 0; x < size_px; ++x) {
                    const Rgba p = pixel(icon, x, y);
                    // Opacity alone is not enough: on an opaque icon the background has alpha
                    // above 0 too, so black pixels are left out.
                    const bool drawn = p.a > 0 && (p.r | p.g | p.b) != 0;
                    left = left || (drawn && x < margin);
                    right = right || (drawn && x >= size_px - margin);
                }
            EXPECT_TRUE(left && right) << scene.name << " " << size_px;
            const Rgba corner = pixel(icon, 0, 0);
            if (scene.background == Background::transparent)
                EXPECT_EQ(corner.a, 0) << scene.name << " " << size_px;
            else
                EXPECT_EQ(corner.a, 255) << scene.name << " " << size_px;
        }
    }
}

TEST(Icon_scene, ScreenshotIsTheWholeScreenAtFourToThree) {
    const platform::pc::Screen_state frame = capture("kob2");
    const Rgba_image shot = screenshot(frame);
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 480);
    // The scroller's red line on row 20 of 200 lands on row 48 of 480.
    const Rgba line = pixel(shot, 320, 48);
    // Each screen row becomes 480 / 200 = 2.4 rows, and 20 * 2.4 = 48. Red is only bounded from
    // below, while green must be exactly 0.
    EXPECT_EQ(line.a, 255);
    EXPECT_GT(line.r, 0x80);
    EXPECT_EQ(line.g, 0);
}

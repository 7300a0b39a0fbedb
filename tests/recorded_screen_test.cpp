// The screens a recording keeps: a new picture only when it differs, and
// buffers given back by their last holder filled again for later states.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/pc/vga.h"
#include "platform/record/recorded_screen.h"

using namespace platform::pc;
using namespace platform::record;

namespace {

Screen_state graphics_state(std::int64_t t_ns, byte fill) {
    Screen_state s;
    s.mode = 0x13;
    s.dac = Vga::default_palette;
    s.dac[3] = 63;
    std::fill(s.vram.begin(), s.vram.begin() + 64000, fill);
    s.t_ns = t_ns;
    return s;
}

Screen_state text_state(std::int64_t t_ns, byte character) {
    Screen_state s;
    for (std::size_t i = 0; i < s.text.size(); i += 2) {
        s.text[i] = character;
        s.text[i + 1] = 0x07;
    }
    s.dac[5] = 9; // not part of a text picture
    s.t_ns = t_ns;
    return s;
}

void expect_as_made_fresh(const Recorded_screen& kept, const Screen_state& state, const char* what) {
    const Recorded_screen fresh = Recorded_screen::from(state);
    EXPECT_EQ(kept.graphics, fresh.graphics) << what;
    EXPECT_EQ(kept.cells, fresh.cells) << what;
    EXPECT_EQ(kept.dac, fresh.dac) << what;
    EXPECT_EQ(kept.t_ns, fresh.t_ns) << what;
}

TEST(Pending_screen, the_same_picture_again_is_passed_over) {
    Pending_screen pending;
    EXPECT_EQ(pending.replace(graphics_state(10, 1)), nullptr); // the first
    EXPECT_EQ(pending.replace(graphics_state(20, 1)), nullptr);
    EXPECT_EQ(pending.now()->t_ns, 10);
    Screen_state other_palette = graphics_state(30, 1);
    other_palette.dac[3] = 0;
    const auto shown = pending.replace(other_palette);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->t_ns, 10);
    // Text with a different DAC shows the same picture.
    pending.replace(text_state(40, 'a'));
    Screen_state same_text = text_state(50, 'a');
    same_text.dac[5] = 1;
    EXPECT_EQ(pending.replace(same_text), nullptr);
    EXPECT_NE(pending.replace(text_state(60, 'b')), nullptr);
}

// A buffer let go of is filled again, and holds only the new state: a
// graphics screen's palette and size do not survive into a text one, nor
// the other way round.
TEST(Pending_screen, buffers_let_go_of_are_filled_again_whole) {
    Pending_screen pending;
    pending.replace(graphics_state(0, 1));
    const Recorded_screen* graphics_buffer = pending.now().get();
    pending.replace(text_state(10, 'a')); // gives the graphics screen back
    expect_as_made_fresh(*pending.now(), text_state(10, 'a'), "graphics to text");

    pending.replace(text_state(20, 'b')); // the graphics buffer again
    EXPECT_EQ(pending.now().get(), graphics_buffer);
    expect_as_made_fresh(*pending.now(), text_state(20, 'b'), "reused for text");

    std::shared_ptr<const Recorded_screen> held = pending.replace(graphics_state(30, 2)); // 'b', held
    expect_as_made_fresh(*pending.now(), graphics_state(30, 2), "text to graphics");
    held.reset();
    pending.replace(graphics_state(40, 3)); // 'b' let go of: its buffer again
    EXPECT_EQ(pending.now().get(), graphics_buffer);
    expect_as_made_fresh(*pending.now(), graphics_state(40, 3), "reused for graphics");
}

// Workers let go of screens on their own threads.
TEST(Pending_screen, a_screen_let_go_of_on_another_thread_comes_back) {
    Pending_screen pending;
    pending.replace(graphics_state(0, 1));
    std::shared_ptr<const Recorded_screen> shown = pending.replace(graphics_state(10, 2));
    const Recorded_screen* buffer = shown.get();
    std::thread([held = std::move(shown)]() mutable { held.reset(); }).join();
    pending.replace(graphics_state(20, 3));
    EXPECT_EQ(pending.now().get(), buffer);
    expect_as_made_fresh(*pending.now(), graphics_state(20, 3), "from another thread");
}

} // namespace

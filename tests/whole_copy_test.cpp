// Every presented frame shows video memory between two whole copies of the
// screen library: a refresh that falls inside a putwindow copy is
// presented once the copy is complete, while interrupts still come in
// between its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "demo_program.h"
#include "kob2/quick.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"
#include "screen/screen.h"

using namespace platform::pc;

namespace {

bool g_copying = false;
int g_ticks_while_copying = 0;
interrupt_handler g_bios_timer = nullptr;

void counting_timer() {
    if (g_copying) ++g_ticks_while_copying;
    g_bios_timer();
}

class Frame_checker : public Machine_observer {
public:
    explicit Frame_checker(const Machine& machine) : machine_(machine) {}
    void on_frame(const Screen_state& s) override {
        frames.push_back(s.t_ns);
        if (machine_.in_video_copy()) ++inside_a_copy;
        if (s.mode != 0x13) return;
        // The test's own copies fill the whole screen with one value.
        const auto first = s.vram.begin(), end = s.vram.begin() + 64000;
        if (std::find_if(first, end, [&](byte b) { return b != *first; }) != end) ++mixed;
    }
    std::vector<std::int64_t> frames;
    int inside_a_copy = 0;
    int mixed = 0;

private:
    const Machine& machine_;
};

// Whole-screen copies back to back, at the bus speed of the time: each
// takes 2.6 refreshes, one run of them far longer than the frame and a half
// after which a run of copies is presented before it ends.
TEST(Whole_copies, BackToBackCopiesArePresentedOnlyWhole) {
    Machine m({.timing = Timing::period()});
    Frame_checker checker(m);
    m.add_observer(&checker);
    Machine_scope scope(m);
    g_bios_timer = getvect(8);
    setvect(8, &counting_timer);
    bios_set_video_mode(0x13);
    std::vector<byte> buffer(screen_buffer_bytes);
    const std::int64_t start_ns = m.now_ns();
    constexpr int copies = 20;
    for (int i = 0; i < copies; ++i) {
        std::fill(buffer.begin(), buffer.end(), static_cast<byte>(1 + i % 2));
        g_copying = true;
        putwindow(0, 0, 320, 200, buffer.data());
        g_copying = false;
    }
    const std::int64_t copies_ns = m.now_ns() - start_ns;
    setvect(8, g_bios_timer);
    m.finish(0);

    EXPECT_EQ(checker.mixed, 0) << "frames showing part of a copy";
    EXPECT_EQ(checker.inside_a_copy, 0);
    // Still presented while the run goes on: once a copy for each refresh
    // that fell inside it, not only at the end of the run.
    EXPECT_GE(checker.frames.size(), static_cast<std::size_t>(copies - 1));
    EXPECT_GT(g_ticks_while_copying, 0) << "timer interrupts come in between the rows";
    // Only the bytes cost time (64000 at 588 ns), and the timer's handler.
    EXPECT_GE(copies_ns, copies * 64000 * Timing::period().video_byte_ns);
    EXPECT_LT(copies_ns, copies * 64000 * Timing::period().video_byte_ns + 1'000'000);
}

// KOB2 opens with unpaced whole-screen copies, then paces its frames: no
// frame is presented inside a copy, and the opening still shows frames.
TEST(Whole_copies, Kob2NeverPresentsInsideACopy) {
    Machine m({.quit_at_ns = 1'500'000'000});
    Frame_checker checker(m);
    m.add_observer(&checker);
    demo_program::run(m, "kob2", &quick::main, {"N"});
    EXPECT_EQ(checker.inside_a_copy, 0);
    const auto opening =
        std::count_if(checker.frames.begin(), checker.frames.end(), [](std::int64_t t) { return t < 400'000'000; });
    EXPECT_GE(opening, 10) << "the opening's frames";
    EXPECT_GT(checker.frames.size(), 20u);
}

} // namespace

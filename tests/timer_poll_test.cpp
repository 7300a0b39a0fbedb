// The recogniser of waits on the 8254: which reads make one wait, and when
// a wait in a steady rhythm may be slept through.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/pc/timer_poll.h"

namespace platform {
namespace {

constexpr std::int64_t us = 1'000;
constexpr std::int64_t ms = 1'000'000;

// A program that works for `work_ns` (charged), then reads the counter
// every 3 us until `period_ns` after the end of its last wait, frame after
// frame; `sleep` follows the advice to sleep, as the machine does.
struct Frame_loop {
    platform::pc::Timer_poll_predictor predictor;
    std::int64_t t_ns = 0;
    std::int64_t charged_ns = 0;
    std::int64_t wait_end_ns = 0;
    int reads = 0;
    int sleeps = 0;
    bool may_oversleep = false; // a wait shorter than the rhythm says

    // Returns when the frame's wait ended.
    std::int64_t frame(std::int64_t period_ns, std::int64_t work_ns, bool sleep = true) {
        t_ns += work_ns;
        charged_ns += work_ns;
        const std::int64_t end = wait_end_ns + period_ns;
        for (;;) {
            const std::optional<std::int64_t> wake = predictor.on_read(t_ns, charged_ns);
            ++reads;
            if (t_ns >= end) break;
            if (sleep && wake) {
                EXPECT_GT(*wake, t_ns);
                if (!may_oversleep) {
                    EXPECT_LE(*wake, end) << "slept past the end of the wait";
                }
                t_ns = std::max(t_ns, *wake);
                ++sleeps;
                continue;
            }
            t_ns += 3 * us;
            charged_ns += 3 * us;
        }
        wait_end_ns = t_ns;
        return t_ns;
    }
};

TEST(Timer_poll, SteadyFramesAreSleptThroughUpToTheMargin) {
    Frame_loop loop;
    for (int i = 0; i < 3; ++i) loop.frame(30 * ms, 2 * ms);
    EXPECT_EQ(loop.sleeps, 0) << "no rhythm is known from fewer than three waits";
    const int reads_before = loop.reads;
    for (int i = 0; i < 20; ++i) {
        const std::int64_t start = loop.wait_end_ns;
        const std::int64_t end = loop.frame(30 * ms, 2 * ms);
        EXPECT_LT(end - start - 30 * ms, 3 * us) << "frame " << i << " ended late";
    }
    EXPECT_EQ(loop.sleeps, 20);
    // What is left to emulate is the margin, not the whole wait.
    const double reads_per_frame = static_cast<double>(loop.reads - reads_before) / 20;
    EXPECT_LT(reads_per_frame, static_cast<double>(platform::pc::Timer_poll_predictor::margin_ns) / (3 * us) + 10);
}

TEST(Timer_poll, WorkOfChangingLengthKeepsTheRhythm) {
    Frame_loop loop;
    for (int i = 0; i < 3; ++i) loop.frame(30 * ms, 1 * ms);
    for (int i = 0; i < 10; ++i) loop.frame(30 * ms, (i % 2 == 0 ? 2 : 12) * ms);
    EXPECT_EQ(loop.sleeps, 10);
}

TEST(Timer_poll, AChangedPeriodIsTakenUpAfterOneWaitAtTheOldRhythm) {
    Frame_loop loop;
    for (int i = 0; i < 5; ++i) loop.frame(30 * ms, 2 * ms);
    // Shorter waits from here. The first one can only be known to be
    // shorter once it is over: it lasts no longer than the old rhythm.
    loop.may_oversleep = true;
    std::int64_t start = loop.wait_end_ns;
    std::int64_t end = loop.frame(10 * ms, 2 * ms);
    EXPECT_LE(end - start, 30 * ms - platform::pc::Timer_poll_predictor::margin_ns + 3 * us);
    loop.may_oversleep = false;
    const int sleeps = loop.sleeps;
    for (int i = 0; i < 8; ++i) {
        start = loop.wait_end_ns;
        end = loop.frame(10 * ms, 2 * ms);
        EXPECT_LT(end - start - 10 * ms, 3 * us) << "frame " << i << " ended late";
    }
    EXPECT_GE(loop.sleeps, sleeps + 5) << "the new rhythm is slept through too";
}

TEST(Timer_poll, ShortOrIrregularReadsAreNoWait) {
    platform::pc::Timer_poll_predictor predictor;
    // Reads far apart in charged time, as a program that reads the timer
    // now and then between its work: each starts a run of its own.
    std::int64_t t = 0;
    for (int i = 0; i < 100; ++i) {
        t += 7 * ms;
        EXPECT_FALSE(predictor.on_read(t, t).has_value());
    }
}

TEST(Timer_poll, TimeTheClockMovedByItselfDoesNotSplitARun) {
    // Machine time jumps while the charged costs stay close together: that
    // is the machine sleeping or catching up, and the reads are one run.
    Frame_loop loop;
    for (int i = 0; i < 4; ++i) loop.frame(30 * ms, 2 * ms);
    loop.t_ns += 5 * ms; // caught up with the host in the middle of the wait
    loop.frame(30 * ms, 0);
    loop.frame(30 * ms, 2 * ms);
    EXPECT_GT(loop.sleeps, 0);
}

} // namespace
} // namespace platform

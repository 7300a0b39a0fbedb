// A program waiting in a kbhit loop: with the real clock the machine sleeps
// from one event to the next (a timer interrupt, a retrace with something
// new to show) and wakes at once for a key a host posts, instead of
// emulating every poll; with the virtual clock every poll is emulated.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/pc/dos.h"
#include "platform/pc/host_inbox.h"
#include "platform/pc/host_turn.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_keys.h"
#include "platform/pc/pit.h"

using namespace platform::pc;

namespace {

constexpr word bios_data_segment = 0x40;
constexpr word tick_counter_offset = 0x6C;

// KOB2's wait on its info screen; returns the polls made.
std::int64_t wait_for_a_key() {
    std::int64_t polls = 1;
    while (!kbhit()) ++polls;
    return polls;
}

TEST(Keyboard_poll, RealClockSleepsFromEventToEventAndLosesNoTick) {
    Machine m({.clock = Clock_kind::real});
    Machine_scope scope(m);
    std::thread typist([&m] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m.post_key(Key{'x', 0x2D});
    });
    const std::int64_t polls = wait_for_a_key();
    typist.join();
    // One poll after each interrupt and the first, instead of one every
    // 2 us (about 100000 in 200 ms).
    EXPECT_LE(polls, static_cast<std::int64_t>(m.interrupts_delivered()) + 3);
    // Every period end of channel 0 up to now has had its interrupt (the
    // read's access point takes those due by its start), and the BIOS
    // counted each.
    const std::int64_t before_read = m.now_ns();
    const dword ticks = far_read(bios_data_segment, tick_counter_offset, 4);
    EXPECT_EQ(m.interrupts_delivered(), m.pit().channel0_period_ends(Pit8254::pulse_at(before_read)));
    EXPECT_EQ(ticks, m.interrupts_delivered());
    EXPECT_EQ(getch(), 'x');
}

TEST(Keyboard_poll, VirtualClockEmulatesEveryPoll) {
    Machine m({.keys = {{.t_ns = 10'000'000, .key = Key{'x', 0x2D}}}});
    Machine_scope scope(m);
    const std::int64_t polls = wait_for_a_key();
    // A poll costs a BIOS call: 10 ms of them, and the timer's interrupts
    // in between cost nothing but their own operations.
    EXPECT_GE(polls, 10'000'000 / Timing{}.bios_call_ns - 50);
    EXPECT_LE(polls, 10'000'000 / Timing{}.bios_call_ns + 1);
}

// A host turn that posts a key during the third sleep the machine asks for
// and returns at once, as a page does when a key is pressed.
class Typing_turn : public Host_turn {
public:
    void sleep_ns(std::int64_t ns) override {
        ++sleeps;
        if (machine != nullptr && sleeps == 3) {
            machine->post_key(Key{'y', 0x15});
            posted_at_sleep = sleeps;
            irq_at_post = machine->interrupts_delivered();
            return;
        }
        Machine_clock::sleep_ns(ns);
    }
    Real_clock_pacing pacing() const override { return {}; }
    Machine* machine = nullptr;
    int sleeps = 0;
    std::optional<int> posted_at_sleep;
    std::uint64_t irq_at_post = 0;
};

TEST(Keyboard_poll, AKeyPostedDuringTheSleepEndsItAtOnce) {
    Typing_turn turn;
    Machine m({.clock = Clock_kind::real, .host_turn = &turn});
    turn.machine = &m;
    Machine_scope scope(m);
    wait_for_a_key();
    ASSERT_TRUE(turn.posted_at_sleep.has_value());
    // No further sleep and no interrupt came between the key and its poll.
    EXPECT_EQ(turn.sleeps, *turn.posted_at_sleep);
    EXPECT_EQ(m.interrupts_delivered(), turn.irq_at_post);
    EXPECT_EQ(getch(), 'y');
}

// The inbox's sleep ends for whatever a host posts, long before its time.
TEST(Host_inbox_sleep, EndsForAKeyAQuitOrAPause) {
    const struct {
        const char* what;
        void (*post)(Host_inbox&);
    } cases[] = {
        {"key",
         [](Host_inbox& inbox) {
             inbox.post_key(Key{'z', 0x2C});
         }},
        {"quit", [](Host_inbox& inbox) { inbox.request_quit(); }},
        {"pause", [](Host_inbox& inbox) { inbox.pause(); }},
    };
    for (const auto& c : cases) {
        Machine_clock clock(Clock_kind::real), wall(Clock_kind::real);
        Host_inbox inbox(clock, wall, nullptr);
        constexpr std::int64_t far_ns = 5'000'000'000;
        std::thread host([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            c.post(inbox);
        });
        inbox.sleep_until(far_ns);
        host.join();
        EXPECT_TRUE(inbox.attention()) << c.what;
        EXPECT_LT(Machine_clock::host_ns(), *clock.host_ns_at(far_ns)) << c.what;
        inbox.resume();
    }
}

} // namespace

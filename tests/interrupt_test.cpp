/*
 * Checks that the emulated timer calls vector 8 once for each period end of channel 0, and that
 * the BIOS tick count keeps up. The fixture makes a machine current and hooks the vector with a
 * handler that records each call and then chains to the previous one. A test loads channel 0
 * through its ports, moves the virtual clock to a chosen pulse and then makes a platform access,
 * which is when due interrupts arrive. The handler takes no arguments, so its records and the
 * saved vector are globals that the fixture resets for each test. The BiosTicks tests build their
 * own machines and leave the vector alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

using namespace platform::pc;

namespace {

// What the recording handler saw at each call.
struct Call {
    // Already includes the interrupt being handled, so the first call records 1.
    std::uint64_t number; // the machine's count of delivered interrupts
    std::int64_t t_ns;
    bool interrupts_enabled;
};
std::vector<Call> g_calls;
interrupt_handler g_previous = nullptr;

// The state is recorded before chaining, so it is what the handler found on entry. Without the
// chain the tick count would stand still and the interrupts would go unacknowledged, which other
// tests here check.
void recording_handler() {
    Machine& m = current_machine();
    g_calls.push_back({m.interrupts_delivered(), m.now_ns(), m.interrupts_enabled()});
    if (g_previous != nullptr) g_previous(); // chain to the BIOS, as a timer hook does
}

// The count goes out low byte first, as both command bytes used here select: 1000 is 0x03E8, sent
// as 0xE8 and then 0x03. A count of 0 stands for 65536.
void program_channel0(byte command, word count) {
    outportb(0x43, command);
    outportb(0x40, static_cast<byte>(count & 0xFF));
    outportb(0x40, static_cast<byte>(count >> 8));
}

// The read is a platform access itself, so it can deliver interrupts that are due.
dword bios_ticks() { return *far_ptr<dword>(0x40, 0x6C); }

// A machine whose operations cost nothing, with the recording handler
// on vector 8 and channel 0 reloaded at pulse 0 with `count`.
class Interrupts : public testing::Test {
protected:
    // The scope must exist before the body runs, since getvect and setvect act on the current
    // machine. The old vector is saved before the new one is set; the other way round the handler
    // would chain to itself without end.
    Interrupts() : scope_(m_) {
        g_calls.clear();
        g_previous = getvect(8);
        setvect(8, &recording_handler);
    }

    void load_channel0(byte command, word count) { program_channel0(command, count); }
    // Sets an absolute position, not a step, and delivers nothing until the next platform access.
    void at_pulse(std::int64_t pulse) { m_.clock().set_virtual_ns(Pit8254::time_of_pulse(pulse)); }
    void touch() { inportb(0x61); } // any platform access

    // Every call numbered 1, 2, 3, ... without a gap.
    void expect_numbered_in_order() {
        // A lost interrupt would leave a gap in the numbers and a doubled one would repeat a
        // number. The ASSERT leaves only this helper, not the calling test.
        for (std::size_t i = 0; i < g_calls.size(); ++i) {
            ASSERT_EQ(g_calls[i].number, i + 1) << "call " << i;
            EXPECT_FALSE(g_calls[i].interrupts_enabled) << "call " << i;
        }
    }

    // Must stay declared before scope_, which is built from it and has to be destroyed first.
    Machine m_{{.timing = Timing::zero()}};
    Machine_scope scope_;
};

// The period is given separately because it differs from the written count when that is 0.
struct Rate_case {
    const char* name;
    byte command;
    word written;
    std::int64_t period_pulses;
};

class Interrupt_rate : public Interrupts, public testing::WithParamInterface<Rate_case> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Interrupts, Interrupt_rate,
                         testing::Values(Rate_case{"mode2", 0x34, 1000, 1000}, Rate_case{"mode3", 0x36, 1000, 1000},
                                         Rate_case{"mode2_count0", 0x34, 0, 65536},
                                         Rate_case{"mode3_count0", 0x36, 0, 65536},
                                         Rate_case{"mode3_odd", 0x36, 11931, 11931}),
                         [](const testing::TestParamInfo<Rate_case>& p) { return std::string(p.param.name); });

// Looks one pulse before and exactly at each period end: with a count of 1000, pulse 999 has no
// call, 1000 has one and 1999 still has one. The size is asserted because back() on an empty
// vector is undefined.
TEST_P(Interrupt_rate, OneInterruptAtEachPeriodEnd) {
    const Rate_case& c = GetParam();
    load_channel0(c.command, c.written);
    for (std::int64_t k = 1; k <= 5; ++k) {
        at_pulse(k * c.period_pulses - 1);
        touch();
        EXPECT_EQ(g_calls.size(), static_cast<std::size_t>(k - 1)) << "just before period end " << k;
        at_pulse(k * c.period_pulses);
        touch();
        ASSERT_EQ(g_calls.size(), static_cast<std::size_t>(k)) << "at period end " << k;
        EXPECT_EQ(Pit8254::pulse_at(g_calls.back().t_ns), k * c.period_pulses);
    }
    expect_numbered_in_order();
}

TEST_P(Interrupt_rate, LongStretchWithoutAPlatformCallDeliversEveryInterruptOnce) {
    const Rate_case& c = GetParam();
    load_channel0(c.command, c.written);
    const std::int64_t pulses = 1'193'182LL * 120; // two minutes
    at_pulse(pulses);
    touch();
    // The division drops the unfinished period: 143181840 pulses give 143181 interrupts at 1000,
    // 2184 at 65536 and 12000 at 11931.
    const std::size_t expected = static_cast<std::size_t>(pulses / c.period_pulses);
    EXPECT_EQ(g_calls.size(), expected);
    EXPECT_EQ(m_.interrupts_delivered(), expected);
    expect_numbered_in_order();
    touch();
    EXPECT_EQ(g_calls.size(), expected) << "nothing is delivered twice";
}

TEST_F(Interrupts, NothingIsDeliveredWhileTheFlagIsClearAndAllOfItAfter) {
    load_channel0(0x34, 1000);
    disable();
    EXPECT_FALSE(m_.interrupts_enabled());
    // Plenty of platform calls over several periods.
    for (std::int64_t pulse = 0; pulse <= 7500; pulse += 250) {
        at_pulse(pulse);
        touch();
        (void)bios_ticks();
    }
    EXPECT_TRUE(g_calls.empty());
    enable();
    ASSERT_EQ(g_calls.size(), 7u) << "delivered by enable() itself";
    expect_numbered_in_order();
    touch();
    EXPECT_EQ(g_calls.size(), 7u);
    at_pulse(8000);
    touch();
    EXPECT_EQ(g_calls.size(), 8u);
}

TEST_F(Interrupts, LongStretchWithTheFlagClear) {
    load_channel0(0x34, 0);
    disable();
    // Five pulses past the 10000th period end, so all of those periods are over and the next has
    // just begun.
    at_pulse(65536LL * 10'000 + 5);
    touch();
    EXPECT_TRUE(g_calls.empty());
    enable();
    EXPECT_EQ(g_calls.size(), 10'000u);
    expect_numbered_in_order();
    EXPECT_EQ(bios_ticks(), 10'000u) << "each one reached the BIOS handler";
}

TEST_F(Interrupts, RepeatedDisableEnableLosesAndMergesNothing) {
    load_channel0(0x34, 1000);
    std::int64_t pulse = 0;
    for (int round = 0; round < 20; ++round) {
        disable();
        // The uneven steps put 0, 1 or 2 period ends into a round: the first pulses are 1, 335,
        // 1002, 2002, 3335, 5001 and 7000, the last exactly on a period end.
        pulse += 333 * (round % 7) + 1;
        at_pulse(pulse);
        touch();
        enable();
        EXPECT_EQ(g_calls.size(), static_cast<std::size_t>(pulse / 1000)) << "round " << round;
    }
    expect_numbered_in_order();
}

TEST_F(Interrupts, ReprogrammingChannel0ChangesTheRateFromThenOn) {
    // 65536 from power-on, then 1000 from pulse 200000, then 65536 again.
    at_pulse(200'000);
    // The port writes are platform accesses, so the three interrupts already due arrive here
    // without a touch().
    load_channel0(0x34, 1000);
    ASSERT_EQ(g_calls.size(), 3u); // 65536, 131072, 196608
    at_pulse(200'000 + 999);
    touch();
    EXPECT_EQ(g_calls.size(), 3u);
    at_pulse(200'000 + 1000);
    touch();
    EXPECT_EQ(g_calls.size(), 4u);
    at_pulse(300'000);
    touch();
    EXPECT_EQ(g_calls.size(), 3u + 100u);
    // The new count starts at pulse 300000, so its first end is at 365536, not at the next
    // multiple of 65536 since power-on.
    load_channel0(0x36, 0);
    at_pulse(300'000 + 65535);
    touch();
    EXPECT_EQ(g_calls.size(), 103u);
    at_pulse(300'000 + 65536 * 3);
    touch();
    EXPECT_EQ(g_calls.size(), 106u);
    expect_numbered_in_order();
}

TEST_F(Interrupts, PeriodsRaisedBeforeReprogrammingWithTheFlagClearAreKept) {
    load_channel0(0x34, 1000);
    disable();
    at_pulse(3500);
    // The old count ended at 1000, 2000 and 3000. The new one starts at 3500 and ends at 5500 and
    // 7500, both before the look at 7600; the unfinished 500 pulses raise nothing.
    load_channel0(0x34, 2000); // three periods of the old count are pending
    at_pulse(3500 + 4100);
    touch();
    enable();
    EXPECT_EQ(g_calls.size(), 3u + 2u);
    expect_numbered_in_order();
}

TEST_F(Interrupts, HandlerRunsWithTheFlagClearAndIretRestoresIt) {
    load_channel0(0x34, 1000);
    at_pulse(1000);
    touch();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_FALSE(g_calls[0].interrupts_enabled);
    EXPECT_TRUE(m_.interrupts_enabled());
}

TEST_F(Interrupts, HookAndOriginalVectors) {
    EXPECT_FALSE(m_.vector8_is_original());
    setvect(8, g_previous);
    EXPECT_TRUE(m_.vector8_is_original());
    EXPECT_EQ(getvect(8), g_previous);
}

// No count is loaded, so channel 0 runs at its power-on period of 65536 pulses. The times are
// absolute: 1 s is 1193182 pulses, or 18 ticks.
TEST(BiosTicks, AdvanceAt1193182Over65536Hz) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    const far_ptr<dword> ticks(0x40, 0x6C);
    EXPECT_EQ(*ticks, 0u);
    for (std::int64_t seconds : {1, 2, 10, 55, 3600}) {
        const std::int64_t t = seconds * 1'000'000'000;
        m.clock().set_virtual_ns(t);
        EXPECT_EQ(*ticks, static_cast<dword>(Pit8254::pulse_at(t) / 65536)) << seconds << " s";
    }
    // One hour is 65543 ticks of 1193182/65536 Hz.
    EXPECT_EQ(*ticks, 65543u);
}

TEST(BiosTicks, ProgramSpinningOnTheTickWordSeesItAdvanceWithRealCosts) {
    Machine m; // the period timing: every access costs machine time
    Machine_scope scope(m);
    const far_ptr<word> ticks(0x40, 0x6C);
    const word start = *ticks;
    for (int i = 0; i < 5; ++i) {
        const word seen = *ticks;
        // The loop ends only because each read moves the clock on; with the zero timing it would
        // spin forever.
        while (*ticks == seen) {}
    }
    EXPECT_EQ(static_cast<word>(*ticks - start), 5);
    // About 274.6 ms for five periods; the check allows 1 ms either way for the cost of the
    // accesses.
    const std::int64_t expected_ns = 5 * 65536 * 1'000'000'000LL / 1'193'182;
    EXPECT_NEAR(static_cast<double>(m.now_ns()), static_cast<double>(expected_ns), 1e6);
}

TEST(BiosTicks, WrapAtMidnightAndSetTheMidnightFlag) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    *far_ptr<dword>(0x40, 0x6C) = 0x1800AF; // one tick before 24 hours
    // One period end after power-on. The count goes from 0x1800AF to 0 instead of 0x1800B0, and
    // the byte at offset 0x70 records the wrap.
    m.clock().set_virtual_ns(Pit8254::time_of_pulse(65536));
    EXPECT_EQ(*far_ptr<dword>(0x40, 0x6C), 0u);
    EXPECT_EQ(*far_ptr<byte>(0x40, 0x70), 1);
}

// The recording handler sends no end of interrupt itself, so the twelve counted come from the
// handler it chains to.
TEST_F(Interrupts, TheBiosHandlerAcknowledgesEachInterrupt) {
    load_channel0(0x34, 1000);
    at_pulse(12'500);
    touch();
    ASSERT_EQ(g_calls.size(), 12u);
    EXPECT_EQ(m_.pic().ends_of_interrupt(), 12u);
}

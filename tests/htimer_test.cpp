#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "htimer/htimer.h"
#include "platform/pc/bios.h"
#include "platform/pc/machine.h"

using namespace platform::pc;

namespace {

constexpr std::int64_t standard_period = 65536;

// The pulse at which channel 0, loaded with a period of `period` pulses at
// pulse 0, shows `count` in its `n`th period (counting down period..1).
std::int64_t pulse_showing(word count, std::int64_t n, std::int64_t period = standard_period) {
    return n * period + (period - count);
}

// Every test starts and ends with no HTimer in existence and countVal 0:
// that state is class-wide and outlives each test's machine.
class HTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HTimer::numTimers, 0);
        ASSERT_EQ(HTimer::countVal, 0);
    }
    void TearDown() override {
        EXPECT_EQ(HTimer::numTimers, 0);
        EXPECT_EQ(HTimer::countVal, 0);
    }
};

// A machine on which operations cost nothing, so each reading of the
// counter happens exactly on the pulse the test puts the clock on. Tests
// build their first HTimer at pulse 0, so channel 0 counts its periods from
// 0. Machine time only moves forward: each case gets a machine of its own.
struct Zero_cost_pc {
    void at_pulse(std::int64_t pulse) { m.clock().set_virtual_ns(Pit8254::time_of_pulse(pulse)); }

    Machine m{Machine_config{.timing = Timing::zero()}};
    Machine_scope scope{m};
};

using HTimerPulseTest = HTimerTest;

struct Interval {
    const char* what;
    word start_count;
    std::int64_t start_period;
    word finish_count;
    std::int64_t finish_period;
    dword expected_us;
};

// Channel 0 at its standard count (countVal 0): a tick is reckoned as
// 65535 pulses although it lasts 65536.
const Interval standard_rate_intervals[] = {
    {"same tick, 30000 pulses", 40000, 0, 10000, 0, 25146},
    {"one tick: 1000 + 65535 - 60000 = 6535 pulses", 1000, 0, 60000, 1, 5477},
    {"35789 pulses, just under 30 ms", 40000, 0, 4211, 0, 29999},
    {"35790 pulses, the first to reach 30 ms", 40000, 0, 4210, 0, 30000},
    {"35789 pulses across a tick: 1000 + 65535 - 30746", 1000, 0, 30746, 1, 29999},
    // 63 * 65535 + 10000 + (65535 - 4240) = 4200000: multiplied first.
    {"4200000 pulses over 64 ticks", 10000, 0, 4240, 64, 3520536},
    // One pulse more: divided first, whole milliseconds only.
    {"4200001 pulses over 64 ticks", 10001, 0, 4240, 64, 3520000},
    // 65537 * 65535 + 1 + (65535 - 65535) = 2^32: the pulse count wraps to 0.
    {"2^32 pulses over 65538 ticks", 1, 0, 65535, 65538, 0},
};

TEST_F(HTimerPulseTest, IntervalsAtTheStandardRate) {
    for (const Interval& c : standard_rate_intervals) {
        SCOPED_TRACE(c.what);
        Zero_cost_pc pc;
        HTimer timer;
        pc.at_pulse(pulse_showing(c.start_count, c.start_period));
        timer.timerOn();
        pc.at_pulse(pulse_showing(c.finish_count, c.finish_period));
        EXPECT_EQ(timer.getElapsed(), c.expected_us);
        // getElapsed leaves the measurement running; timerOff reads the
        // same instant again and ends it.
        EXPECT_EQ(timer.timerOff(), c.expected_us);
        EXPECT_EQ(timer.getElapsed(), 0u);
    }
}

TEST_F(HTimerPulseTest, SetCountReckonsItsOwnPeriod) {
    constexpr std::int64_t period = 60000;
    struct Case {
        word start_count;
        std::int64_t start_period;
        word finish_count;
        std::int64_t finish_period;
        dword expected_us;
    } cases[] = {
        {30000, 0, 30000, 1, 50293},    // 60000 pulses, one full tick
        {30000, 0, 20000, 0, 8382},     // 10000 pulses within the tick
        {30000, 0, 30000, 70, 3520536}, // 70 * 60000 = 4200000 pulses
        {30001, 0, 30000, 70, 3520000}, // 4200001 pulses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start_count << " -> " << c.finish_count);
        Zero_cost_pc pc;
        HTimer timer;
        timer.setCount(static_cast<word>(period)); // loaded at pulse 0
        EXPECT_EQ(HTimer::countVal, period);
        EXPECT_EQ(pc.m.pit().channel(0).mode, 2);
        EXPECT_EQ(pc.m.pit().channel(0).count, 60000u);
        pc.at_pulse(pulse_showing(c.start_count, c.start_period, period));
        timer.timerOn();
        pc.at_pulse(pulse_showing(c.finish_count, c.finish_period, period));
        EXPECT_EQ(timer.timerOff(), c.expected_us);
        timer.setCount(0);
    }
}

struct Wrap_case {
    const char* what;
    dword ticks_at_start;
    std::int64_t finish_period;
    word finish_count;
    dword expected_us;
};

// Start at count 1000 in period 0. ticks passing 2^32 makes the tick
// difference one less than the number of interrupts taken.
const Wrap_case wrap_cases[] = {
    // startTick 4294967295, endTick 0: numTicks 0, read as the same tick:
    // (1000 - 60000) mod 65536 = 6536 pulses.
    {"one tick, wrapping to 0", 0xFFFFFFFFu, 1, 60000, 5478},
    // startTick 4294967294, endTick 0: numTicks 1: 1000 + 65535 - 60000.
    {"two ticks, wrapping to 0", 0xFFFFFFFEu, 2, 60000, 5477},
    // No interrupt in between: equal ticks are the same tick.
    {"no tick at the top", 0xFFFFFFFFu, 0, 500, 419},
};

TEST_F(HTimerPulseTest, TickCountWrap) {
    for (const Wrap_case& c : wrap_cases) {
        SCOPED_TRACE(c.what);
        Zero_cost_pc pc;
        HTimer timer;
        HTimer::ticks = c.ticks_at_start;
        pc.at_pulse(pulse_showing(1000, 0));
        timer.timerOn();
        pc.at_pulse(pulse_showing(c.finish_count, c.finish_period));
        EXPECT_EQ(timer.timerOff(), c.expected_us);
        EXPECT_EQ(HTimer::ticks.load(), static_cast<dword>(c.ticks_at_start + c.finish_period));
    }
}

// A reading on the very pulse at which a period ends must count that
// period's interrupt: the counter has already reloaded (65536 shows as 0).
TEST_F(HTimerPulseTest, ReadingAtAPeriodEndIncludesItsTick) {
    Zero_cost_pc pc;
    HTimer timer;
    const dword ticks_before = HTimer::ticks.load();
    pc.at_pulse(standard_period);
    timer.timerOn();
    EXPECT_EQ(HTimer::ticks.load(), ticks_before + 1);
    pc.at_pulse(standard_period + 30000);
    // Same tick: (0 - 35536) mod 65536 = 30000 pulses. Had the tick count
    // been copied before that interrupt was taken, this would be one tick
    // of 0 + 65535 - 35536 = 29999 pulses, 25145 us.
    EXPECT_EQ(timer.timerOff(), 25146u);
}

TEST_F(HTimerPulseTest, TimerOnAgainRestartsTheMeasurement) {
    Zero_cost_pc pc;
    HTimer timer;
    pc.at_pulse(pulse_showing(60000, 0));
    timer.timerOn();
    pc.at_pulse(pulse_showing(40000, 0));
    timer.timerOn();
    pc.at_pulse(pulse_showing(10000, 0));
    EXPECT_EQ(timer.timerOff(), 25146u); // from 40000, not from 60000
}

TEST_F(HTimerPulseTest, ObjectsMeasureIndependently) {
    Zero_cost_pc pc;
    HTimer first;
    HTimer second;
    pc.at_pulse(pulse_showing(60000, 0));
    first.timerOn();
    pc.at_pulse(pulse_showing(40000, 0));
    second.timerOn();
    pc.at_pulse(pulse_showing(10000, 0));
    EXPECT_EQ(second.timerOff(), 25146u);
    EXPECT_EQ(first.getElapsed(), 41911u); // 50000 pulses
    pc.at_pulse(pulse_showing(60000, 1));  // one tick after the start: 65535 pulses
    EXPECT_EQ(first.timerOff(), 54932u);
}

TEST_F(HTimerPulseTest, CaptureWindowsEndWithInterruptsEnabled) {
    Zero_cost_pc pc;
    HTimer timer;
    disable();
    timer.timerOn();
    EXPECT_TRUE(pc.m.interrupts_enabled());
    disable();
    timer.getElapsed();
    EXPECT_TRUE(pc.m.interrupts_enabled());
    timer.timerOff();
}

TEST_F(HTimerPulseTest, HandlerCountsTicksAndPassesThemToTheBios) {
    const far_ptr<word> bios_tick_word(0x0040, 0x006C);
    Zero_cost_pc pc;
    const word bios_before = *bios_tick_word;
    {
        HTimer timer;
        timer.setCount(1000);
        const dword ticks_before = HTimer::ticks.load();
        pc.at_pulse(10 * 1000);
        // The read itself takes the ten interrupts that came due.
        EXPECT_EQ(static_cast<word>(*bios_tick_word - bios_before), 10);
        EXPECT_EQ(HTimer::ticks.load(), ticks_before + 10);
        timer.setCount(0);
    }
    // Given back: the BIOS counts on, ticks stands still.
    const dword ticks_after = HTimer::ticks.load();
    const word bios_after = *bios_tick_word;
    pc.at_pulse(10 * 1000 + 3 * standard_period);
    EXPECT_EQ(static_cast<word>(*bios_tick_word - bios_after), 3);
    EXPECT_EQ(HTimer::ticks.load(), ticks_after);
}

TEST_F(HTimerPulseTest, HandlerWrapsTicks) {
    Zero_cost_pc pc;
    HTimer timer;
    HTimer::ticks = 0xFFFFFFFFu;
    pc.at_pulse(standard_period);
    enable(); // a platform call: the interrupt is taken
    EXPECT_EQ(HTimer::ticks.load(), 0u);
}

// ---------------------------------------------------------------------------
// Lifecycle, at the machine's modelled costs: any port access or vector
// operation moves the virtual clock, so an unchanged clock shows that none
// happened.

TEST_F(HTimerTest, IdleObjectsReturnZeroWithoutTouchingTheTimer) {
    Machine m;
    Machine_scope scope(m);
    HTimer timer;
    const std::int64_t t = m.now_ns();
    EXPECT_EQ(timer.getElapsed(), 0u);
    EXPECT_EQ(timer.timerOff(), 0u);
    EXPECT_EQ(m.now_ns(), t);
    timer.timerOn();
    EXPECT_GT(m.now_ns(), t);
    timer.timerOff();
    const std::int64_t t_off = m.now_ns();
    EXPECT_EQ(timer.getElapsed(), 0u);
    EXPECT_EQ(timer.timerOff(), 0u);
    EXPECT_EQ(m.now_ns(), t_off);
}

std::vector<std::string> trace_lines_with(const std::string& path, const std::string& needle) {
    std::ifstream in(path);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos) found.push_back(line);
    return found;
}

TEST_F(HTimerTest, FirstObjectInstallsLastObjectRemoves) {
    const std::string trace_path = ::testing::TempDir() + "htimer_lifecycle_trace.jsonl";
    {
        Machine m({.trace_path = trace_path});
        Machine_scope scope(m);
        const Pit8254::Channel& ch0 = m.pit().channel(0);
        ASSERT_TRUE(m.vector8_is_original());

        auto first = std::make_unique<HTimer>();
        EXPECT_EQ(HTimer::numTimers, 1);
        EXPECT_EQ(ch0.mode, 2);
        EXPECT_EQ(ch0.count, 65536u);
        EXPECT_EQ(getvect(8), &HTimer::int8Handler);
        EXPECT_EQ(Old08Handler, &Bios::timer_interrupt);
        EXPECT_EQ(HTimer::countVal, 0); // building loads 65536 but records nothing

        first->setCount(1000);
        EXPECT_EQ(ch0.count, 1000u);
        const std::int64_t load_pulse = ch0.load_pulse;

        const std::int64_t t = m.now_ns();
        auto second = std::make_unique<HTimer>();
        EXPECT_EQ(HTimer::numTimers, 2);
        second.reset();
        EXPECT_EQ(HTimer::numTimers, 1);
        EXPECT_EQ(m.now_ns(), t); // no port access, no getvect/setvect
        EXPECT_EQ(ch0.mode, 2);
        EXPECT_EQ(ch0.count, 1000u);
        EXPECT_EQ(ch0.load_pulse, load_pulse);
        EXPECT_FALSE(m.vector8_is_original());

        first.reset();
        EXPECT_EQ(HTimer::numTimers, 0);
        EXPECT_EQ(ch0.mode, 3);
        EXPECT_EQ(ch0.count, 1000u); // mode 3 with countVal
        EXPECT_TRUE(m.vector8_is_original());
        EXPECT_EQ(Old08Handler, &Bios::timer_interrupt); // kept
    }
    HTimer::countVal = 0;

    // The whole traffic: channel 0 programmed three times, vector 8 set twice.
    const std::vector<std::string> pit = trace_lines_with(trace_path, "\"event\":\"pit\",\"channel\":0");
    ASSERT_EQ(pit.size(), 3u);
    EXPECT_NE(pit[0].find("\"mode\":2,\"count\":65536"), std::string::npos) << pit[0];
    EXPECT_NE(pit[1].find("\"mode\":2,\"count\":1000"), std::string::npos) << pit[1];
    EXPECT_NE(pit[2].find("\"mode\":3,\"count\":1000"), std::string::npos) << pit[2];
    const std::vector<std::string> vector = trace_lines_with(trace_path, "\"event\":\"vector\"");
    ASSERT_EQ(vector.size(), 2u);
    EXPECT_NE(vector[0].find("\"original\":false"), std::string::npos) << vector[0];
    EXPECT_NE(vector[1].find("\"original\":true"), std::string::npos) << vector[1];
}

TEST_F(HTimerTest, LastObjectRestoresTheStandardRate) {
    Machine m;
    Machine_scope scope(m);
    {
        HTimer timer;
        timer.setCount(5000);
        timer.timerOn();
        timer.setCount(0);
    } // destroyed while running: no result, nothing left behind
    EXPECT_EQ(m.pit().channel(0).mode, 3);
    EXPECT_EQ(m.pit().channel(0).count, 65536u);
    EXPECT_TRUE(m.vector8_is_original());
}

// ---------------------------------------------------------------------------
// Self-measurements on a fresh machine in virtual time at the modelled costs.
//
// Why the figures are exact: both readings are taken a fixed delay after
// the end of the channel-0 period that changed the BIOS tick word. The
// spinning read of the tick word costs 100 ns, so the period end (the first
// nanosecond of its pulse) is noticed 0..99 ns late; the interrupt then runs
// int8Handler and the BIOS handler (a read and a write of the tick counter,
// 100 ns each, the end-of-interrupt OUT, 1 us), and the read that sees the
// new word completes (100 ns). timerOn comes after one more read of the
// tick word, so it latches 1400..1499 ns after the period end; the closing
// reading latches 1300..1399 ns after the next one. A pulse lasts 838.1 ns,
// so both latches fall in the pulse after the period end: start8254 =
// N - 1, finish8254 = N - 1, and the interval is reckoned as
// (N - 1) + (pulsesPerTick - (N - 1)) = pulsesPerTick pulses, exactly.
// With countVal 0 that is 65535 pulses, 65535000 / 1193 = 54932 us; with
// setCount(n) it is n pulses, n * 1000 / 1193 us.

TEST_F(HTimerTest, TestTimerOnOffMeasuresOneStandardTick) {
    Machine m;
    Machine_scope scope(m);
    EXPECT_EQ(testTimerOnOff(), 54932u);
    EXPECT_TRUE(m.vector8_is_original());
    EXPECT_EQ(m.pit().channel(0).mode, 3);
}

TEST_F(HTimerTest, TestGetElapsedMeasuresOneStandardTick) {
    Machine m;
    Machine_scope scope(m);
    EXPECT_EQ(testGetElapsed(), 54932u);
    EXPECT_TRUE(m.vector8_is_original());
}

TEST_F(HTimerTest, TestFastCountMeasuresOnePeriodOfItsCount) {
    for (word n : {word{1193}, word{5000}, word{11932}, word{30000}, word{60000}}) {
        Machine m;
        Machine_scope scope(m);
        EXPECT_EQ(testFastCount(n), static_cast<dword>(n) * 1000 / 1193) << "count " << n;
        EXPECT_EQ(HTimer::countVal, 0);
        EXPECT_EQ(m.pit().channel(0).mode, 3);
        EXPECT_EQ(m.pit().channel(0).count, 65536u);
        EXPECT_TRUE(m.vector8_is_original());
    }
}

} // namespace

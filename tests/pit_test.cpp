#include <gtest/gtest.h>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

using namespace platform::pc;

namespace {

// Latches channel 0 and reads the count, low byte first.
word latch_channel0() {
    outportb(0x43, 0x00);
    const byte low = inportb(0x40);
    const byte high = inportb(0x40);
    return static_cast<word>(low | (high << 8));
}

void program_channel0(byte command, word count) {
    outportb(0x43, command);
    outportb(0x40, static_cast<byte>(count & 0xFF));
    outportb(0x40, static_cast<byte>(count >> 8));
}

void at_pulse(Machine& m, std::int64_t pulse) { m.clock().set_virtual_ns(Pit8254::time_of_pulse(pulse)); }

struct Reading {
    std::int64_t pulse; // since the count was loaded
    word count;
};

struct Counting_case {
    const char* name;
    byte command;
    word written;
    std::int64_t load_pulse;
    std::vector<Reading> readings;
};

class Counting : public testing::TestWithParam<Counting_case> {};

} // namespace

TEST(Pit, PulsesAndMachineTimeConvertBothWays) {
    for (std::int64_t pulse : {std::int64_t{0}, std::int64_t{1}, std::int64_t{1193}, std::int64_t{1193181},
                               std::int64_t{1193182}, std::int64_t{123456789012}}) {
        const std::int64_t t = Pit8254::time_of_pulse(pulse);
        EXPECT_EQ(Pit8254::pulse_at(t), pulse);
        if (pulse > 0) {
            EXPECT_EQ(Pit8254::pulse_at(t - 1), pulse - 1);
        }
    }
    EXPECT_EQ(Pit8254::pulse_at(1'000'000'000), 1'193'182);
    EXPECT_EQ(Pit8254::pulse_at(3600LL * 1'000'000'000), 3600LL * 1'193'182);
}

// Mode 2 counts N, N-1, ..., 1 and reloads; mode 3 counts N, N-2, ..., 2
// twice per period (an odd N shows N-1 first). Count 0 means 65536, which
// reads back as 0. Readings are pulses after the load.
INSTANTIATE_TEST_SUITE_P(
    Pit, Counting,
    testing::Values(
        Counting_case{"mode2", 0x34, 1000, 0, {{0, 1000}, {1, 999}, {999, 1}, {1000, 1000}, {1500, 500}, {7001, 999}}},
        Counting_case{"mode2_late_load", 0x34, 1000, 12345, {{0, 1000}, {1, 999}, {1000, 1000}, {2999, 1}}},
        Counting_case{"mode2_count0", 0x34, 0, 0, {{0, 0}, {1, 65535}, {65535, 1}, {65536, 0}, {65537, 65535}}},
        Counting_case{"mode3", 0x36, 1000, 0, {{0, 1000}, {1, 998}, {499, 2}, {500, 1000}, {750, 500}, {1000, 1000}}},
        Counting_case{"mode3_late_load", 0x36, 1000, 777, {{0, 1000}, {1, 998}, {500, 1000}, {1999, 2}}},
        Counting_case{
            "mode3_count0", 0x36, 0, 0, {{0, 0}, {1, 65534}, {32767, 2}, {32768, 0}, {32769, 65534}, {65536, 0}}},
        Counting_case{"mode3_odd", 0x36, 5, 0, {{0, 4}, {1, 2}, {2, 0}, {3, 4}, {4, 2}, {5, 4}, {10, 4}, {13, 4}}},
        Counting_case{"mode2_long_stretch", 0x34, 1000, 0, {{10'000'000'000, 1000}, {10'000'000'001, 999}}},
        Counting_case{"mode3_long_stretch", 0x36, 0, 0, {{65536LL * 1'000'000, 0}, {65536LL * 1'000'000 + 3, 65530}}}),
    [](const testing::TestParamInfo<Counting_case>& p) { return std::string(p.param.name); });

TEST_P(Counting, LatchedCountFollowsMachineTime) {
    const Counting_case& c = GetParam();
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    at_pulse(m, c.load_pulse);
    program_channel0(c.command, c.written);
    for (const Reading& r : c.readings) {
        at_pulse(m, c.load_pulse + r.pulse);
        EXPECT_EQ(latch_channel0(), r.count) << "pulse " << r.pulse;
    }
}

TEST(Pit, ModeCommandAndCountAreRecorded) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    program_channel0(0x34, 0x1234);
    EXPECT_EQ(m.pit().channel(0).mode, 2);
    EXPECT_EQ(m.pit().channel(0).count, 0x1234u);
    program_channel0(0x36, 0);
    EXPECT_EQ(m.pit().channel(0).mode, 3);
    EXPECT_EQ(m.pit().channel(0).count, 65536u);
}

TEST(Pit, StartsInMode3WithCount65536) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    EXPECT_EQ(m.pit().channel(0).mode, 3);
    EXPECT_EQ(m.pit().channel(0).count, 65536u);
    at_pulse(m, 3);
    EXPECT_EQ(latch_channel0(), 65530);
}

TEST(Pit, NewCountTakesEffectWhenItsHighByteIsWritten) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    program_channel0(0x34, 1000);
    at_pulse(m, 100);
    outportb(0x43, 0x34);
    outportb(0x40, 0xF4); // 500 = 01F4h
    at_pulse(m, 200);
    EXPECT_EQ(latch_channel0(), 800) << "the old count runs until the count is complete";
    outportb(0x40, 0x01);
    at_pulse(m, 201);
    EXPECT_EQ(latch_channel0(), 499);
    at_pulse(m, 700);
    EXPECT_EQ(latch_channel0(), 500);
}

TEST(Pit, LatchFreezesTheCountUntilBothBytesAreRead) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    program_channel0(0x34, 0x1234);
    at_pulse(m, 0x34);
    outportb(0x43, 0x00); // count is 0x1200 now
    at_pulse(m, 0x300);
    EXPECT_EQ(inportb(0x40), 0x00);
    at_pulse(m, 0x400);
    EXPECT_EQ(inportb(0x40), 0x12);
    // After both bytes the counter reads live again.
    EXPECT_EQ(latch_channel0(), 0x1234 - 0x400);
}

TEST(Pit, SecondLatchBeforeTheReadsIsIgnored) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    program_channel0(0x34, 0x1234);
    at_pulse(m, 0x34);
    outportb(0x43, 0x00);
    at_pulse(m, 0x234);
    outportb(0x43, 0x00);
    const byte low = inportb(0x40);
    const byte high = inportb(0x40);
    EXPECT_EQ(low | (high << 8), 0x1200);
}

TEST(Pit, LatchBetweenTheTwoBytesKeepsLowThenHigh) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    program_channel0(0x34, 0x1234);
    at_pulse(m, 0x34);
    outportb(0x43, 0x00);
    EXPECT_EQ(inportb(0x40), 0x00);
    EXPECT_EQ(inportb(0x40), 0x12);
    // The next pair starts with the low byte again.
    at_pulse(m, 0x1034);
    outportb(0x43, 0x00);
    EXPECT_EQ(inportb(0x40), 0x00);
    EXPECT_EQ(inportb(0x40), 0x02);
}

TEST(Pit, LiveReadsAlternateLowAndHighAtTheirOwnInstants) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    program_channel0(0x34, 0x1234);
    at_pulse(m, 0x0034);
    EXPECT_EQ(inportb(0x40), 0x00); // low byte of 0x1200
    at_pulse(m, 0x0334);
    EXPECT_EQ(inportb(0x40), 0x0F); // high byte of 0x0F00, read later
    at_pulse(m, 0x0335);
    EXPECT_EQ(inportb(0x40), 0xFF); // low byte again: 0x0EFF
    EXPECT_EQ(inportb(0x40), 0x0E);
}

TEST(Pit, ModeCommandRestartsTheByteOrder) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    outportb(0x43, 0x34);
    outportb(0x40, 0x99); // a low byte with no high byte
    program_channel0(0x34, 0x0302);
    EXPECT_EQ(m.pit().channel(0).count, 0x0302u);
    inportb(0x40); // a live low byte with no high byte
    outportb(0x43, 0x34);
    outportb(0x40, 0x00);
    outportb(0x40, 0x10);
    at_pulse(m, 1);
    EXPECT_EQ(inportb(0x40), 0xFF); // 0x0FFF, low first
    EXPECT_EQ(inportb(0x40), 0x0F);
}

// A channel programmed for one byte gives that byte on every read, live or
// latched, and a latch is used up by that one read.
TEST(Pit, SingleByteAccessReadsOnlyItsByte) {
    struct Case {
        const char* name;
        byte command; // channel 0, mode 2
        byte written; // the one count byte
        word count;   // the count it loads
        byte latched; // the byte of the count at pulse 0x10, latched there
        byte live;    // the byte of the count at pulse 0x220
    };
    const Case cases[] = {
        {"low", 0x14, 0x80, 0x0080, 0x70, 0x60},  // 0x80 - 0x10; 0x80 - 0x220 % 0x80
        {"high", 0x24, 0x30, 0x3000, 0x2F, 0x2D}, // 0x2FF0; 0x2DE0
    };
    for (const Case& c : cases) {
        Machine m({.timing = Timing::zero()});
        Machine_scope scope(m);
        outportb(0x43, c.command);
        outportb(0x40, c.written);
        EXPECT_EQ(m.pit().channel(0).count, c.count) << c.name;
        at_pulse(m, 0x10);
        outportb(0x43, 0x00);
        at_pulse(m, 0x220);
        EXPECT_EQ(inportb(0x40), c.latched) << c.name << ": the latched byte";
        EXPECT_EQ(inportb(0x40), c.live) << c.name << ": the latch is used up by one read";
    }
}

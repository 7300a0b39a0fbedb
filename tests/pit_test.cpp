#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/machine.h"

using namespace platform;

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

} // namespace

TEST(Pit, Mode2CountsDownOncePerPulseAndReloads) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    program_channel0(0x34, 1000); // loads at pulse 0
    struct Case {
        std::int64_t pulse;
        word count;
    } cases[] = {{0, 1000}, {1, 999}, {999, 1}, {1000, 1000}, {1500, 500}};
    for (const Case& c : cases) {
        m.clock().set_virtual_ns(Pit8254::time_of_pulse(c.pulse));
        EXPECT_EQ(latch_channel0(), c.count) << "pulse " << c.pulse;
    }
}

TEST(Pit, Mode3FallsByTwoAndReloadsTwicePerPeriod) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    program_channel0(0x36, 1000);
    struct Case {
        std::int64_t pulse;
        word count;
    } cases[] = {{0, 1000}, {1, 998}, {499, 2}, {500, 1000}, {750, 500}};
    for (const Case& c : cases) {
        m.clock().set_virtual_ns(Pit8254::time_of_pulse(c.pulse));
        EXPECT_EQ(latch_channel0(), c.count) << "pulse " << c.pulse;
    }
}

TEST(Pit, CountZeroMeans65536) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    program_channel0(0x34, 0);
    EXPECT_EQ(m.pit().channel(0).count, 65536u);
    m.clock().set_virtual_ns(Pit8254::time_of_pulse(1));
    EXPECT_EQ(latch_channel0(), 65535);
    m.clock().set_virtual_ns(Pit8254::time_of_pulse(65536));
    EXPECT_EQ(latch_channel0(), 0); // 65536 reads back as 0
}

TEST(Pit, LatchFreezesTheCountUntilBothBytesAreRead) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    program_channel0(0x34, 0x1234);
    m.clock().set_virtual_ns(Pit8254::time_of_pulse(0x34));
    outportb(0x43, 0x00); // count is 0x1200 now
    m.clock().set_virtual_ns(Pit8254::time_of_pulse(0x300));
    EXPECT_EQ(inportb(0x40), 0x00);
    m.clock().set_virtual_ns(Pit8254::time_of_pulse(0x400));
    EXPECT_EQ(inportb(0x40), 0x12);
    // After both bytes the counter reads live again.
    EXPECT_EQ(latch_channel0(), 0x1234 - 0x400);
}

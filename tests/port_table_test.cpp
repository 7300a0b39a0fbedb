// The port table on its own, and the machine's devices on it: each port a
// program uses reaches the device that decodes it, and no other port does.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"
#include "platform/pc/port_table.h"

using namespace platform::pc;

namespace {

// A device that records what reaches it.
struct Probe {
    struct Access {
        word port;
        int value; // -1 for a read
        std::int64_t t_ns;
    };
    std::vector<Access> seen;
    byte answer = 0;

    static byte read(void* device, word port, std::int64_t t_ns) {
        auto& p = *static_cast<Probe*>(device);
        p.seen.push_back({port, -1, t_ns});
        return p.answer;
    }
    static void write(void* device, word port, byte value, std::int64_t t_ns) {
        static_cast<Probe*>(device)->seen.push_back({port, value, t_ns});
    }
};

} // namespace

TEST(Port_table, RoutesEachAccessToTheDeviceThatClaimedThePort) {
    Port_table ports;
    Probe a, b;
    a.answer = 0x11;
    b.answer = 0x22;
    ports.claim(0x40, &a, &Probe::read, &Probe::write);
    ports.claim(0x41, &a, &Probe::read, &Probe::write);
    ports.claim(0x3DA, &b, &Probe::read, &Probe::write);
    EXPECT_EQ(ports.read(0x41, 500), 0x11);
    ports.write(0x3DA, 0x7E, 600);
    EXPECT_EQ(ports.read(0x3DA, 700), 0x22);
    ports.write(0x40, 0x05, 800);
    ASSERT_EQ(a.seen.size(), 2u);
    EXPECT_EQ(a.seen[0].port, 0x41);
    EXPECT_EQ(a.seen[0].value, -1);
    EXPECT_EQ(a.seen[0].t_ns, 500);
    EXPECT_EQ(a.seen[1].port, 0x40);
    EXPECT_EQ(a.seen[1].value, 0x05);
    EXPECT_EQ(a.seen[1].t_ns, 800);
    ASSERT_EQ(b.seen.size(), 2u);
    EXPECT_EQ(b.seen[0].value, 0x7E);
    EXPECT_EQ(b.seen[0].t_ns, 600);
    EXPECT_EQ(b.seen[1].t_ns, 700);
}

TEST(Port_table, PortsNobodyDecodesReadAsTheOpenBus) {
    Port_table ports;
    Probe write_only, read_only;
    read_only.answer = 0x00;
    ports.claim(0x43, &write_only, nullptr, &Probe::write);
    ports.claim(0x3DA, &read_only, &Probe::read, nullptr);
    EXPECT_EQ(ports.read(0x43, 0), 0xFF);
    ports.write(0x3DA, 0x01, 0); // goes nowhere
    EXPECT_TRUE(read_only.seen.empty());
    EXPECT_EQ(ports.read(0x3DA, 0), 0x00);
    for (word port : {0x0000, 0x0042, 0x0044, 0x03D9, 0xFFFF}) {
        EXPECT_FALSE(ports.claimed(port)) << port;
        EXPECT_EQ(ports.read(port, 0), 0xFF) << port;
        ports.write(port, 0x12, 0);
    }
    EXPECT_TRUE(write_only.seen.empty());
    EXPECT_TRUE(ports.claimed(0x43));
}

TEST(Port_table, APortHasOneDevice) {
    Port_table ports;
    Probe a, b;
    ports.claim(0x61, &a, &Probe::read, nullptr);
    EXPECT_THROW(ports.claim(0x61, &b, nullptr, &Probe::write), std::logic_error);
    EXPECT_EQ(ports.read(0x61, 0), a.answer);
    ASSERT_EQ(a.seen.size(), 1u) << "the first device keeps the port";
}

TEST(Machine_ports, TheDevicesClaimTheirPortsAndNoOthers) {
    Machine m({.timing = Timing::zero()});
    const std::set<word> decoded = {0x20, 0x40, 0x41, 0x42, 0x43, 0x61, 0x3C7, 0x3C8, 0x3C9, 0x3DA};
    for (unsigned port = 0; port <= 0xFFFF; ++port)
        EXPECT_EQ(m.ports().claimed(static_cast<word>(port)), decoded.count(static_cast<word>(port)) == 1)
            << std::hex << port;
}

TEST(Machine_ports, EachPortReachesItsDevice) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);

    // 8254: a channel-2 count through the command and data ports.
    outportb(0x43, 0xB6);
    outportb(0x42, 0x34);
    outportb(0x42, 0x12);
    EXPECT_EQ(m.pit().channel(2).count, 0x1234u);
    EXPECT_EQ(m.pit().channel(2).mode, 3);
    outportb(0x43, 0x34);
    outportb(0x40, 0x00);
    outportb(0x40, 0x10);
    EXPECT_EQ(m.pit().channel(0).count, 0x1000u);
    EXPECT_EQ(m.pit().channel(0).mode, 2);
    outportb(0x43, 0x74); // channel 1, the refresh counter
    outportb(0x41, 0x12);
    outportb(0x41, 0x00);
    EXPECT_EQ(m.pit().channel(1).count, 0x12u);
    EXPECT_EQ(inportb(0x41), 0x12);

    // Speaker: port 61h keeps what was written and gates channel 2.
    EXPECT_EQ(m.tone_hz(), 0.0);
    outportb(0x61, 0x03);
    EXPECT_EQ(inportb(0x61), 0x03);
    EXPECT_NEAR(m.tone_hz(), 1'193'182.0 / 0x1234, 1e-9);
    outportb(0x61, 0x01);
    EXPECT_EQ(m.tone_hz(), 0.0);

    // VGA: the DAC's write index, data and read index.
    outportb(0x3C8, 5);
    outportb(0x3C9, 0x11);
    outportb(0x3C9, 0x22);
    outportb(0x3C9, 0x33);
    EXPECT_EQ(m.vga().dac()[15], 0x11);
    EXPECT_EQ(m.vga().dac()[16], 0x22);
    EXPECT_EQ(m.vga().dac()[17], 0x33);
    EXPECT_EQ(inportb(0x3C8), 6) << "the write index moved on to the next register";
    outportb(0x3C7, 5);
    EXPECT_EQ(inportb(0x3C9), 0x11);
    EXPECT_EQ(inportb(0x3C9), 0x22);
    EXPECT_EQ(inportb(0x3C7), 0xFF) << "the DAC state is not decoded";

    // VGA: the input status shows the retrace at the start of a frame.
    m.clock().set_virtual_ns(Vga::frame_start_ns(3));
    EXPECT_EQ(inportb(0x3DA), 0x09);
    m.clock().set_virtual_ns((Vga::frame_start_ns(3) + Vga::frame_start_ns(4)) / 2);
    EXPECT_EQ(inportb(0x3DA), 0x00);

    // Interrupt controller: the end-of-interrupt command.
    const std::uint64_t acknowledged = m.pic().ends_of_interrupt();
    outportb(0x20, 0x20);
    EXPECT_EQ(m.pic().ends_of_interrupt(), acknowledged + 1);

    // Write-only and undecoded ports read as the open bus.
    for (word port : {0x20, 0x21, 0x43, 0x60, 0x2F8, 0x3D4}) EXPECT_EQ(inportb(port), 0xFF) << std::hex << port;
}

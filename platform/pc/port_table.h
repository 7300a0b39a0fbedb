// The I/O ports of the machine: each device claims the ports it decodes,
// with what a read and a write of them do. A read of a port nobody decodes
// gives 0xFF (nothing drives the bus); a write of one goes nowhere.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/types.h"

namespace platform::pc {

class Port_table {
public:
    static constexpr byte open_bus = 0xFF;

    // Plain functions of the device that claimed the port, so that a
    // program polling a port in a tight loop pays one indirect call.
    // `t_ns` is the machine time of the access: the devices here derive
    // their state from time instead of being stepped.
    using Reader = byte (*)(void* device, word port, std::int64_t t_ns);
    using Writer = void (*)(void* device, word port, byte value, std::int64_t t_ns);

    Port_table();

    // `device` claims `port`; a null reader reads as the open bus and a
    // null writer ignores writes. Throws std::logic_error when another
    // device has the port already.
    void claim(word port, void* device, Reader reader, Writer writer);

    bool claimed(word port) const { return slot_of_[port] != unclaimed; }

    byte read(word port, std::int64_t t_ns) const {
        const std::uint8_t slot = slot_of_[port];
        if (slot == unclaimed) return open_bus;
        const Handlers& h = handlers_[slot];
        return h.reader(h.device, port, t_ns);
    }
    void write(word port, byte value, std::int64_t t_ns) const {
        const std::uint8_t slot = slot_of_[port];
        if (slot == unclaimed) return;
        const Handlers& h = handlers_[slot];
        h.writer(h.device, port, value, t_ns);
    }

private:
    struct Handlers {
        void* device;
        Reader reader;
        Writer writer;
    };
    // The slot of the ports nobody claimed: the open bus.
    static constexpr std::uint8_t unclaimed = 0;

    std::vector<std::uint8_t> slot_of_; // each port's slot in handlers_
    std::vector<Handlers> handlers_;
};

} // namespace platform::pc

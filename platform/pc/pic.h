// The 8259 interrupt controller, as far as the programs use it: the
// end-of-interrupt command a timer handler writes to port 20h. The machine
// delivers IRQ 0 whenever the interrupt flag allows; delivery waits for no
// acknowledgement, so the controller only counts them.
#pragma once

#include <cstdint>

#include "platform/pc/port_table.h"
#include "platform/pc/types.h"

namespace platform::pc {

class Pic8259 {
public:
    static constexpr word command_port = 0x20;
    static constexpr byte end_of_interrupt = 0x20; // non-specific EOI

    // Claims port 20h for writing.
    void attach_ports(Port_table& ports);

    std::uint64_t ends_of_interrupt() const { return ends_of_interrupt_; }

private:
    std::uint64_t ends_of_interrupt_ = 0;
};

} // namespace platform::pc

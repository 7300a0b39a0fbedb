// The PC speaker: port 61h gates channel 2 of the 8254 onto the speaker.
#pragma once

#include <functional>

#include "platform/pc/port_table.h"
#include "platform/pc/types.h"

namespace platform::pc {

class Pit8254;

class Speaker {
public:
    static constexpr word control_port = 0x61;
    static constexpr byte gate_bit = 0x01;                 // channel 2 counts
    static constexpr byte data_bit = 0x02;                 // speaker follows channel 2
    static constexpr byte tone_bits = gate_bit | data_bit; // both: channel 2 sounds

    // Claims port 61h; `written` runs after each write (the tone may change).
    void attach_ports(Port_table& ports, std::function<void()> written);

    byte port61() const { return port61_; }

    // The tone the speaker produces, in Hz, or 0 when it is silent.
    double tone_hz(const Pit8254& pit) const;

private:
    byte port61_ = 0x00;
    std::function<void()> written_;
};

} // namespace platform::pc

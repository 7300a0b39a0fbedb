// The PC speaker: port 61h gates channel 2 of the 8254 onto the speaker.
#pragma once

#include "platform/pc/types.h"

namespace platform {

class Pit8254;

class Speaker {
public:
    static constexpr word control_port = 0x61;
    static constexpr byte gate_bit = 0x01;   // channel 2 counts
    static constexpr byte data_bit = 0x02;   // speaker follows channel 2

    byte port61() const { return port61_; }
    void write_port61(byte value) { port61_ = value; }

    // The tone the speaker produces, in Hz, or 0 when it is silent.
    double tone_hz(const Pit8254& pit) const;

private:
    byte port61_ = 0x00;
};

} // namespace platform

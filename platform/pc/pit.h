// The 8254 programmable interval timer: channel 0 (the system timer, IRQ 0)
// and channel 2 (the speaker tone). Counter values are derived from the
// pulse count of the machine clock; nothing is stepped.
#pragma once

#include <cstdint>

#include "platform/pc/types.h"

namespace platform {

class Pit8254 {
public:
    static constexpr std::int64_t input_hz = 1'193'182;
    static constexpr word command_port = 0x43;
    static constexpr word channel0_port = 0x40;
    static constexpr word channel2_port = 0x42;

    // Pulse index at machine time t, and the first machine time of a pulse.
    static std::int64_t pulse_at(std::int64_t t_ns);
    static std::int64_t time_of_pulse(std::int64_t pulse);

    struct Channel {
        int mode = 3;                // operating mode 0..5 (6, 7 act as 2, 3)
        std::uint32_t count = 65536; // reload value, 1..65536 (0 written = 65536)
        std::int64_t load_pulse = 0; // pulse at which this count started
        int access = 3;              // 1 low byte, 2 high byte, 3 low then high
        bool write_high_next = false;
        bool read_high_next = false;
        byte pending_low = 0;
        bool latched = false;
        word latch_value = 0;
        bool latch_high_next = false;
    };

    Pit8254();

    // Port 40h..43h. Returns true from write_port when channel 0 or 2 got
    // a new count (so the machine can re-plan interrupts and the tone).
    bool write_port(word port, byte value, std::int64_t pulse);
    byte read_port(word port, std::int64_t pulse);

    // The value the counter of `ch` shows at `pulse`.
    word counter_value(int ch, std::int64_t pulse) const;

    // Number of channel-0 period ends in (load_pulse, pulse].
    std::int64_t channel0_periods(std::int64_t pulse) const;
    // Pulse of the first channel-0 period end after `pulse`.
    std::int64_t next_channel0_period_end(std::int64_t pulse) const;

    const Channel& channel(int ch) const { return channels_[ch]; }

private:
    void command(byte value, std::int64_t pulse);
    Channel channels_[3];
};

} // namespace platform

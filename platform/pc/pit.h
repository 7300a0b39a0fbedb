// The 8254 programmable interval timer: channel 0 (the system timer, IRQ 0)
// and channel 2 (the speaker tone). Counter values are derived from the
// pulse count of the machine clock; nothing is stepped.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/pc/port_table.h"
#include "platform/pc/types.h"

namespace platform::pc {

// The command byte of the 8254 (port 43h): channel in bits 7-6, access in
// bits 5-4 (0 latches the counter), mode in bits 3-1, BCD counting in bit 0.
namespace pit_command {
constexpr int read_back_channel = 3;
constexpr int access_latch = 0;
constexpr int access_low = 1;
constexpr int access_high = 2;
constexpr int access_low_then_high = 3;
constexpr int mode_square_wave = 3;
constexpr byte make(int channel, int access, int mode) {
    return static_cast<byte>(channel << 6 | access << 4 | mode << 1);
}
constexpr int channel(byte command) { return command >> 6; }
constexpr int access(byte command) { return (command >> 4) & 3; }
constexpr int mode(byte command) { return (command >> 1) & 7; }
} // namespace pit_command

class Pit8254 {
public:
    static constexpr std::int64_t input_hz = 1'193'182;
    static constexpr word command_port = 0x43;
    static constexpr word channel0_port = 0x40;
    static constexpr word channel2_port = 0x42;

    // Channel 2 as the speaker's tone generator: a square wave whose count
    // comes low byte first.
    static constexpr byte speaker_tone_command =
        pit_command::make(2, pit_command::access_low_then_high, pit_command::mode_square_wave);

    // Pulse index at machine time t, and the first machine time of a pulse.
    static std::int64_t pulse_at(std::int64_t t_ns);
    static std::int64_t time_of_pulse(std::int64_t pulse);

    struct Channel {
        int mode = pit_command::mode_square_wave;       // operating mode 0..5 (6, 7 act as 2, 3)
        std::uint32_t count = 65536;                    // reload value, 1..65536 (0 written = 65536)
        std::int64_t load_pulse = 0;                    // pulse at which this count started
        int access = pit_command::access_low_then_high; // pit_command::access_low, _high or this
        bool write_high_next = false;
        bool read_high_next = false;
        byte pending_low = 0;
        bool latched = false;
        word latch_value = 0;
        bool latch_high_next = false;
    };

    // What the rest of the machine hears of writes to the ports.
    struct Port_events {
        // Channel 0 or 2 got a new count.
        std::function<void(int channel, std::int64_t t_ns)> count_loaded;
        // Channel 2 got a command or a count byte: the speaker tone may change.
        std::function<void()> channel2_written;
    };

    Pit8254();

    // Claims the counter ports 40h..42h and the write-only command port 43h.
    void attach_ports(Port_table& ports, Port_events events);

    // The value the counter of `ch` shows at `pulse`.
    word counter_value(int ch, std::int64_t pulse) const;

    // Number of channel-0 period ends in (load_pulse, pulse].
    std::int64_t channel0_periods(std::int64_t pulse) const;
    // Number of channel-0 period ends up to `pulse` since power-on, those of
    // earlier counts included: the IRQ 0 requests raised so far.
    std::uint64_t channel0_period_ends(std::int64_t pulse) const {
        return earlier_channel0_periods_ + static_cast<std::uint64_t>(channel0_periods(pulse));
    }
    // Pulse of the first channel-0 period end after `pulse`.
    std::int64_t next_channel0_period_end(std::int64_t pulse) const;

    const Channel& channel(int ch) const { return channels_[ch]; }

private:
    // write_port takes 40h..43h and returns true when channel 0 or 2 got a
    // new count; read_port takes 40h..42h.
    bool write_port(word port, byte value, std::int64_t pulse);
    byte read_port(word port, std::int64_t pulse);
    void port_written(word port, byte value, std::int64_t t_ns);
    void command(byte value, std::int64_t pulse);
    Channel channels_[3];
    std::uint64_t earlier_channel0_periods_ = 0; // periods of channel 0's earlier counts
    Port_events events_;
};

} // namespace platform::pc

#include "platform/pc/pit.h"

#include <utility>

namespace platform::pc {

namespace {
namespace cmd = pit_command;
constexpr std::int64_t ns_per_s = 1'000'000'000;
} // namespace

std::int64_t Pit8254::pulse_at(std::int64_t t_ns) {
    if (t_ns <= 0) return 0;
    // Split to keep the product within 64 bits for any run length.
    const std::int64_t s = t_ns / ns_per_s;
    const std::int64_t rem = t_ns % ns_per_s;
    return s * input_hz + rem * input_hz / ns_per_s;
}

std::int64_t Pit8254::time_of_pulse(std::int64_t pulse) {
    if (pulse <= 0) return 0;
    const std::int64_t s = pulse / input_hz;
    const std::int64_t rem = pulse % input_hz;
    return s * ns_per_s + (rem * ns_per_s + input_hz - 1) / input_hz;
}

Pit8254::Pit8254() {
    // The BIOS leaves channel 0 in mode 3 with count 65536 and channel 2 in
    // mode 3 as well; both counting from power-on.
    channels_[0].mode = cmd::mode_square_wave;
    channels_[2].mode = cmd::mode_square_wave;
    channels_[2].count = 1331; // about 896 Hz, the BIOS beep, until set
}

void Pit8254::attach_ports(Port_table& ports, Port_events events) {
    events_ = std::move(events);
    const Port_table::Reader read = [](void* pit, word port, std::int64_t t_ns) {
        return static_cast<Pit8254*>(pit)->read_port(port, pulse_at(t_ns));
    };
    const Port_table::Writer write = [](void* pit, word port, byte value, std::int64_t t_ns) {
        static_cast<Pit8254*>(pit)->port_written(port, value, t_ns);
    };
    for (word port = channel0_port; port <= channel2_port; ++port) ports.claim(port, this, read, write);
    ports.claim(command_port, this, nullptr, write);
}

void Pit8254::port_written(word port, byte value, std::int64_t t_ns) {
    if (write_port(port, value, pulse_at(t_ns)) && events_.count_loaded)
        events_.count_loaded(port - channel0_port, t_ns);
    // Only channel 2 feeds the speaker; a latch or a channel-0 command
    // (the frame timer's, thousands a second) cannot change the tone.
    const bool channel2 = port == channel2_port || (port == command_port && cmd::channel(value) == 2);
    if (channel2 && events_.channel2_written) events_.channel2_written();
}

void Pit8254::command(byte value, std::int64_t pulse) {
    const int ch = cmd::channel(value);
    if (ch == cmd::read_back_channel) return; // read-back command: not used by the programs
    Channel& c = channels_[ch];
    const int access = cmd::access(value);
    if (access == cmd::access_latch) {
        if (!c.latched) {
            c.latched = true;
            c.latch_value = counter_value(ch, pulse);
            c.latch_high_next = false;
        }
        return;
    }
    int mode = cmd::mode(value);
    if (mode >= 6) mode -= 4;
    c.mode = mode;
    c.access = access;
    c.write_high_next = false;
    c.read_high_next = false;
    c.latched = false;
}

bool Pit8254::write_port(word port, byte value, std::int64_t pulse) {
    if (port == command_port) {
        command(value, pulse);
        return false;
    }
    const int ch = port - channel0_port;
    Channel& c = channels_[ch];
    std::uint32_t count = 0;
    switch (c.access) {
    case cmd::access_low: count = value; break;
    case cmd::access_high: count = static_cast<std::uint32_t>(value) << 8; break;
    default:
        if (!c.write_high_next) {
            c.pending_low = value;
            c.write_high_next = true;
            return false;
        }
        c.write_high_next = false;
        count = static_cast<std::uint32_t>(c.pending_low) | (static_cast<std::uint32_t>(value) << 8);
        break;
    }
    if (ch == 0) earlier_channel0_periods_ += static_cast<std::uint64_t>(channel0_periods(pulse));
    c.count = count == 0 ? 65536 : count;
    c.load_pulse = pulse;
    return ch == 0 || ch == 2;
}

byte Pit8254::read_port(word port, std::int64_t pulse) {
    const int ch = port - channel0_port;
    Channel& c = channels_[ch];
    word value = 0;
    bool high = false;
    if (c.latched) {
        value = c.latch_value;
        high = c.access == cmd::access_high || (c.access == cmd::access_low_then_high && c.latch_high_next);
        if (c.access != cmd::access_low_then_high || high)
            c.latched = false;
        else
            c.latch_high_next = true;
    } else {
        value = counter_value(ch, pulse);
        if (c.access == cmd::access_low_then_high) {
            high = c.read_high_next;
            c.read_high_next = !c.read_high_next;
        } else {
            high = c.access == cmd::access_high;
        }
    }
    return static_cast<byte>(high ? value >> 8 : value & 0xFF);
}

word Pit8254::counter_value(int ch, std::int64_t pulse) const {
    const Channel& c = channels_[ch];
    const std::int64_t n = c.count;
    const std::int64_t elapsed = pulse > c.load_pulse ? pulse - c.load_pulse : 0;
    if (c.mode == cmd::mode_square_wave) {
        // Square wave: the count falls by 2 per pulse from the even value
        // N (N-1 for an odd N) and reloads at each half period. An odd N's
        // first half lasts one pulse longer, (N+1)/2 pulses, the last of
        // them showing 0; the period stays N pulses.
        const std::int64_t e = elapsed % n;
        const std::int64_t first_half = (n + 1) / 2;
        const std::int64_t into_half = e < first_half ? e : e - first_half;
        return static_cast<word>((n & ~std::int64_t{1}) - 2 * into_half);
    }
    // Rate generator (and the other modes, which no program here uses):
    // N, N-1, ..., 1, then N again.
    return static_cast<word>(n - elapsed % n);
}

std::int64_t Pit8254::channel0_periods(std::int64_t pulse) const {
    const Channel& c = channels_[0];
    if (pulse <= c.load_pulse) return 0;
    return (pulse - c.load_pulse) / c.count;
}

std::int64_t Pit8254::next_channel0_period_end(std::int64_t pulse) const {
    const Channel& c = channels_[0];
    return c.load_pulse + (channel0_periods(pulse) + 1) * c.count;
}

} // namespace platform::pc

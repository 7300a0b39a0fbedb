#include "platform/pc/pit.h"

namespace platform {

namespace {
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
    channels_[0].mode = 3;
    channels_[2].mode = 3;
    channels_[2].count = 1331; // about 896 Hz, the BIOS beep, until set
}

void Pit8254::command(byte value, std::int64_t pulse) {
    const int ch = value >> 6;
    if (ch == 3) return; // read-back command: not used by the programs
    Channel& c = channels_[ch];
    const int access = (value >> 4) & 3;
    if (access == 0) { // counter latch
        if (!c.latched) {
            c.latched = true;
            c.latch_value = counter_value(ch, pulse);
            c.latch_high_next = false;
        }
        return;
    }
    int mode = (value >> 1) & 7;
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
    if (ch < 0 || ch > 2) return false;
    Channel& c = channels_[ch];
    std::uint32_t count = 0;
    switch (c.access) {
    case 1:
        count = value;
        break;
    case 2:
        count = static_cast<std::uint32_t>(value) << 8;
        break;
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
    c.count = count == 0 ? 65536 : count;
    c.load_pulse = pulse;
    return ch == 0 || ch == 2;
}

byte Pit8254::read_port(word port, std::int64_t pulse) {
    const int ch = port - channel0_port;
    if (ch < 0 || ch > 2) return 0xFF;
    Channel& c = channels_[ch];
    word value = 0;
    bool high = false;
    if (c.latched) {
        value = c.latch_value;
        high = c.latch_high_next;
        if (c.access != 3 || high) c.latched = false;
        else c.latch_high_next = true;
    } else {
        value = counter_value(ch, pulse);
        if (c.access == 3) {
            high = c.read_high_next;
            c.read_high_next = !c.read_high_next;
        } else {
            high = c.access == 2;
        }
    }
    if (c.access == 2) high = true;
    if (c.access == 1) high = false;
    return static_cast<byte>(high ? value >> 8 : value & 0xFF);
}

word Pit8254::counter_value(int ch, std::int64_t pulse) const {
    const Channel& c = channels_[ch];
    const std::int64_t n = c.count;
    const std::int64_t elapsed = pulse > c.load_pulse ? pulse - c.load_pulse : 0;
    if (c.mode == 3) {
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

} // namespace platform

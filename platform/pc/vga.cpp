#include "platform/pc/vga.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
constexpr std::int64_t ns_per_s = 1'000'000'000;
constexpr std::int64_t lines_per_frame = 449;
constexpr std::int64_t retrace_lines = 2;
} // namespace

// Rounded up: the first nanosecond that frame_at counts as part of `frame`.
std::int64_t Vga::frame_start_ns(std::int64_t frame) { return (frame * ns_per_s + refresh_hz - 1) / refresh_hz; }

std::int64_t Vga::frame_at(std::int64_t t_ns) { return t_ns < 0 ? 0 : t_ns * refresh_hz / ns_per_s; }

bool Vga::in_retrace(std::int64_t t_ns) {
    const std::int64_t frame = frame_at(t_ns);
    const std::int64_t start = frame_start_ns(frame);
    const std::int64_t length = frame_start_ns(frame + 1) - start;
    return (t_ns - start) * lines_per_frame < length * retrace_lines;
}

Vga::Vga() {
    std::copy(default_palette.begin(), default_palette.end(), dac_.begin());
    clear_text();
}

void Vga::clear_text() {
    for (std::size_t i = 0; i < text_.size(); i += 2) {
        text_[i] = ' ';
        text_[i + 1] = 0x07;
    }
}

bool Vga::set_mode(byte mode) {
    const bool keep_memory = (mode & 0x80) != 0;
    const byte number = mode & 0x7F;
    if (number != static_cast<byte>(Video_mode::text80x25) && number != static_cast<byte>(Video_mode::graphics320x200))
        return false;
    mode_ = number;
    if (!keep_memory) {
        vram_.fill(0);
        clear_text();
    }
    if (number == static_cast<byte>(Video_mode::graphics320x200))
        std::copy(default_palette.begin(), default_palette.end(), dac_.begin());
    write_index_ = read_index_ = 0;
    touch();
    return true;
}

void Vga::write_port(word port, byte value) {
    switch (port) {
    case dac_read_index_port:
        read_index_ = value * 3;
        break;
    case dac_write_index_port:
        write_index_ = value * 3;
        break;
    case dac_data_port:
        dac_[static_cast<std::size_t>(write_index_)] = value & 0x3F;
        write_index_ = (write_index_ + 1) % 768;
        touch();
        break;
    default:
        break;
    }
}

byte Vga::read_port(word port, std::int64_t t_ns) {
    switch (port) {
    case input_status_port:
        // Bit 0 (display disabled) is also set while the retrace lasts.
        return in_retrace(t_ns) ? static_cast<byte>(retrace_bit | 0x01) : 0;
    case dac_data_port: {
        const byte v = dac_[static_cast<std::size_t>(read_index_)];
        read_index_ = (read_index_ + 1) % 768;
        return v;
    }
    case dac_write_index_port:
        return static_cast<byte>(write_index_ / 3);
    default:
        return 0xFF;
    }
}

void Vga::write_vram(word offset, const byte* src, word count) {
    const std::size_t first = std::min<std::size_t>(count, vram_bytes - offset);
    std::memcpy(vram_.data() + offset, src, first);
    if (first < count) std::memcpy(vram_.data(), src + first, count - first);
    touch();
}

void Vga::write_vram_byte(word offset, byte value) {
    vram_[offset] = value;
    touch();
}

void Vga::write_dac(int first, int count, const byte* rgb) {
    for (int i = 0; i < count * 3; ++i)
        dac_[static_cast<std::size_t>((first * 3 + i) % 768)] = rgb[i] & 0x3F;
    touch();
}

void Vga::read_dac(int first, int count, byte* rgb) const {
    for (int i = 0; i < count * 3; ++i) rgb[i] = dac_[static_cast<std::size_t>((first * 3 + i) % 768)];
}

} // namespace platform

/*
 * Holds the display's state (video memory, text cells and the 768 DAC components) and answers the
 * ports through which programs reach it. The methods that change this state call touch(), so a
 * reader can compare generation() to learn whether the display must be drawn again. The retrace is
 * not stored but worked out from the machine time passed with a port read. DAC port traffic runs
 * through two separate indices, one for writing and one for reading, and set_mode() resets both.
 */
#include "platform/pc/vga.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::pc {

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
    // Multiplying both sides instead of dividing loses nothing to rounding. Frame 0 lasts 14285715
    // ns, so its retrace holds through t_ns 63633 and is over at 63634.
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
    // 93h is thus mode 13h with memory kept. An unsupported number returns before anything
    // changes.
    const bool keep_memory = (mode & keep_memory_bit) != 0;
    const byte number = static_cast<byte>(mode & ~keep_memory_bit);
    if (number != static_cast<byte>(Video_mode::text80x25) && number != static_cast<byte>(Video_mode::graphics320x200))
        return false;
    mode_ = number;
    if (!keep_memory) {
        vram_.fill(0);
        clear_text();
    }
    // Entering text mode leaves the DAC as it was.
    if (number == static_cast<byte>(Video_mode::graphics320x200))
        std::copy(default_palette.begin(), default_palette.end(), dac_.begin());
    write_index_ = read_index_ = 0;
    touch();
    return true;
}

void Vga::attach_ports(Port_table& ports, std::function<void()> dac_data_written) {
    dac_data_written_ = std::move(dac_data_written);
    // The DAC state register behind a read of 3C7h is not modelled: the
    // port reads as the open bus.
    ports.claim(dac_read_index_port, this, nullptr,
                [](void* vga, word, byte value, std::int64_t) { static_cast<Vga*>(vga)->read_index_ = value * 3; });
    // An index counts components, three to a register: writing 10 here sets it to 30, and after
    // three data writes a read gives 11.
    ports.claim(
        dac_write_index_port, this,
        [](void* vga, word, std::int64_t) { return static_cast<byte>(static_cast<Vga*>(vga)->write_index_ / 3); },
        [](void* vga, word, byte value, std::int64_t) { static_cast<Vga*>(vga)->write_index_ = value * 3; });
    ports.claim(
        dac_data_port, this, [](void* vga, word, std::int64_t) { return static_cast<Vga*>(vga)->read_dac_data(); },
        [](void* vga, word, byte value, std::int64_t) { static_cast<Vga*>(vga)->write_dac_data(value); });
    ports.claim(
        input_status_port, this, [](void*, word, std::int64_t t_ns) { return input_status(t_ns); }, nullptr);
}

void Vga::write_dac_data(byte value) {
    dac_[static_cast<std::size_t>(write_index_)] = value & 0x3F;
    write_index_ = (write_index_ + 1) % 768;
    touch();
    // Called last, so the callback finds the new component already stored.
    if (dac_data_written_) dac_data_written_();
}

byte Vga::read_dac_data() {
    const byte v = dac_[static_cast<std::size_t>(read_index_)];
    read_index_ = (read_index_ + 1) % 768;
    return v;
}

// The display is also disabled (bit 0) while the retrace lasts.
byte Vga::input_status(std::int64_t t_ns) {
    return in_retrace(t_ns) ? static_cast<byte>(retrace_bit | display_disabled_bit) : 0;
}

void Vga::write_vram_byte(word offset, byte value) {
    vram_[offset] = value;
    touch();
}

// Wraps past the last register: first 255 with count 2 fills registers 255 and 0. The port indices
// stay put and the callback does not run.
void Vga::write_dac(int first, int count, const byte* rgb) {
    for (int i = 0; i < count * 3; ++i) dac_[static_cast<std::size_t>((first * 3 + i) % 768)] = rgb[i] & 0x3F;
    touch();
}

void Vga::read_dac(int first, int count, byte* rgb) const {
    for (int i = 0; i < count * 3; ++i) rgb[i] = dac_[static_cast<std::size_t>((first * 3 + i) % 768)];
}

} // namespace platform::pc

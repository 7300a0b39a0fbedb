// The VGA: video memory, text memory, the DAC and its ports, and the
// vertical retrace of a 70 Hz display, as far as the programs use them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/pc/port_table.h"
#include "platform/pc/types.h"

namespace platform::pc {

enum class Video_mode : byte { text80x25 = 0x03, graphics320x200 = 0x13 };

class Vga {
public:
    static constexpr int text_columns = 80;
    static constexpr int text_rows = 25;
    static constexpr std::size_t vram_bytes = 65536;
    static constexpr std::size_t text_bytes = text_columns * text_rows * 2;
    static constexpr word dac_read_index_port = 0x3C7;
    static constexpr word dac_write_index_port = 0x3C8;
    static constexpr word dac_data_port = 0x3C9;
    static constexpr word input_status_port = 0x3DA;
    static constexpr byte retrace_bit = 0x08; // of the input status
    static constexpr byte display_disabled_bit = 0x01;

    // Display timing: 70 frames per second of machine time; the vertical
    // retrace takes 2 of the 449 lines of a frame, at its start.
    static constexpr std::int64_t refresh_hz = 70;
    static std::int64_t frame_start_ns(std::int64_t frame);
    static std::int64_t frame_at(std::int64_t t_ns);
    static bool in_retrace(std::int64_t t_ns);

    static const std::array<byte, 768> default_palette;

    Vga();

    // Bit 7 of a mode number asks the BIOS to keep video memory.
    static constexpr byte keep_memory_bit = 0x80;

    // Sets a mode as the BIOS does: clears the display (unless bit 7 of
    // `mode` asks to keep memory) and, for mode 13h, loads the default
    // palette. Returns false for a mode this VGA does not provide.
    bool set_mode(byte mode);
    byte mode() const { return mode_; }

    // Claims the DAC ports 3C7h..3C9h and the input status port 3DAh;
    // `dac_data_written` runs after each write of a DAC component.
    void attach_ports(Port_table& ports, std::function<void()> dac_data_written);

    // Inline: a frame's copy is a call of this per row.
    void write_vram(word offset, const byte* src, word count) {
        const std::size_t first = std::min<std::size_t>(count, vram_bytes - offset);
        std::memcpy(vram_.data() + offset, src, first);
        if (first < count) std::memcpy(vram_.data(), src + first, count - first);
        touch();
    }
    // `rows` rows of `count` bytes `stride` apart from `buffer`, each at
    // the same offset in video memory as in `buffer`; none may run past
    // the end of video memory.
    void write_vram_rows(word first, const byte* buffer, word count, word rows, word stride) {
        for (std::size_t row = 0, at = first; row < rows; ++row, at += stride)
            std::memcpy(vram_.data() + at, buffer + at, count);
        touch();
    }
    byte read_vram(word offset) const { return vram_[offset]; }
    void write_vram_byte(word offset, byte value);

    void write_dac(int first, int count, const byte* rgb);
    void read_dac(int first, int count, byte* rgb) const;

    const std::array<byte, vram_bytes>& vram() const { return vram_; }
    const std::array<byte, text_bytes>& text() const { return text_; }
    std::array<byte, text_bytes>& text_cells() {
        touch();
        return text_;
    }
    const std::array<byte, 768>& dac() const { return dac_; }

    // Grows by one with every change of what the display would show.
    std::uint64_t generation() const { return generation_; }
    void touch() { ++generation_; }

private:
    void write_dac_data(byte value);
    byte read_dac_data();
    static byte input_status(std::int64_t t_ns);
    void clear_text();

    byte mode_ = 0x03;
    // On a cache line of its own, so copies into it run at the same speed
    // wherever the Vga sits in the machine.
    alignas(64) std::array<byte, vram_bytes> vram_{};
    std::array<byte, text_bytes> text_{};
    std::array<byte, 768> dac_{};
    int write_index_ = 0; // register * 3 + component
    int read_index_ = 0;
    std::uint64_t generation_ = 1;
    std::function<void()> dac_data_written_;
};

} // namespace platform::pc

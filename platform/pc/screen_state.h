// What the display shows at one presentation: the state a host shows and
// a recorder records. The machine makes it; how it looks is the picture
// layer's business.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/types.h"
#include "platform/pc/vga.h"

namespace platform::pc {

// What the display shows at one presentation.
struct Screen_state {
    byte mode = 0x03;
    std::array<byte, Vga::vram_bytes> vram{};
    std::array<byte, Vga::text_bytes> text{};
    std::array<byte, 768> dac{};
    int cursor_column = 0; // 0-based screen position of the text cursor
    int cursor_row = 0;
    std::int64_t t_ns = 0;     // when it was presented
    std::int64_t drawn_ns = 0; // when its first change since the last state was made
    std::uint64_t number = 0;  // 1 for the first state presented
};

} // namespace platform::pc

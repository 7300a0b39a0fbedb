// The 640x400 picture that files show (GIF frames, PNG screenshots, the
// lossless video): mode 13h with each pixel doubled both ways, text mode
// in 8x16 cells. Pixels are palette indices: video memory bytes in
// graphics mode, the 16 text colours (the first 16 entries of the VGA's
// default palette) in text mode.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/picture/console_font.h"
#include "platform/picture/rect.h"
#include "platform/pc/screen_state.h"

namespace platform::picture {

constexpr int composed_width = 640;
constexpr int composed_height = 400;

// The whole picture.
constexpr Rect composed_whole{0, 0, composed_width, composed_height};

// The indices of `rect` of the picture, row by row into `out` (resized).
// `cells` is video memory (64000 bytes used) when `graphics`, else the
// 4000 bytes of text cells; text needs `font`.
void compose_indices(bool graphics, const byte* cells, const Console_font& font, const Rect& rect,
                     std::vector<byte>& out);

// The colours of the indices: the DAC's in graphics mode, the 16 text
// colours (repeated) in text mode. 0x00RRGGBB.
std::array<std::uint32_t, 256> composed_palette(bool graphics, const std::array<byte, 768>& dac);

// The whole picture of `state` as 0x00RRGGBB pixels, row by row.
void compose_rgb(const pc::Screen_state& state, const Console_font& font, std::vector<std::uint32_t>& out);

} // namespace platform::picture

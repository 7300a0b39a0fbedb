// One frame of a screen recording as a GIF image: what the screen shows,
// the part of the 640x400 picture that differs from the frame before it,
// and that part LZW-encoded by giflib.
//
// Pixel values are palette indices: a graphics frame's are the bytes of
// video memory, each shown as 2x2 pixels; a text frame's are the 16 text
// colours, which are the first 16 entries of the VGA's default palette.
// Frames whose palette is that default one use the file's global colour
// table; others carry their own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/picture/composed_picture.h"
#include "platform/picture/console_font.h"
#include "platform/picture/rect.h"
#include "platform/pc/screen_state.h"
#include "platform/record/recorded_screen.h"

struct GifFileType;

namespace platform::record {

constexpr int gif_width = picture::composed_width;
constexpr int gif_height = picture::composed_height;

// The smallest rectangle of the picture that changes from `base` (shown
// before, or null for nothing) to `screen`, aligned to whole source pixels
// or text cells. The whole picture when the mode or the palette differ; a
// single pixel when nothing differs.
picture::Rect changed_rect(const Recorded_screen* base, const Recorded_screen& screen);

// The 256 colours of the global colour table: the default palette, widened.
const std::array<std::uint32_t, 256>& gif_global_colors();

// Puts the logical screen descriptor: 640x400 with the global colour table.
// Returns giflib's GIF_OK or GIF_ERROR.
int put_gif_screen_descriptor(GifFileType* gif);

// The bytes of a GIF image block (image descriptor, local colour table if
// needed, LZW data) showing `rect` of `screen`. Text mode needs `font`.
std::vector<byte> encode_gif_image(const Recorded_screen& screen, const picture::Rect& rect,
                                   const picture::Console_font& font);

// An image block of one pixel of index 0 at the top left. Shown with index
// 0 transparent it leaves the picture as it is: it lets a frame last
// longer than the 655.35 s one delay can hold.
std::vector<byte> encode_gif_blank_image();

} // namespace platform::record

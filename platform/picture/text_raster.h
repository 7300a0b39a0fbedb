// Text mode as pixels: the one place where a row of text cells becomes
// glyph pixels. Each pixel is the text colour index (0..15) of its cell's
// foreground or background, so that callers map it to RGB or keep it as a
// palette index.
#pragma once

#include "platform/picture/console_font.h"
#include "platform/pc/types.h"

namespace platform::picture {

// Width of a text cell: 9 as the VGA shows text (720x400), or 8 (640x400).
enum class Cell_width { nine = 9, eight = 8 };

// Scan line `y` (0..399) of the 80x25 text cells `text` (character and
// attribute bytes), columns [first_x, end_x) in pixels. Attribute bit 7 is
// background intensity. With a cursor at (cursor_column, cursor_row), its
// cell shows an underline on scan lines 14 and 15; pass -1 for none.
void raster_text_line(const byte* text, const Console_font& font, Cell_width cell_width, int y, int first_x, int end_x,
                      int cursor_column, int cursor_row, byte* out);

} // namespace platform::picture

/*
 * Turns one scan line of text cells into colour indices by walking the cells it crosses: each is
 * looked up once, then its pixels are written until the cell or the requested span ends. `out`
 * receives end_x - first_x bytes.
 */
#include "platform/picture/text_raster.h"

#include "platform/pc/vga.h"

namespace platform::picture {

namespace {

constexpr int cursor_first_line = 14;

} // namespace

void raster_text_line(const byte* text, const Console_font& font, Cell_width cell_width, int y, int first_x, int end_x,
                      int cursor_column, int cursor_row, byte* out) {
    const int width = static_cast<int>(cell_width);
    const int row = y / Console_font::glyph_height;
    const int glyph_y = y % Console_font::glyph_height;
    // A cursor row of -1 matches no row, so no underline is drawn.
    const bool underline_row = row == cursor_row && glyph_y >= cursor_first_line;
    for (int x = first_x; x < end_x;) {
        const int column = x / width;
        const byte code = text[2 * (row * pc::Vga::text_columns + column)];
        const byte attribute = text[2 * (row * pc::Vga::text_columns + column) + 1];
        const byte fg = attribute & 0x0F;
        const byte bg = attribute >> 4;
        const byte bits = font.row(code, glyph_y);
        const bool underline = underline_row && column == cursor_column;
        // Line-drawing characters carry their last column into the ninth.
        const bool ninth_ink = code >= 0xC0 && code <= 0xDF && (bits & 0x01) != 0;
        const int cell_end = (column + 1) * width;
        for (; x < end_x && x < cell_end; ++x) {
            // With 9-pixel cells, x = 20 lies in column 2 at gx 2 and tests bit 0x20; gx 8 has no
            // font bit and takes ninth_ink.
            const int gx = x - column * width;
            const bool ink = gx < 8 ? (bits & (0x80 >> gx)) != 0 : ninth_ink;
            *out++ = (underline || ink) ? fg : bg;
        }
    }
}

} // namespace platform::picture

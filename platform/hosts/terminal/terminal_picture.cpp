#include "platform/hosts/terminal/terminal_picture.h"

#include <algorithm>

#include "platform/picture/cp437.h"
#include "platform/picture/render.h"

namespace platform::hosts {

namespace {

void compose_text(const pc::Screen_state& state, Color_depth depth, Cell_grid& grid) {
    Term_color colors[16];
    for (int i = 0; i < 16; ++i) colors[i] = quantize(picture::text_colors()[static_cast<std::size_t>(i)], depth);
    const int columns = std::min(grid.columns(), pc::Vga::text_columns);
    const int rows = std::min(grid.rows(), pc::Vga::text_rows);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * pc::Vga::text_columns + x) * 2;
            const byte code = state.text[i];
            const byte attribute = state.text[i + 1];
            grid.at(x, y) = make_cell(picture::cp437_to_unicode(code), colors[attribute & 15], colors[attribute >> 4]);
        }
    }
    if (state.cursor_column >= 0 && state.cursor_column < columns && state.cursor_row >= 0 && state.cursor_row < rows)
        grid.cursor = Cell_position{state.cursor_column, state.cursor_row};
}

void compose_graphics(const pc::Screen_state& state, Color_depth depth, Cell_grid& grid) {
    Term_color colors[256];
    int luma[256];
    for (int i = 0; i < 256; ++i) {
        const picture::Rgb c = picture::dac_rgb(state.dac, static_cast<byte>(i));
        colors[i] = quantize(c, depth);
        luma[i] = 299 * static_cast<int>((c >> 16) & 0xFF) + 587 * static_cast<int>((c >> 8) & 0xFF) +
                  114 * static_cast<int>(c & 0xFF);
    }
    const Graphics_layout layout = graphics_layout(grid.columns(), grid.rows());
    const bool full = layout.columns == picture::graphics_width && layout.pixel_rows == picture::graphics_height;
    // A reduced picture shows the brightest pixel of each block, so that
    // single-pixel dots on black survive the reduction.
    // The half cell under a picture of an odd number of rows is black, as
    // the screen around mode 13h: a half block in the terminal's default
    // colours would show its foreground there.
    const Term_color black = quantize(0x000000, depth);
    auto pixel = [&](int px, int py) -> Term_color {
        if (py >= layout.pixel_rows) return black;
        if (full) return colors[state.vram[static_cast<std::size_t>(py * picture::graphics_width + px)]];
        const int x0 = px * picture::graphics_width / layout.columns;
        const int x1 = std::max(x0 + 1, (px + 1) * picture::graphics_width / layout.columns);
        const int y0 = py * picture::graphics_height / layout.pixel_rows;
        const int y1 = std::max(y0 + 1, (py + 1) * picture::graphics_height / layout.pixel_rows);
        byte best = state.vram[static_cast<std::size_t>(y0 * picture::graphics_width + x0)];
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const byte v = state.vram[static_cast<std::size_t>(y * picture::graphics_width + x)];
                if (luma[v] > luma[best]) best = v;
            }
        }
        return colors[best];
    };
    const int columns = std::min(grid.columns(), layout.columns);
    const int rows = std::min(grid.rows(), layout.rows());
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            grid.at(x, y) = make_cell(upper_half_block, pixel(x, 2 * y), pixel(x, 2 * y + 1));
}

} // namespace

Term_cell make_cell(char32_t glyph, Term_color fg, Term_color bg) {
    if (glyph == U'\u00A0') glyph = U' ';
    if (glyph == full_block && fg != default_color) {
        glyph = U' ';
        bg = fg;
    }
    if (glyph == lower_half_block) {
        glyph = upper_half_block;
        std::swap(fg, bg);
    }
    if (glyph == upper_half_block && fg == bg) glyph = U' ';
    if (glyph == U' ') fg = default_color;
    return Term_cell{glyph, fg, bg};
}

Graphics_layout graphics_layout(int terminal_columns, int terminal_rows) {
    // 320 columns by 100 rows; a smaller terminal gets the largest picture
    // of that shape that fits.
    const int columns = std::max(
        1, std::min({picture::graphics_width, terminal_columns, terminal_rows * picture::graphics_width / 100}));
    return Graphics_layout{columns, std::max(1, columns * picture::graphics_height / picture::graphics_width)};
}

void compose_picture(const pc::Screen_state& state, Color_depth depth, Cell_grid& grid) {
    grid.fill(Term_cell{});
    grid.cursor.reset();
    if (picture::is_graphics(state))
        compose_graphics(state, depth, grid);
    else
        compose_text(state, depth, grid);
}

void compose_message(std::string_view text, Cell_grid& grid) {
    grid.fill(Term_cell{});
    grid.cursor.reset();
    const int columns = grid.columns();
    int row = 0;
    while (!text.empty() && row < grid.rows() && columns > 0) {
        std::size_t length = std::min(text.size(), static_cast<std::size_t>(columns));
        if (length < text.size()) {
            const std::size_t space = text.rfind(' ', length);
            if (space != std::string_view::npos && space > 0) length = space;
        }
        for (std::size_t i = 0; i < length; ++i)
            grid.at(static_cast<int>(i), row) = make_cell(static_cast<char32_t>(text[i]), default_color, default_color);
        text.remove_prefix(length);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        ++row;
    }
}

} // namespace platform::hosts

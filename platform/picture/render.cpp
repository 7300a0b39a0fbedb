#include "platform/picture/render.h"

namespace platform {

namespace {

constexpr Rgb rgb(byte r, byte g, byte b) { return (Rgb{r} << 16) | (Rgb{g} << 8) | Rgb{b}; }

// The VGA's text colours are DAC values 0, 42 and 63 (21 for dark yellow's
// green and the bright colours' low components).
constexpr Rgb text_rgb(byte r6, byte g6, byte b6) { return rgb(widen_dac(r6), widen_dac(g6), widen_dac(b6)); }

constexpr std::array<Rgb, 16> vga_text_colors = {
    text_rgb(0, 0, 0),    text_rgb(0, 0, 42),   text_rgb(0, 42, 0),   text_rgb(0, 42, 42),
    text_rgb(42, 0, 0),   text_rgb(42, 0, 42),  text_rgb(42, 21, 0),  text_rgb(42, 42, 42),
    text_rgb(21, 21, 21), text_rgb(21, 21, 63), text_rgb(21, 63, 21), text_rgb(21, 63, 63),
    text_rgb(63, 21, 21), text_rgb(63, 21, 63), text_rgb(63, 63, 21), text_rgb(63, 63, 63),
};

void render_graphics(const Screen_state& state, Rgb_image& out) {
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = dac_rgb(state.dac, static_cast<byte>(i));
    for (std::size_t i = 0; i < static_cast<std::size_t>(graphics_width * graphics_height); ++i)
        out.pixels[i] = palette[state.vram[i]];
}

void render_text(const Screen_state& state, const Console_font& font, const Render_options& options, Rgb_image& out) {
    const bool cursor = options.cursor;
    std::vector<byte> line(static_cast<std::size_t>(out.width));
    for (int y = 0; y < out.height; ++y) {
        raster_text_line(state.text.data(), font, options.cell_width, y, 0, out.width, cursor ? state.cursor_column : -1,
                         cursor ? state.cursor_row : -1, line.data());
        Rgb* row = &out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width)];
        for (int x = 0; x < out.width; ++x) row[x] = vga_text_colors[line[static_cast<std::size_t>(x)]];
    }
}

} // namespace

Rgb dac_rgb(const std::array<byte, 768>& dac, byte index) {
    const std::size_t i = static_cast<std::size_t>(index) * 3;
    return rgb(widen_dac(dac[i]), widen_dac(dac[i + 1]), widen_dac(dac[i + 2]));
}

const std::array<Rgb, 16>& text_colors() { return vga_text_colors; }

bool is_graphics(const Screen_state& state) { return state.mode == static_cast<byte>(Video_mode::graphics320x200); }

int picture_width(const Screen_state& state, const Render_options& options) {
    return is_graphics(state) ? graphics_width : Vga::text_columns * static_cast<int>(options.cell_width);
}

int picture_height(const Screen_state& state) {
    return is_graphics(state) ? graphics_height : Vga::text_rows * text_cell_height;
}

void render_screen(const Screen_state& state, const Console_font& font, const Render_options& options, Rgb_image& out) {
    out.width = picture_width(state, options);
    out.height = picture_height(state);
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    if (is_graphics(state))
        render_graphics(state, out);
    else
        render_text(state, font, options, out);
}

} // namespace platform

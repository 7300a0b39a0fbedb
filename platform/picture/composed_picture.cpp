/*
 * Turns a screen state into palette indices and then into colours. compose_indices() fills one
 * rectangle of the picture; compose_rgb() asks it for the whole and looks each index up in
 * composed_palette().
 */
#include "platform/picture/composed_picture.h"

#include "platform/picture/render.h"
#include "platform/picture/text_raster.h"

namespace platform::picture {

namespace {

constexpr int graphics_scale = composed_width / graphics_width;

} // namespace

void compose_indices(bool graphics, const byte* cells, const Console_font& font, const Rect& rect,
                     std::vector<byte>& out) {
    out.resize(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height));
    byte* p = out.data();
    for (int y = rect.y; y < rect.bottom(); ++y, p += rect.width) {
        if (!graphics) {
            raster_text_line(cells, font, Cell_width::eight, y, rect.x, rect.right(), -1, -1, p);
            continue;
        }
        // At a scale of 2, picture pixel (5, 7) comes from column 2 of source row 3. rect.x is
        // added before dividing, so a rectangle that starts at an odd x still lines up with the
        // whole picture.
        const byte* src = cells + static_cast<std::size_t>((y / graphics_scale) * graphics_width);
        for (int x = 0; x < rect.width; ++x) p[x] = src[(rect.x + x) / graphics_scale];
    }
}

std::array<std::uint32_t, 256> composed_palette(bool graphics, const std::array<byte, 768>& dac) {
    std::array<Rgb, 256> palette{};
    // There are only 16 text colours, so index 17 takes colour 1 again.
    for (int i = 0; i < 256; ++i)
        palette[static_cast<std::size_t>(i)] =
            graphics ? dac_rgb(dac, static_cast<byte>(i)) : text_colors()[static_cast<std::size_t>(i & 0x0F)];
    return palette;
}

void compose_rgb(const pc::Screen_state& state, const Console_font& font, std::vector<std::uint32_t>& out) {
    const bool graphics = is_graphics(state);
    std::vector<byte> indices;
    compose_indices(graphics, graphics ? state.vram.data() : state.text.data(), font, composed_whole, indices);
    const std::array<Rgb, 256> palette = composed_palette(graphics, state.dac);
    out.resize(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) out[i] = palette[indices[i]];
}

} // namespace platform::picture

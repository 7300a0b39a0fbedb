/*
 * Works out where the 320x200 picture goes in a terminal window and which of its pixels need
 * redrawing. Placement turns the window's cells into pixels, picks a whole scale and centres the
 * result; the placement then maps picture rows back to video memory. Separately, video memory is
 * turned into colours, and two such pictures are compared, so a palette change counts as a change
 * too.
 */
#include "platform/hosts/terminal/image_layout.h"

#include <algorithm>

#include "platform/picture/render.h"

namespace platform::hosts {

namespace {

// The height of the picture at scale 1: 200 rows shown 240 pixels tall at
// 4:3.
int unit_height(picture::Aspect aspect) {
    return aspect == picture::Aspect::classic ? picture::graphics_width * 3 / 4 : picture::graphics_height;
}

} // namespace

// Needs a placement from place_image, as the default height_px of 0 would divide by zero. At
// height 240, rows 2 and 3 give 1000/480 and 1400/480, both source row 2: five source rows fill
// six.
int Image_placement::source_row(int y) const {
    return static_cast<int>((2LL * y + 1) * picture::graphics_height / (2LL * height_px));
}

Image_placement place_image(const Image_area& area, picture::Aspect aspect) {
    Image_placement p;
    p.cell_px = picture::Size{std::clamp(area.cell_px.width, 0, max_terminal_px),
                              std::clamp(area.cell_px.height, 0, max_terminal_px)};
    // The products in 64 bits: cells and pixels may each be 65535.
    auto window_px = [](int cells, int cell_px) {
        return static_cast<int>(std::min<std::int64_t>(std::int64_t{std::max(0, cells)} * cell_px, max_terminal_px));
    };
    const int window_w = window_px(area.cells.width, p.cell_px.width);
    const int window_h = window_px(area.cells.height - area.reserved_rows, p.cell_px.height);
    int width = window_w;
    int height = window_h;
    if (area.max_image_px.width > 0) width = std::min(width, area.max_image_px.width);
    if (area.max_image_px.height > 0) height = std::min(height, area.max_image_px.height);
    // An 800x480 window at 4:3 gives min(800/320, 480/240) = 2. The lower bound of 1 holds even
    // when the picture does not fit or the cell size is 0.
    p.scale = std::clamp(std::min(width / picture::graphics_width, height / unit_height(aspect)), 1, max_image_scale);
    p.width_px = picture::graphics_width * p.scale;
    p.height_px = unit_height(aspect) * p.scale;

    // A picture larger than the window starts at the top left corner instead of at a negative
    // position.
    const int x = std::max(0, window_w - p.width_px) / 2;
    const int y = std::max(0, window_h - p.height_px) / 2;
    p.column = p.cell_px.width > 0 ? x / p.cell_px.width : 0;
    p.row = p.cell_px.height > 0 ? y / p.cell_px.height : 0;
    if (!area.align_to_cells) {
        p.offset_x_px = x - p.column * p.cell_px.width;
        p.offset_y_px = y - p.row * p.cell_px.height;
    }
    return p;
}

void graphics_pixels(const pc::Screen_state& state, std::vector<std::uint32_t>& out) {
    picture::Rgb colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = picture::dac_rgb(state.dac, static_cast<byte>(i));
    out.resize(static_cast<std::size_t>(picture::graphics_width * picture::graphics_height));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = colors[state.vram[i]];
}

picture::Rect changed_rect(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& now) {
    picture::Rect changed;
    for (int y = 0; y < picture::graphics_height; ++y) {
        const std::uint32_t* a = before.data() + static_cast<std::size_t>(y * picture::graphics_width);
        const std::uint32_t* b = now.data() + static_cast<std::size_t>(y * picture::graphics_width);
        int first = 0;
        while (first < picture::graphics_width && a[first] == b[first]) ++first;
        if (first == picture::graphics_width) continue;
        // Needs no bound: column `first` differs, so the scan stops there at the latest.
        int last = picture::graphics_width - 1;
        while (a[last] == b[last]) --last;
        changed = unite(changed, picture::Rect{first, y, last + 1 - first, 1});
    }
    return changed;
}

} // namespace platform::hosts

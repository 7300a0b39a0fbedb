#include "platform/hosts/terminal/terminal_view.h"

#include <algorithm>

#include "platform/picture/render.h"

namespace platform::hosts {

namespace {

// DECSDM: reset, each sixel image starts at the cursor; set, at the top left.
constexpr std::string_view sixel_at_cursor = "\x1b[?80l";
constexpr std::string_view sixel_at_top_left = "\x1b[?80h";

// The cells of the whole picture of mode 13h in half blocks.
constexpr int max_cell_columns = picture::graphics_width;
constexpr int max_cell_rows = picture::graphics_height / 2;

} // namespace

Terminal_view::Terminal_view(Color_depth depth, const Terminal_graphics& graphics, picture::Aspect aspect)
    : depth_(depth),
      graphics_(graphics),
      start_cell_px_(graphics.cell_px),
      aspect_(aspect),
      cells_(depth),
      sixel_(graphics.color_registers) {}

void Terminal_view::reset(picture::Size cells, picture::Size cell_px, std::string& out) {
    kitty_.erase(out);
    sixel_.forget();
    showing_ = Showing::cleared;
    // Cells are drawn only where the picture can be, in the first 320x100:
    // the rest stays as the clear left it, whatever size the terminal says.
    size_ = picture::Size{std::min(cells.width, max_cell_columns), std::min(cells.height, max_cell_rows)};
    graphics_.cell_px = cell_px.width > 0 && cell_px.height > 0 ? cell_px : start_cell_px_;
    cells_.reset(size_.width, size_.height, out);
    composer_ = Picture_composer(size_.width, size_.height, depth_);
    cells_show_composer_ = false;
    message_grid_ = Cell_grid(size_.width, size_.height);
    Image_area area{cells, graphics_.cell_px, 0, graphics_.max_image_px, false};
    if (graphics_.protocol == Graphics_protocol::sixel) {
        // Each image at the cursor (the sixel display mode reset); one that
        // reaches the last row then makes the terminal scroll.
        out += sixel_at_cursor;
        area.reserved_rows = 1;
        area.align_to_cells = true;
    }
    placement_ = place_image(area, aspect_);
    kitty_.place(placement_);
    sixel_.place(placement_);
}

void Terminal_view::to_cells(std::string& out) {
    if (showing_ != Showing::image) {
        showing_ = Showing::cells;
        return;
    }
    // Clearing the screen takes sixel images away; kitty's is deleted.
    kitty_.erase(out);
    sixel_.forget();
    cells_.reset(size_.width, size_.height, out);
    showing_ = Showing::cells;
}

void Terminal_view::show(const pc::Screen_state& state, std::string& out) {
    if (graphics_.protocol == Graphics_protocol::blocks || !picture::is_graphics(state)) {
        to_cells(out);
        composer_.compose(state);
        cells_.update(composer_.grid(), out, cells_show_composer_ ? &composer_.changed_rows() : nullptr);
        cells_show_composer_ = true;
        return;
    }
    if (showing_ != Showing::image) {
        if (showing_ == Showing::cells) cells_.reset(size_.width, size_.height, out);
        kitty_.place(placement_);
        sixel_.place(placement_);
        showing_ = Showing::image;
    }
    if (graphics_.protocol == Graphics_protocol::kitty) {
        // A kitty image command takes effect whole once its last chunk is
        // in, so it needs no synchronized update; kitty 0.26 also garbles
        // the first escape sequence of an update that reaches it in two
        // reads (the kernel passes a pty's writes on in 2 KB pieces).
        kitty_.draw(state, out);
        return;
    }
    // A sixel band can take several images: they show together.
    const std::size_t before = out.size();
    out += "\x1b[?2026h";
    sixel_.draw(state, out);
    if (out.size() == before + 8)
        out.resize(before); // nothing changed
    else
        out += "\x1b[?2026l";
}

void Terminal_view::show_message(std::string_view text, std::string& out) {
    to_cells(out);
    compose_message(text, message_grid_);
    cells_.update(message_grid_, out);
    cells_show_composer_ = false;
}

std::string Terminal_view::leave_sequence() const {
    if (graphics_.protocol == Graphics_protocol::kitty) return Kitty_encoder::delete_command();
    if (graphics_.protocol == Graphics_protocol::sixel && graphics_.sixel_display_mode_was_set)
        return std::string(sixel_at_top_left);
    return {};
}

} // namespace platform::hosts

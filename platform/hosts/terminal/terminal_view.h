// What the terminal host draws: text mode (and mode 13h without an image
// protocol) as character cells through the cell encoder, mode 13h as an
// image where the terminal shows one. Switching between the two clears
// the screen, and takes the image away.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/hosts/terminal/graphics_probe.h"
#include "platform/hosts/terminal/kitty_encoder.h"
#include "platform/hosts/terminal/sixel_encoder.h"
#include "platform/hosts/terminal/terminal_encoder.h"

namespace platform::hosts {

class Terminal_view {
public:
    Terminal_view(Color_depth depth, const Terminal_graphics& graphics, picture::Aspect aspect);

    // The terminal now has `cells` cells of `cell_px` pixels (0 x 0: the
    // cell size the terminal told at the start, not that of a size change
    // in between, which the host may or may not have seen): everything is
    // drawn anew from the next frame on. For sixel
    // it also resets the sixel display mode, so that images start at the
    // cursor.
    void reset(picture::Size cells, picture::Size cell_px, std::string& out);
    void show(const pc::Screen_state& state, std::string& out);
    void show_message(std::string_view text, std::string& out);
    // Images are drawn with `look` (kitty's; sixel images stay sharp).
    void set_look(picture::Look look) { kitty_.set_look(look); }
    // What deletes every image shown (kitty) or sets the sixel display
    // mode back as it was; the host sends it on its way out, before the
    // terminal is restored.
    std::string leave_sequence() const;

    Graphics_protocol protocol() const { return graphics_.protocol; }
    // Where the picture goes now (image protocols).
    const Image_placement& placement() const { return placement_; }

private:
    enum class Showing { cleared, cells, image };
    void to_cells(std::string& out);

    Color_depth depth_;
    Terminal_graphics graphics_;
    picture::Size start_cell_px_;
    picture::Aspect aspect_;
    picture::Size size_; // in cells
    Terminal_encoder cells_;
    Picture_composer composer_;
    // The encoder's last update was the composer's grid, which changed
    // since only in the rows the composer tells.
    bool cells_show_composer_ = false;
    Cell_grid message_grid_;
    Image_placement placement_;
    Kitty_encoder kitty_;
    Sixel_encoder sixel_;
    Showing showing_ = Showing::cleared;
};

} // namespace platform::hosts

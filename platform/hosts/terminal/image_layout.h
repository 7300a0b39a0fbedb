// Where a terminal shows mode 13h as an image: enlarged by a whole number
// to fit the window, at the 4:3 shape of the monitors of the time (each
// picture row 1.2 times as tall as wide) or with square pixels, centred.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/picture/presentation_settings.h"
#include "platform/picture/rect.h"
#include "platform/hosts/terminal/terminal_session.h"

namespace platform::hosts {

// The picture is enlarged at most this many times (2560x1920 at 4:3), and
// a terminal's size in pixels, and a cell's, count up to this many a side:
// whatever size a terminal reports sets no more memory or work than that.
constexpr int max_image_scale = 8;
constexpr int max_terminal_px = 8192;

struct Image_placement {
    int scale = 1;
    int width_px = 0;
    int height_px = 0;
    // The cell of the top left corner, and the offset into it.
    int column = 0;
    int row = 0;
    int offset_x_px = 0;
    int offset_y_px = 0;
    picture::Size cell_px;

    // The row of video memory shown at picture row `y`, sampled at the
    // centre of the row.
    int source_row(int y) const;
    // The column of video memory shown at picture column `x`.
    int source_column(int x) const { return x / scale; }
};

struct Image_area {
    picture::Size cells;
    picture::Size cell_px;
    int reserved_rows = 0;       // rows at the bottom left free
    picture::Size max_image_px;  // 0 x 0: no limit but the window
    bool align_to_cells = false; // the corner on a cell boundary
};

// Where the picture goes in `area`: the largest whole scale up to
// max_image_scale that fits, centred in the area (taken up to
// max_terminal_px a side).
Image_placement place_image(const Image_area& area, picture::Aspect aspect);

// The 320x200 pixels of mode 13h through the DAC, row by row (0x00RRGGBB).
void graphics_pixels(const pc::Screen_state& state, std::vector<std::uint32_t>& out);

// The rows and columns of video memory in which `now` differs from
// `before`; Rect{} when nothing does.
picture::Rect changed_rect(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& now);

} // namespace platform::hosts

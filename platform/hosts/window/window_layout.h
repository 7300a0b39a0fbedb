// Where the picture goes in a window and how it is enlarged: the largest
// rectangle of the display shape that fits, centred, filled by
// nearest-neighbour sampling of the rendered picture.
#pragma once

#include <cstdint>

#include "platform/picture/look.h"
#include "platform/picture/rect.h"
#include "platform/picture/render.h"
#include "platform/picture/presentation_settings.h"

namespace platform::hosts {

// What the window host's settings ask of the window.
struct Window_settings {
    picture::Aspect aspect = picture::Aspect::classic;
    int scale = 0; // 0: the largest that fits
    bool fullscreen = false;
    picture::Look look = picture::Look::sharp;

    static Window_settings from(const pc::Settings& settings);
};

// The shape a picture is shown at (width:height). Classic: 4:3 for every
// mode, as the monitors of the time showed both 320x200 and 720x400;
// square: the picture's own pixel counts.
picture::Size window_picture_shape(int picture_width, int picture_height, picture::Aspect aspect);

// The largest rectangle of `shape` inside a window of the given size,
// centred; the rest of the window is a black border.
picture::Rect letterbox(int window_width, int window_height, picture::Size shape);

// The text screen (80 columns of 9-pixel cells, 25 rows of 16) at its own
// width in its display shape: 720x540 (classic) or 720x400 (square). A
// window never smaller than this shows every glyph column and row.
picture::Size text_screen_size(picture::Aspect aspect);
// The window size that shows mode 13h at `scale` (320*scale wide, and
// 240*scale (classic) or 200*scale (square) tall), but never smaller than
// text_screen_size: at scales 1 and 2 the text screen's own size.
picture::Size window_size_at_scale(int scale, picture::Aspect aspect);
// The largest scale from 1 to 16 whose window fits in the given room (1
// when none does).
int largest_window_scale(int room_width, int room_height, picture::Aspect aspect);

// Nearest-neighbour enlargement (picture/look.h), which the window draws
// with a sharp look.
using picture::enlarge_nearest;
using picture::enlarge_nearest_rows;

// The destination rows [begin, end) of a picture enlarged from
// `src_height` to `dst_height` rows that show source rows first..last.
picture::Row_span rows_showing(int src_height, int dst_height, int first, int last);

} // namespace platform::hosts

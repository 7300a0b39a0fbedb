// F12 in the window and terminal hosts: the current screen as a PNG in the
// current directory, named after the program and the machine time.
#pragma once

#include <string>

#include "platform/pc/screen_state.h"
#include "platform/picture/presentation_settings.h"
#include "platform/picture/render.h"

namespace platform::picture {
class Console_font;
} // namespace platform::picture

namespace platform::record {

// Writes `state` as "<program>-<seconds>.<milliseconds>.png" (machine time
// of the state, e.g. "kob2-12.345.png"; a file of that name is never
// replaced: "kob2-12.345-2.png" and on) into the current directory: mode
// 13h at 640x400 (each pixel 2x2), text mode in 8x16 cells of the console
// font at `font_path` (the KOB_FONT setting; empty: the default font), read
// only for a text-mode state. The file says the pixels' shape (`aspect`),
// so that viewers that honour it show the picture 4:3 (or 8:5 with square
// pixels) as the window does. Returns the file name written; throws
// std::runtime_error with a one-line message when the font or the file
// cannot be had.
std::string save_screenshot(const pc::Screen_state& state, const char* program, const std::string& font_path,
                            picture::Aspect aspect);

// The same with a font read before (at a host's start); `font` may be null
// for a mode 13h state, which needs none.
std::string save_screenshot(const pc::Screen_state& state, const char* program, const picture::Console_font* font,
                            picture::Aspect aspect);

// A screenshot of what a view with a monitor look shows: the picture
// rendered with `options` and drawn with `look` at width x height, the
// size it has in the view, with square pixels. A sharp look is the
// 640x400 screenshot above.
struct Screenshot_view {
    picture::Look look = picture::Look::sharp;
    int width = 0;
    int height = 0;
    picture::Render_options options;
};
std::string save_screenshot(const pc::Screen_state& state, const char* program, const picture::Console_font* font,
                            picture::Aspect aspect, const Screenshot_view& view);

// False in a build without libpng, whose save_screenshot only throws (with
// a one-line message that says so).
bool can_save_screenshots();

} // namespace platform::record

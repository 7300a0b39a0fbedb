// F12 in the Windows host: the current screen as a PNG in the current
// directory, encoded by the Windows Imaging Component, the same picture
// and file name as the other hosts' screenshots (record/screenshot.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/screen_state.h"
#include "platform/picture/console_font.h"
#include "platform/picture/presentation_settings.h"

namespace platform::hosts {

// Writes `state` as "<program>-<seconds>.<milliseconds>.png" (a numbered
// name beside an existing file) and returns the name written. COM must be
// started on the calling thread. Throws std::runtime_error with one line.
std::string save_win32_screenshot(const pc::Screen_state& state, const char* program, const picture::Console_font& font,
                                  picture::Aspect aspect);

// The PNG's bytes for `state`: 640x400, with the pixel shape in a pHYs
// chunk (6:5 across to down for classic pixels, 1:1 square), in place of
// any the encoder wrote.
std::vector<std::uint8_t> win32_screenshot_png(const pc::Screen_state& state, const picture::Console_font& font,
                                               picture::Aspect aspect);

// A PNG with its pHYs chunks replaced by one that says the pixel shape
// `across`:`down` with no unit, right after the header chunk.
std::vector<std::uint8_t> with_pixel_aspect(const std::vector<std::uint8_t>& png, std::uint32_t across,
                                            std::uint32_t down);

} // namespace platform::hosts

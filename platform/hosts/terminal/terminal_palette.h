// Colours on a text terminal: the VGA's colours, and their nearest match in
// the palette a terminal offers (24-bit, the xterm 256 or the 16 ANSI ones).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/picture/render.h"
#include "platform/pc/settings.h"

namespace platform::hosts {

// A colour as the terminal is told it: 0xRRGGBB for 24-bit colour, the
// palette index otherwise, or default_color (the terminal's own colour).
using Term_color = std::uint32_t;
constexpr Term_color default_color = 0xFFFFFFFFu;

enum class Color_depth { truecolor, palette256, palette16 };

// KOB_COLORS, when it is set.
std::optional<Color_depth> color_depth_setting(const pc::Settings& settings);

// The palette in use, as terminal image tools tell it: KOB_COLORS when
// given, else 24-bit colour where COLORTERM is truecolor or 24bit, else 256
// colours where TERM names a 256-colour terminal, else 16. Either variable
// may be unset (null).
Color_depth terminal_color_depth(std::optional<Color_depth> setting, const char* term, const char* colorterm);

// TERM=dumb: a terminal that cannot move its cursor, which the terminal
// host cannot draw on.
bool is_dumb_terminal(const char* term);

// The nearest colour the palette offers.
Term_color quantize(picture::Rgb c, Color_depth depth);

// The colour the terminal shows for a quantized colour (not default_color).
picture::Rgb palette_rgb(Term_color c, Color_depth depth);

// Appends the SGR parameters selecting `c` as foreground or background,
// without the CSI and the final "m" (e.g. "38;2;255;85;0").
void append_sgr_color(std::string& out, Term_color c, bool background, Color_depth depth);

} // namespace platform::hosts

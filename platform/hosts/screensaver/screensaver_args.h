// XScreenSaver's command line for a hack: "--root" (or "-root") to draw on
// the screen, "--window-id ID" (or "-window-id ID") to draw into a given
// window (its preview), and XSCREENSAVER_WINDOW naming the window to use.
#pragma once

#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/hosts/host.h"

namespace platform::hosts {

// X resource ids have 29 bits.
constexpr unsigned long long max_x_window_id = 0x1FFFFFFF;

class Screensaver_args_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An X window id written in hexadecimal ("0x1a00003") or decimal
// ("27262979"), from 1 to max_x_window_id; none for anything else.
std::optional<unsigned long> parse_x_window_id(const char* text);

// When the arguments after the program name are one or more of the forms
// above and nothing else: the window to draw into, which is the last
// --window-id given, else XSCREENSAVER_WINDOW (`xscreensaver_window`, may
// be null) when it is a window id, else 0 for the root window. None for
// any other command line, which stays the program's own. Throws
// Screensaver_args_error (one line) for a --window-id number larger than
// any X window id.
std::optional<unsigned long> screensaver_window(int argc, const char* const* argv, const char* xscreensaver_window);

// What a screen saver gives run_program: the window host, drawing into the
// X window `x_window_id` (0: the root window) instead of opening one.
std::vector<Given_setting> screensaver_settings(unsigned long x_window_id);
// The window host's reading of them: the window to draw into, if any.
std::optional<unsigned long> screensaver_x_window(const pc::Settings& settings);

} // namespace platform::hosts

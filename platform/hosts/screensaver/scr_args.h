// The command line by which Windows starts a screen saver (a .scr):
//   /s           show it on the whole screen
//   /p HWND      draw into the preview window HWND (also /p:HWND)
//   /c           open its settings (also /c:HWND, owned by HWND)
//   (nothing)    open its settings
// in any case, with '/' or '-'. Windows writes HWND in decimal.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace platform::hosts {

class Scr_args_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Scr_command {
    enum class Kind { show, preview, configure };
    Kind kind = Kind::configure;
    // preview: the window to draw into; configure: the owner of the
    // settings dialog, or 0 for none.
    std::uintptr_t window = 0;

    bool operator==(const Scr_command&) const = default;
};

// What the arguments after the program name ask for. Throws Scr_args_error
// (one line) for anything else.
Scr_command parse_scr_args(int argc, const char* const* argv);

} // namespace platform::hosts

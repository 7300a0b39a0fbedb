// The browser's keyboard as the PC's: which key presses the page keeps
// for itself, and what the others put into the BIOS keyboard buffer. A key
// press is named as the browser names it (KeyboardEvent.key), so that the
// user's keyboard layout applies.
#pragma once

#include <string_view>

#include "platform/pc/keyboard.h"

namespace platform::hosts {

enum class Web_key_action { none, to_machine, toggle_fullscreen, toggle_pause };

struct Web_key {
    Web_key_action action = Web_key_action::none;
    pc::Key key{}; // for to_machine
};

// none: the page leaves the key to the browser (F12, Meta shortcuts,
// modifiers alone, keys the PC does not have).
Web_key web_key_for(std::string_view key, bool ctrl, bool alt, bool meta);

} // namespace platform::hosts

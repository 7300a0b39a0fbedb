// The Windows keyboard as the PC's: which key presses the host keeps for
// itself, and what the others put into the BIOS keyboard buffer.
//
// Printable characters come from WM_CHAR (so the user's keyboard layout
// applies); key presses (WM_KEYDOWN, WM_SYSKEYDOWN) give the keys that type
// no text: ESC, Enter, Backspace, Tab, Ctrl+letter, and the extended keys
// (0 and the PC scan code).
#pragma once

#include <optional>

#include "platform/pc/keyboard.h"

namespace platform::hosts {

enum class Win32_action { none, toggle_fullscreen, toggle_pause, screenshot };

struct Win32_key_press {
    unsigned virtual_key; // VK_...
    bool ctrl = false;
    bool alt = false;
};

// A host key (F11, Alt+Enter, Pause, F12), or none.
Win32_action win32_action_for(const Win32_key_press& press);

// The PC key a key press delivers, or none (printable characters arrive as
// characters; host keys and modifiers deliver nothing).
std::optional<pc::Key> win32_pc_key_for(const Win32_key_press& press);

// The PC key for a character of WM_CHAR (UTF-16): ASCII from space to '~';
// other characters have no key on the PC here, and control characters came
// as key presses already.
std::optional<pc::Key> win32_pc_key_for_char(unsigned character);

} // namespace platform::hosts

// The window's keyboard as the PC's: which key presses the host keeps for
// itself, and what the others put into the BIOS keyboard buffer.
//
// Printable characters come from SDL's text input (so the user's keyboard
// layout applies); key presses give the keys that type no text: ESC,
// Enter, Backspace, Tab, Ctrl+letter, and the extended keys (0 and the PC
// scan code).
#pragma once

#include <SDL_keycode.h>

#include <optional>
#include <vector>

#include "platform/pc/keyboard.h"

namespace platform::hosts {

enum class Host_action { none, toggle_fullscreen, toggle_pause, screenshot };

// A host key (F11, Alt+Enter, Pause, F12), or none.
Host_action host_action_for(SDL_Keycode key, Uint16 modifiers);

// The PC key a key press delivers, or none (printable characters arrive as
// text; host keys and modifiers deliver nothing).
std::optional<pc::Key> pc_key_for(SDL_Keycode key, Uint16 modifiers);

// The PC keys for a piece of typed text (UTF-8): one per ASCII character
// from space to '~'; other characters have no key on the PC here.
std::vector<pc::Key> pc_keys_for_text(const char* utf8);

} // namespace platform::hosts

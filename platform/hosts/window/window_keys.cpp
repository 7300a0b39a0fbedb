#include "platform/hosts/window/window_keys.h"

#include "platform/pc/key_script.h"

namespace platform {

namespace {

struct Extended_key {
    SDL_Keycode key;
    byte scan;
};

// Extended keys of the PC keyboard: character code 0 and these scan codes.
// F11 and F12 are host keys and are not listed.
constexpr Extended_key extended_keys[] = {
    {SDLK_F1, 0x3B},       {SDLK_F2, 0x3C},     {SDLK_F3, 0x3D},       {SDLK_F4, 0x3E},    {SDLK_F5, 0x3F},
    {SDLK_F6, 0x40},       {SDLK_F7, 0x41},     {SDLK_F8, 0x42},       {SDLK_F9, 0x43},    {SDLK_F10, 0x44},
    {SDLK_HOME, 0x47},     {SDLK_UP, 0x48},     {SDLK_PAGEUP, 0x49},   {SDLK_LEFT, 0x4B},  {SDLK_RIGHT, 0x4D},
    {SDLK_END, 0x4F},      {SDLK_DOWN, 0x50},   {SDLK_PAGEDOWN, 0x51}, {SDLK_INSERT, 0x52}, {SDLK_DELETE, 0x53},
};

bool alt_held(Uint16 modifiers) { return (modifiers & KMOD_ALT) != 0; }
bool ctrl_held(Uint16 modifiers) { return (modifiers & KMOD_CTRL) != 0; }

} // namespace

Host_action host_action_for(SDL_Keycode key, Uint16 modifiers) {
    if (key == SDLK_F11) return Host_action::toggle_fullscreen;
    if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt_held(modifiers)) return Host_action::toggle_fullscreen;
    if (key == SDLK_PAUSE) return Host_action::toggle_pause;
    if (key == SDLK_F12) return Host_action::screenshot;
    return Host_action::none;
}

std::optional<Key> pc_key_for(SDL_Keycode key, Uint16 modifiers) {
    if (host_action_for(key, modifiers) != Host_action::none) return std::nullopt;
    byte code = 0; // the keys that type a control character
    switch (key) {
    case SDLK_ESCAPE: code = 27; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: code = 13; break;
    case SDLK_BACKSPACE: code = 8; break;
    case SDLK_TAB: code = 9; break;
    default: break;
    }
    for (const Extended_key& e : extended_keys)
        if (e.key == key) return Key{0, e.scan};
    // Ctrl+letter types no text; the PC gives the control codes 1 to 26.
    if (ctrl_held(modifiers) && !alt_held(modifiers) && key >= SDLK_a && key <= SDLK_z)
        code = static_cast<byte>(key - SDLK_a + 1);
    if (code != 0) return Key{code, scan_code_for(code)};
    return std::nullopt;
}

std::vector<Key> pc_keys_for_text(const char* utf8) {
    std::vector<Key> keys;
    for (const char* p = utf8; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c <= 0x7E) keys.push_back(Key{c, scan_code_for(c)});
    }
    return keys;
}

} // namespace platform

/*
 * Sorts SDL key presses into host actions and PC keys, and turns typed text into PC keys. A press
 * is tested as a host key first, then against the table, then as Ctrl+letter; whatever is left
 * yields nothing, because printable characters arrive through the text path and would otherwise be
 * delivered twice. The functions keep no state.
 */
#include "platform/hosts/window/window_keys.h"

#include "platform/pc/pc_keys.h"

namespace platform::hosts {

namespace {

struct Named_key {
    SDL_Keycode key;
    pc::Pc_key pc;
};

// The keys that type no text. F11 and F12 are host keys and are not listed.
constexpr Named_key named_keys[] = {
    {SDLK_ESCAPE, pc::Pc_key::escape},
    {SDLK_RETURN, pc::Pc_key::enter},
    {SDLK_KP_ENTER, pc::Pc_key::enter},
    {SDLK_BACKSPACE, pc::Pc_key::backspace},
    {SDLK_TAB, pc::Pc_key::tab},
    {SDLK_F1, pc::Pc_key::f1},
    {SDLK_F2, pc::Pc_key::f2},
    {SDLK_F3, pc::Pc_key::f3},
    {SDLK_F4, pc::Pc_key::f4},
    {SDLK_F5, pc::Pc_key::f5},
    {SDLK_F6, pc::Pc_key::f6},
    {SDLK_F7, pc::Pc_key::f7},
    {SDLK_F8, pc::Pc_key::f8},
    {SDLK_F9, pc::Pc_key::f9},
    {SDLK_F10, pc::Pc_key::f10},
    {SDLK_HOME, pc::Pc_key::home},
    {SDLK_UP, pc::Pc_key::up},
    {SDLK_PAGEUP, pc::Pc_key::page_up},
    {SDLK_LEFT, pc::Pc_key::left},
    {SDLK_RIGHT, pc::Pc_key::right},
    {SDLK_END, pc::Pc_key::end},
    {SDLK_DOWN, pc::Pc_key::down},
    {SDLK_PAGEDOWN, pc::Pc_key::page_down},
    {SDLK_INSERT, pc::Pc_key::insert},
    {SDLK_DELETE, pc::Pc_key::del},
};

bool alt_held(Uint16 modifiers) { return (modifiers & KMOD_ALT) != 0; }
bool ctrl_held(Uint16 modifiers) { return (modifiers & KMOD_CTRL) != 0; }

} // namespace

Host_action host_action_for(SDL_Keycode key, Uint16 modifiers) {
    if (key == SDLK_F11) return Host_action::toggle_fullscreen;
    // Plain Enter falls through to none and so still reaches the PC.
    if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt_held(modifiers)) return Host_action::toggle_fullscreen;
    if (key == SDLK_PAUSE) return Host_action::toggle_pause;
    if (key == SDLK_F12) return Host_action::screenshot;
    return Host_action::none;
}

std::optional<pc::Key> pc_key_for(SDL_Keycode key, Uint16 modifiers) {
    // This has to precede the table search: Alt+Enter would match SDLK_RETURN there and send the
    // PC an Enter as well.
    if (host_action_for(key, modifiers) != Host_action::none) return std::nullopt;
    for (const Named_key& k : named_keys)
        if (k.key == key) return pc_key(k.pc);
    // Ctrl+letter types no text; the PC gives the control codes 1 to 26.
    if (ctrl_held(modifiers) && !alt_held(modifiers) && key >= SDLK_a && key <= SDLK_z) {
        // SDL's letter keycodes are consecutive, so Ctrl+C gives 'c' - 'a' + 1 = 3.
        return pc::character_key(static_cast<byte>(key - SDLK_a + 1));
    }
    return std::nullopt;
}

std::vector<pc::Key> pc_keys_for_text(const char* utf8) {
    std::vector<pc::Key> keys;
    for (const char* p = utf8; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Each byte of a multi-byte UTF-8 character is 0x80 or above, so this test drops such
        // characters whole: 61 C3 A9 gives one key, for 61.
        if (c >= 0x20 && c <= 0x7E) keys.push_back(pc::character_key(c));
    }
    return keys;
}

} // namespace platform::hosts

#include "platform/hosts/win32/win32_keys.h"

#include <windows.h>

#include "platform/pc/pc_keys.h"

namespace platform::hosts {

namespace {

struct Named_key {
    unsigned virtual_key;
    pc::Pc_key pc;
};

// The keys that type no text. F11 and F12 are host keys and are not
// listed. VK_RETURN is both Enters (the keypad's differs in a flag only).
constexpr Named_key named_keys[] = {
    {VK_ESCAPE, pc::Pc_key::escape},  {VK_RETURN, pc::Pc_key::enter},  {VK_BACK, pc::Pc_key::backspace},
    {VK_TAB, pc::Pc_key::tab},        {VK_F1, pc::Pc_key::f1},         {VK_F2, pc::Pc_key::f2},
    {VK_F3, pc::Pc_key::f3},          {VK_F4, pc::Pc_key::f4},         {VK_F5, pc::Pc_key::f5},
    {VK_F6, pc::Pc_key::f6},          {VK_F7, pc::Pc_key::f7},         {VK_F8, pc::Pc_key::f8},
    {VK_F9, pc::Pc_key::f9},          {VK_F10, pc::Pc_key::f10},       {VK_HOME, pc::Pc_key::home},
    {VK_UP, pc::Pc_key::up},          {VK_PRIOR, pc::Pc_key::page_up}, {VK_LEFT, pc::Pc_key::left},
    {VK_RIGHT, pc::Pc_key::right},    {VK_END, pc::Pc_key::end},       {VK_DOWN, pc::Pc_key::down},
    {VK_NEXT, pc::Pc_key::page_down}, {VK_INSERT, pc::Pc_key::insert}, {VK_DELETE, pc::Pc_key::del},
};

} // namespace

Win32_action win32_action_for(const Win32_key_press& press) {
    if (press.virtual_key == VK_F11) return Win32_action::toggle_fullscreen;
    if (press.virtual_key == VK_RETURN && press.alt) return Win32_action::toggle_fullscreen;
    if (press.virtual_key == VK_PAUSE) return Win32_action::toggle_pause;
    if (press.virtual_key == VK_F12) return Win32_action::screenshot;
    return Win32_action::none;
}

std::optional<pc::Key> win32_pc_key_for(const Win32_key_press& press) {
    if (win32_action_for(press) != Win32_action::none) return std::nullopt;
    // Alt+F4 closes the window (as ESC); it is not F4.
    if (press.alt && press.virtual_key == VK_F4) return std::nullopt;
    for (const Named_key& k : named_keys)
        if (k.virtual_key == press.virtual_key) return pc_key(k.pc);
    // Ctrl+letter: the PC gives the control codes 1 to 26 (WM_CHAR's own,
    // below space, are not taken).
    if (press.ctrl && !press.alt && press.virtual_key >= 'A' && press.virtual_key <= 'Z')
        return pc::character_key(static_cast<byte>(press.virtual_key - 'A' + 1));
    return std::nullopt;
}

std::optional<pc::Key> win32_pc_key_for_char(unsigned character) {
    if (character < 0x20 || character > 0x7E) return std::nullopt;
    return pc::character_key(static_cast<byte>(character));
}

} // namespace platform::hosts

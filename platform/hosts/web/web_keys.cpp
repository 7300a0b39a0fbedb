#include "platform/hosts/web/web_keys.h"

#include "platform/pc/pc_keys.h"

namespace platform::hosts {

namespace {

struct Named_key {
    std::string_view name; // KeyboardEvent.key
    pc::Pc_key pc;
};

// The keys that type no text. F11 is the page's, F12 the browser's.
constexpr Named_key named_keys[] = {
    {"Escape", pc::Pc_key::escape},
    {"Enter", pc::Pc_key::enter},
    {"Backspace", pc::Pc_key::backspace},
    {"Tab", pc::Pc_key::tab},
    {"F1", pc::Pc_key::f1},
    {"F2", pc::Pc_key::f2},
    {"F3", pc::Pc_key::f3},
    {"F4", pc::Pc_key::f4},
    {"F5", pc::Pc_key::f5},
    {"F6", pc::Pc_key::f6},
    {"F7", pc::Pc_key::f7},
    {"F8", pc::Pc_key::f8},
    {"F9", pc::Pc_key::f9},
    {"F10", pc::Pc_key::f10},
    {"Home", pc::Pc_key::home},
    {"ArrowUp", pc::Pc_key::up},
    {"PageUp", pc::Pc_key::page_up},
    {"ArrowLeft", pc::Pc_key::left},
    {"ArrowRight", pc::Pc_key::right},
    {"End", pc::Pc_key::end},
    {"ArrowDown", pc::Pc_key::down},
    {"PageDown", pc::Pc_key::page_down},
    {"Insert", pc::Pc_key::insert},
    {"Delete", pc::Pc_key::del},
};

Web_key to_machine(pc::Key key) { return {Web_key_action::to_machine, key}; }

} // namespace

Web_key web_key_for(std::string_view key, bool ctrl, bool alt, bool meta) {
    if (key == "F11" || (key == "Enter" && alt)) return {Web_key_action::toggle_fullscreen, {}};
    if (key == "Pause") return {Web_key_action::toggle_pause, {}};
    if (meta) return {};
    for (const Named_key& k : named_keys)
        if (k.name == key) return to_machine(pc_key(k.pc));
    if (key.size() != 1) return {};
    const auto c = static_cast<unsigned char>(key[0]);
    if (c < 0x20 || c > 0x7E) return {};
    // Ctrl+letter gives the control codes 1 to 26, as on the PC; Ctrl and
    // Alt together (AltGr on some layouts) have typed the character itself.
    if (ctrl && !alt) {
        const unsigned char lower = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
        if (lower < 'a' || lower > 'z') return {};
        return to_machine(pc::character_key(static_cast<byte>(lower - 'a' + 1)));
    }
    return to_machine(pc::character_key(c));
}

} // namespace platform::hosts

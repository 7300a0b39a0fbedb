// The keys of the US PC keyboard as the BIOS reports them: a character
// code, 0 for an extended key, and a scan code. The named keys are in one
// table; every other character has the scan code of the key that types it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/pc/keyboard.h"
#include "platform/pc/types.h"

namespace platform::pc {

enum class Pc_key {
    escape,
    enter,
    backspace,
    tab,
    space,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    home,
    up,
    page_up,
    left,
    right,
    end,
    down,
    page_down,
    insert,
    del,
    shift_tab, // the last: the table's check counts up to it
};

struct Pc_key_entry {
    Pc_key id;
    std::string_view name; // as a key script writes it
    Key key;
};

// Every named key, in the order of Pc_key.
std::span<const Pc_key_entry> pc_key_table();

Key pc_key(Pc_key id);
std::string_view pc_key_name(Pc_key id);
std::optional<Pc_key> pc_key_named(std::string_view name);

// F1 to F12 by number.
Pc_key function_key(int number);

// The scan code a PC keyboard gives with an ASCII character code, the
// control codes of Ctrl+letter included (0 if no key types it).
byte scan_code_for(byte code);
// The key that types a character: its code and scan_code_for(code).
Key character_key(byte code);

} // namespace platform::pc

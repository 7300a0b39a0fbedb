/*
 * Converts key names, Pc_key values and character codes into pairs of character code and scan
 * code. One constant table serves both direct indexing by Pc_key, which relies on a compile-time
 * order check, and linear searches by name or code. Characters outside the table get their scan
 * code from their place in a keyboard row or from a punctuation list.
 */
#include "platform/pc/pc_keys.h"

#include <cctype>
#include <cstddef>
#include <iterator>
#include <utility>

namespace platform::pc {

namespace {

constexpr Key extended(byte scan) { return Key{0, scan}; }

// clang-format off
constexpr Pc_key_entry table[] = {
    {Pc_key::escape, "ESC", {27, 0x01}},
    {Pc_key::enter, "ENTER", {13, 0x1C}},
    {Pc_key::backspace, "BACKSPACE", {8, 0x0E}},
    {Pc_key::tab, "TAB", {9, 0x0F}},
    {Pc_key::space, "SPACE", {' ', 0x39}},
    {Pc_key::f1, "F1", extended(0x3B)},
    {Pc_key::f2, "F2", extended(0x3C)},
    {Pc_key::f3, "F3", extended(0x3D)},
    {Pc_key::f4, "F4", extended(0x3E)},
    {Pc_key::f5, "F5", extended(0x3F)},
    {Pc_key::f6, "F6", extended(0x40)},
    {Pc_key::f7, "F7", extended(0x41)},
    {Pc_key::f8, "F8", extended(0x42)},
    {Pc_key::f9, "F9", extended(0x43)},
    {Pc_key::f10, "F10", extended(0x44)},
    {Pc_key::f11, "F11", extended(0x85)},
    {Pc_key::f12, "F12", extended(0x86)},
    {Pc_key::home, "HOME", extended(0x47)},
    {Pc_key::up, "UP", extended(0x48)},
    {Pc_key::page_up, "PGUP", extended(0x49)},
    {Pc_key::left, "LEFT", extended(0x4B)},
    {Pc_key::right, "RIGHT", extended(0x4D)},
    {Pc_key::end, "END", extended(0x4F)},
    {Pc_key::down, "DOWN", extended(0x50)},
    {Pc_key::page_down, "PGDN", extended(0x51)},
    {Pc_key::insert, "INS", extended(0x52)},
    {Pc_key::del, "DEL", extended(0x53)},
    {Pc_key::shift_tab, "SHIFT+TAB", extended(0x0F)},
};
// clang-format on

constexpr bool in_enum_order() {
    for (std::size_t i = 0; i < std::size(table); ++i)
        if (static_cast<std::size_t>(table[i].id) != i) return false;
    // The loop cannot notice entries missing at the end; comparing the size with the last
    // enumerator does.
    return std::size(table) == static_cast<std::size_t>(Pc_key::shift_tab) + 1;
}
// pc_key and pc_key_name index the table without searching, so a misplaced row would return
// another key's data.
static_assert(in_enum_order(), "the key table lists every Pc_key once, in order");

// Scan codes rise by one along a row, so a letter's index is added to its row's start: 's' is 0x1E
// + 1 = 0x1F.
byte letter_scan(char lower) {
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const byte starts[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i] != '\0'; ++i)
            if (rows[r][i] == lower) return static_cast<byte>(starts[r] + i);
    return 0;
}

} // namespace

std::span<const Pc_key_entry> pc_key_table() { return table; }

Key pc_key(Pc_key id) { return table[static_cast<std::size_t>(id)].key; }

std::string_view pc_key_name(Pc_key id) { return table[static_cast<std::size_t>(id)].name; }

// The match is exact and case-sensitive: "F1" is found, "f1" is not.
std::optional<Pc_key> pc_key_named(std::string_view name) {
    for (const Pc_key_entry& e : table)
        if (e.name == name) return e.id;
    return std::nullopt;
}

Key character_key(byte code) { return Key{code, scan_code_for(code)}; }

// Needs f1 to f12 consecutive in the enum and a number from 1 to 12, which is not checked; 13
// would give home.
Pc_key function_key(int number) { return static_cast<Pc_key>(static_cast<int>(Pc_key::f1) + number - 1); }

byte scan_code_for(byte code) {
    // The named keys that type a character (ESC, Enter, Backspace, Tab,
    // space) before Ctrl+letter, which shares their codes 8, 9 and 13.
    for (const Pc_key_entry& e : table)
        if (e.key.code != 0 && e.key.code == code) return e.key.scan;
    if (std::isalpha(code)) return letter_scan(static_cast<char>(std::tolower(code)));
    // Code 3 becomes 'c', third in the bottom row, so 0x2C + 2 = 0x2E.
    if (code >= 1 && code <= 26) return letter_scan(static_cast<char>('a' + code - 1)); // Ctrl+letter
    static const char digits[] = "1234567890";
    // '0' comes last, as on the keyboard, and gets 0x0B rather than a code before '1'.
    for (int i = 0; i < 10; ++i)
        if (digits[i] == code) return static_cast<byte>(0x02 + i);
    static const std::pair<char, byte> others[] = {
        {'-', 0x0C}, {'_', 0x0C}, {'=', 0x0D},  {'+', 0x0D}, {'[', 0x1A}, {'{', 0x1A}, {']', 0x1B},  {'}', 0x1B},
        {';', 0x27}, {':', 0x27}, {'\'', 0x28}, {'"', 0x28}, {'`', 0x29}, {'~', 0x29}, {'\\', 0x2B}, {'|', 0x2B},
        {',', 0x33}, {'<', 0x33}, {'.', 0x34},  {'>', 0x34}, {'/', 0x35}, {'?', 0x35}, {'!', 0x02},  {'@', 0x03},
        {'#', 0x04}, {'$', 0x05}, {'%', 0x06},  {'^', 0x07}, {'&', 0x08}, {'*', 0x09}, {'(', 0x0A},  {')', 0x0B},
    };
    for (const auto& [c, s] : others)
        if (c == static_cast<char>(code)) return s;
    // Code 0 ends here too, because the table search skips extended keys.
    return 0;
}

} // namespace platform::pc

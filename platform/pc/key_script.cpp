/*
 * Turns a text of timed key presses into a list sorted by time, and turns one such press back into
 * text. The parser cuts the text at commas, splits each item at its first colon and tries the
 * forms a key can take in a fixed order. The first item that fits none of them ends the parse with
 * an exception, so a caller gets the whole list or nothing.
 */
#include "platform/pc/key_script.h"

#include "platform/pc/quoted.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/pc/pc_keys.h"
#include "platform/pc/settings.h"

namespace platform::pc {

namespace {

// The key names a script may use.
constexpr Pc_key named_keys[] = {Pc_key::escape, Pc_key::enter, Pc_key::space};

std::optional<Key> named_key(const std::string& name) {
    for (Pc_key k : named_keys)
        if (pc_key_name(k) == name) return pc_key(k);
    return std::nullopt;
}

std::string key_forms() {
    std::string forms = "one character";
    for (Pc_key k : named_keys) forms += ", " + std::string(pc_key_name(k));
    return forms + ", 0xHH, a decimal code or EXT:NN";
}

[[noreturn]] void bad(const std::string& item, const std::string& why) {
    throw Key_script_error("KOB_KEYS item " + quoted(item) + " is not valid: " + why);
}

// True only if the whole text is a number in `base`. The first-character test admits hex digits
// for base 10 too; a text such as "a" then fails because strtol stops at once and *end is not the
// terminator.
bool parse_number(const std::string& text, long& out, int base) {
    // strtol alone would also take leading spaces and a sign.
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so a leftover error would make a good
    // number fail.
    errno = 0;
    out = std::strtol(text.c_str(), &end, base);
    return errno == 0 && *end == '\0';
}

} // namespace

std::vector<Scripted_key> parse_key_script(const std::string& script) {
    std::vector<Scripted_key> keys;
    if (script.empty()) return keys;
    // The loop ends at the item that reaches the end of the script. After a trailing comma, as in
    // "1:x,", one more item is cut, found empty and refused.
    for (std::size_t start = 0;;) {
        std::size_t comma = script.find(',', start);
        if (comma == std::string::npos) comma = script.size();
        const std::string item = script.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) bad(item, "empty item");
        // Only the first colon separates, so "2::" presses the colon key at 2 seconds.
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos) bad(item, "expected SECONDS:KEY");
        const std::string when = item.substr(0, colon);
        const std::string what = item.substr(colon + 1);
        double seconds = 0;
        // Written as !(seconds >= 0.0) so that a NaN is refused as well.
        if (!parse_decimal(when, seconds) || !(seconds >= 0.0) || seconds > 86400.0)
            bad(item, "the time must be seconds from 0 to 86400");
        Key key;
        long number = 0;
        // One character is tried before the numbers: "1:5" presses the digit 5, while character
        // code 5 has to be written 0x05.
        if (what.size() == 1 && std::isprint(static_cast<unsigned char>(what[0]))) {
            key = character_key(static_cast<byte>(what[0]));
        } else if (const std::optional<Key> named = named_key(what)) {
            key = *named;
        } else if (what.rfind("EXT:", 0) == 0) {
            if (!parse_number(what.substr(4), number, 10) || number < 1 || number > 255)
                bad(item, "EXT: takes a scan code from 1 to 255");
            key = Key{0, static_cast<byte>(number)};
        } else if (what.rfind("0x", 0) == 0 || what.rfind("0X", 0) == 0) {
            if (!parse_number(what.substr(2), number, 16) || number < 1 || number > 255)
                bad(item, "a character code must be from 0x01 to 0xFF");
            key = character_key(static_cast<byte>(number));
        } else if (parse_number(what, number, 10)) {
            if (number < 1 || number > 255) bad(item, "a character code must be from 1 to 255");
            key = character_key(static_cast<byte>(number));
        } else {
            bad(item, "unknown key (use " + key_forms() + ")");
        }
        // Adding a half before the cast rounds to the nearest nanosecond instead of cutting down.
        keys.push_back({static_cast<std::int64_t>(seconds * 1e9 + 0.5), key});
        if (comma == script.size()) break;
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Scripted_key& a, const Scripted_key& b) { return a.t_ns < b.t_ns; });
    return keys;
}

std::string key_script_item(const Scripted_key& k) {
    char text[48];
    // A negative time is written as 0, because the parser takes no time below 0.
    const std::int64_t t_ns = std::max<std::int64_t>(0, k.t_ns);
    int n = std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(t_ns / 1'000'000'000),
                          static_cast<long long>(t_ns % 1'000'000'000));
    while (text[n - 1] == '0') --n;
    // The loop above stops at the point at the latest, so zeros of whole seconds stay:
    // 12.500000000 becomes 12.5, and 10.000000000 becomes "10." and here 10.
    if (text[n - 1] == '.') --n;
    std::string item(text, static_cast<std::size_t>(n));
    // A letter or a digit as itself; anything else by its code, which the
    // script's separators cannot be mistaken for.
    if (k.key.code == 0)
        item += ":EXT:" + std::to_string(k.key.scan);
    else if (std::isalnum(k.key.code)) {
        item += ':';
        item += static_cast<char>(k.key.code);
    } else {
        std::snprintf(text, sizeof text, ":0x%02X", k.key.code);
        item += text;
    }
    return item;
}

} // namespace platform::pc

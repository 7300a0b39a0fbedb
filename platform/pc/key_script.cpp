#include "platform/pc/key_script.h"

#include "platform/pc/quoted.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// Scan codes of the US PC keyboard for the printable ASCII characters
// and the control keys the programs see.
byte letter_scan(char lower) {
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const byte starts[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i] != '\0'; ++i)
            if (rows[r][i] == lower) return static_cast<byte>(starts[r] + i);
    return 0;
}

[[noreturn]] void bad(const std::string& item, const std::string& why) {
    throw Key_script_error("KOB_KEYS item " + quoted(item) + " is not valid: " + why);
}

bool parse_number(const std::string& text, long& out, int base) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text.c_str(), &end, base);
    return errno == 0 && *end == '\0';
}

} // namespace

byte scan_code_for(byte code) {
    if (code == 27) return 0x01;
    if (code == 13) return 0x1C;
    if (code == 8) return 0x0E;
    if (code == 9) return 0x0F;
    if (code == ' ') return 0x39;
    if (std::isalpha(code)) return letter_scan(static_cast<char>(std::tolower(code)));
    if (code >= 1 && code <= 26) return letter_scan(static_cast<char>('a' + code - 1)); // Ctrl+letter
    static const char digits[] = "1234567890";
    for (int i = 0; i < 10; ++i)
        if (digits[i] == code) return static_cast<byte>(0x02 + i);
    static const std::pair<char, byte> others[] = {
        {'-', 0x0C}, {'_', 0x0C}, {'=', 0x0D}, {'+', 0x0D}, {'[', 0x1A}, {'{', 0x1A}, {']', 0x1B}, {'}', 0x1B},
        {';', 0x27}, {':', 0x27}, {'\'', 0x28}, {'"', 0x28}, {'`', 0x29}, {'~', 0x29}, {'\\', 0x2B}, {'|', 0x2B},
        {',', 0x33}, {'<', 0x33}, {'.', 0x34}, {'>', 0x34}, {'/', 0x35}, {'?', 0x35}, {'!', 0x02}, {'@', 0x03},
        {'#', 0x04}, {'$', 0x05}, {'%', 0x06}, {'^', 0x07}, {'&', 0x08}, {'*', 0x09}, {'(', 0x0A}, {')', 0x0B},
    };
    for (const auto& [c, s] : others)
        if (c == static_cast<char>(code)) return s;
    return 0;
}

std::vector<Scripted_key> parse_key_script(const std::string& script) {
    std::vector<Scripted_key> keys;
    std::size_t start = 0;
    while (start <= script.size()) {
        std::size_t comma = script.find(',', start);
        if (comma == std::string::npos) comma = script.size();
        const std::string item = script.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) {
            if (comma == script.size() && keys.empty() && script.empty()) break;
            bad(item, "empty item");
        }
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos) bad(item, "expected SECONDS:KEY");
        const std::string when = item.substr(0, colon);
        const std::string what = item.substr(colon + 1);
        char* end = nullptr;
        const double seconds = std::strtod(when.c_str(), &end);
        if (when.empty() || *end != '\0' || !(seconds >= 0.0) || seconds > 86400.0)
            bad(item, "the time must be seconds from 0 to 86400");
        Key key;
        long number = 0;
        if (what.size() == 1 && std::isprint(static_cast<unsigned char>(what[0]))) {
            key.code = static_cast<byte>(what[0]);
        } else if (what == "ESC") {
            key.code = 27;
        } else if (what == "ENTER") {
            key.code = 13;
        } else if (what == "SPACE") {
            key.code = ' ';
        } else if (what.rfind("EXT:", 0) == 0) {
            if (!parse_number(what.substr(4), number, 10) || number < 1 || number > 255)
                bad(item, "EXT: takes a scan code from 1 to 255");
            key.code = 0;
            key.scan = static_cast<byte>(number);
        } else if (what.rfind("0x", 0) == 0 || what.rfind("0X", 0) == 0) {
            if (!parse_number(what.substr(2), number, 16) || number < 1 || number > 255)
                bad(item, "a character code must be from 0x01 to 0xFF");
            key.code = static_cast<byte>(number);
        } else if (parse_number(what, number, 10)) {
            if (number < 1 || number > 255) bad(item, "a character code must be from 1 to 255");
            key.code = static_cast<byte>(number);
        } else {
            bad(item, "unknown key (use one character, ESC, ENTER, SPACE, 0xHH, a decimal code or EXT:NN)");
        }
        if (key.code != 0) key.scan = scan_code_for(key.code);
        keys.push_back({static_cast<std::int64_t>(seconds * 1e9 + 0.5), key});
        if (comma == script.size()) break;
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Scripted_key& a, const Scripted_key& b) { return a.t_ns < b.t_ns; });
    return keys;
}

} // namespace platform

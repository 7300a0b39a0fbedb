#include "platform/hosts/screensaver/screensaver_args.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/pc/quoted.h"

namespace platform::hosts {

namespace {

// Not a name an environment variable can have: only the program gives it.
constexpr const char* x_window_setting = "x-window";

// A number written in hexadecimal ("0x1a00003") or decimal, of any size
// that fits; none for anything else.
std::optional<unsigned long long> written_number(const char* text) {
    if (text == nullptr) return std::nullopt;
    int base = 10;
    const char* digits = text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text + 2;
    }
    // strtoull would accept a sign or leading blanks; an id has neither.
    if (*digits == '\0') return std::nullopt;
    for (const char* p = digits; *p != '\0'; ++p) {
        const bool ok = base == 16 ? std::strchr("0123456789abcdefABCDEF", *p) != nullptr : (*p >= '0' && *p <= '9');
        if (!ok) return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits, &end, base);
    if (*end != '\0') return std::nullopt;
    if (errno == ERANGE) return std::numeric_limits<unsigned long long>::max();
    return value;
}

} // namespace

std::optional<unsigned long> parse_x_window_id(const char* text) {
    const std::optional<unsigned long long> value = written_number(text);
    if (!value || *value == 0 || *value > max_x_window_id) return std::nullopt;
    return static_cast<unsigned long>(*value);
}

std::optional<unsigned long> screensaver_window(int argc, const char* const* argv, const char* xscreensaver_window) {
    if (argc < 2) return std::nullopt;
    std::optional<unsigned long> named;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--root") == 0 || std::strcmp(a, "-root") == 0) continue;
        if (std::strcmp(a, "--window-id") == 0 || std::strcmp(a, "-window-id") == 0) {
            if (i + 1 >= argc) return std::nullopt;
            const char* id_text = argv[++i];
            named = parse_x_window_id(id_text);
            if (!named) {
                // A number too large for X is a mistake, not a command line
                // of the program's own; X would use its low bits only.
                const std::optional<unsigned long long> value = written_number(id_text);
                if (value && *value > max_x_window_id)
                    throw Screensaver_args_error(std::string(a) + " " + pc::quoted(id_text) +
                                                 " is not an X window id (at most 0x1FFFFFFF)");
                return std::nullopt;
            }
            continue;
        }
        return std::nullopt;
    }
    if (named) return named;
    if (const auto from_environment = parse_x_window_id(xscreensaver_window)) return from_environment;
    return 0UL;
}

std::vector<Given_setting> screensaver_settings(unsigned long x_window_id) {
    return {{"KOB_HOST", "window"}, {x_window_setting, std::to_string(x_window_id)}};
}

std::optional<unsigned long> screensaver_x_window(const pc::Settings& settings) {
    if (!settings.has(x_window_setting)) return std::nullopt;
    return std::stoul(settings.text(x_window_setting));
}

} // namespace platform::hosts

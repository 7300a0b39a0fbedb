#include "platform/hosts/screensaver/screensaver_args.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

std::optional<unsigned long> parse_x_window_id(const char* text) {
    if (text == nullptr) return std::nullopt;
    int base = 10;
    const char* digits = text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text + 2;
    }
    // strtoul would accept a sign or leading blanks; an id has neither.
    if (*digits == '\0') return std::nullopt;
    for (const char* p = digits; *p != '\0'; ++p) {
        const bool ok = base == 16 ? std::strchr("0123456789abcdefABCDEF", *p) != nullptr : (*p >= '0' && *p <= '9');
        if (!ok) return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long id = std::strtoul(digits, &end, base);
    if (errno != 0 || *end != '\0' || id == 0) return std::nullopt;
    return id;
}

std::optional<unsigned long> screensaver_window(int argc, const char* const* argv, const char* xscreensaver_window) {
    if (argc < 2) return std::nullopt;
    std::optional<unsigned long> named;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--root") == 0 || std::strcmp(a, "-root") == 0) continue;
        if (std::strcmp(a, "--window-id") == 0 || std::strcmp(a, "-window-id") == 0) {
            if (i + 1 >= argc) return std::nullopt;
            named = parse_x_window_id(argv[++i]);
            if (!named) return std::nullopt;
            continue;
        }
        return std::nullopt;
    }
    if (named) return named;
    if (const auto from_environment = parse_x_window_id(xscreensaver_window)) return from_environment;
    return 0UL;
}

} // namespace platform

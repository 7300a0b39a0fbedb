// The screen saver's command line: a window is chosen only when every
// argument is one of the screen saver's forms; the window is a valid X id
// (or 0, the root window) and is the one the last --window-id names, or
// the environment's; anything else stays the program's own command line,
// or is refused with one clean line.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "platform/hosts/screensaver/screensaver_args.h"

using namespace platform::hosts;

namespace {

bool is_root(const std::string& a) { return a == "--root" || a == "-root"; }
bool is_window_flag(const std::string& a) { return a == "--window-id" || a == "-window-id"; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // NUL bytes part the arguments; the last part is XSCREENSAVER_WINDOW.
    std::vector<std::string> parts{""};
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    const std::string environment = parts.back();
    parts.pop_back();
    std::vector<const char*> argv{"kob"};
    for (const std::string& p : parts) argv.push_back(p.c_str());
    const int argc = static_cast<int>(argv.size());

    if (const auto id = parse_x_window_id(environment.c_str())) {
        fuzz::require(*id >= 1 && *id <= max_x_window_id, "a window id has 29 bits and is not 0");
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", *id);
        fuzz::require(parse_x_window_id(hex) == id, "an id written in hexadecimal reads back");
    }

    std::optional<unsigned long> window;
    try {
        window = screensaver_window(argc, argv.data(), environment.c_str());
    } catch (const Screensaver_args_error& e) {
        fuzz::require(fuzz::is_one_clean_line(e.what()), "a refusal is one clean line");
        return 0;
    }
    if (!window) return 0;
    fuzz::require(argc >= 2, "no arguments are the program's own command line");
    std::optional<unsigned long> last_named;
    for (int i = 1; i < argc; ++i) {
        if (is_root(argv[i])) continue;
        fuzz::require(is_window_flag(argv[i]) && i + 1 < argc, "only the screen saver's forms choose a window");
        last_named = parse_x_window_id(argv[++i]);
        fuzz::require(last_named.has_value(), "a --window-id names a window");
    }
    const unsigned long expected = last_named ? *last_named : parse_x_window_id(environment.c_str()).value_or(0UL);
    fuzz::require(*window == expected, "the last --window-id, else the environment's, else the root window");
    fuzz::require(*window <= max_x_window_id, "a window id has 29 bits");
    return 0;
}

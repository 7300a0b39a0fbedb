/*
 * Turns the arguments of a saver start into one Scr_command, or throws. parse_scr_args takes the
 * letter from the first argument, then the handle text from that argument or from the next one,
 * and lets the letter decide last whether a handle is required or optional. window_handle turns
 * the text into a number, and refuse raises the errors found here as Scr_args_error.
 */
#include "platform/hosts/screensaver/scr_args.h"

#include <cctype>
#include <limits>
#include <optional>
#include <string>

#include "platform/pc/quoted.h"

namespace platform::hosts {

namespace {

constexpr const char* expected_forms = "expected /s, /p HWND, /c or no argument";

// A window handle as Windows writes it: decimal, not 0, no sign or blanks.
std::optional<std::uintptr_t> window_handle(const std::string& text) {
    // The largest 64-bit value has 20 digits; leading zeros count towards this limit too.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uintptr_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uintptr_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With 32 bits
        // and value 429496729, the digit 5 passes and gives 4294967295, while 6 lowers the bound
        // to 429496728 and is refused.
        if (value > (std::numeric_limits<std::uintptr_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value == 0) return std::nullopt;
    return value;
}

[[noreturn]] void refuse(const std::string& what) { throw Scr_args_error(what); }

} // namespace

Scr_command parse_scr_args(int argc, const char* const* argv) {
    if (argc < 2) return {};
    const std::string first = argv[1];
    const auto shown_command_line = [&] {
        std::string shown;
        for (int i = 1; i < argc; ++i) {
            if (i > 1) shown += ' ';
            shown += argv[i];
        }
        return pc::quoted(shown);
    };
    // The size test comes first, so that an empty argument or a lone "/" never reaches the letter.
    if (first.size() < 2 || (first[0] != '/' && first[0] != '-'))
        refuse("the command line " + shown_command_line() + " is not valid: " + expected_forms);
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(first[1])));
    // What follows the letter: nothing, or ":HWND".
    std::string attached;
    if (first.size() > 2) {
        if (first[2] != ':' || letter == 's')
            refuse("the command line " + shown_command_line() + " is not valid: " + expected_forms);
        // "/p:" leaves this empty, which still counts as a handle given and is refused later;
        // "/c:" therefore does not open an ownerless dialog.
        attached = first.substr(3);
    }
    const bool colon = first.size() > 2;
    // A handle comes attached or as the second argument, not both: "/p:12 34" is refused.
    if (argc > 3 || (argc == 3 && (colon || letter == 's')))
        refuse("the command line " + shown_command_line() + " is not valid: " + expected_forms);
    const std::optional<std::string> handle_text = colon       ? std::optional<std::string>(attached)
                                                   : argc == 3 ? std::optional<std::string>(argv[2])
                                                               : std::nullopt;

    switch (letter) {
    case 's': return {Scr_command::Kind::show, 0};
    case 'p': {
        if (!handle_text) refuse("/p needs the preview window's handle: /p HWND");
        const auto handle = window_handle(*handle_text);
        if (!handle) refuse("/p " + pc::quoted(*handle_text) + " is not a window handle (a decimal number, not 0)");
        return {Scr_command::Kind::preview, *handle};
    }
    case 'c': {
        if (!handle_text) return {Scr_command::Kind::configure, 0};
        const auto handle = window_handle(*handle_text);
        if (!handle) refuse("/c " + pc::quoted(*handle_text) + " is not a window handle (a decimal number, not 0)");
        return {Scr_command::Kind::configure, *handle};
    }
    default: refuse("the command line " + shown_command_line() + " is not valid: " + expected_forms);
    }
}

} // namespace platform::hosts

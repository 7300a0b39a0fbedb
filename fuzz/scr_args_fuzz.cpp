// The Windows screen saver's command line: every command line is either
// one of the forms (whose handle reads back as written) or refused with
// one clean line; nothing else escapes.
#include <cctype>
#include <string>
#include <vector>

#include "check.h"
#include "platform/hosts/screensaver/scr_args.h"

using namespace platform::hosts;

// Builds an argument list from the input bytes, parses it, and then works out from the same
// arguments what the answer must be. A refusal ends the run early, so the checks below the catch
// see only accepted command lines.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // NUL bytes part the arguments.
    std::vector<std::string> parts{""};
    // Two NUL bytes in a row give an empty argument, and "/p", NUL, "12" gives the two arguments
    // "/p" and "12".
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    // Without this, empty input would pass one empty argument, and the case of no argument at all
    // would never be tried.
    if (size == 0) parts.clear();
    std::vector<const char*> argv{"kob.scr"};
    // The pointers lead into the strings of parts, so parts must not change from here on.
    for (const std::string& p : parts) argv.push_back(p.c_str());
    const int argc = static_cast<int>(argv.size());

    Scr_command command;
    try {
        command = parse_scr_args(argc, argv.data());
    } catch (const Scr_args_error& e) {
        fuzz::require(fuzz::is_one_clean_line(e.what()), "a refusal is one clean line");
        fuzz::require(argc >= 2, "no argument is never refused");
        return 0;
    }
    if (argc < 2) {
        fuzz::require(command == Scr_command{}, "no argument opens the settings");
        return 0;
    }
    const std::string first = parts[0];
    fuzz::require(first[0] == '/' || first[0] == '-', "a form starts with / or -");
    // For a one-character argument first[1] is the terminating NUL, which matches no letter. The
    // cast keeps bytes above 0x7F from reaching tolower as negative numbers.
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(first[1])));
    switch (command.kind) {
    case Scr_command::Kind::show:
        fuzz::require(letter == 's' && first.size() == 2 && argc == 2, "/s alone shows");
        break;
    case Scr_command::Kind::preview:
    case Scr_command::Kind::configure: {
        fuzz::require(letter == (command.kind == Scr_command::Kind::preview ? 'p' : 'c'), "the letter chooses");
        // The handle is either in the same argument, after one separator character ("/p:12" gives
        // "12"), or in the next one ("/p" then "12"). "/c:" gives an empty handle.
        const std::string handle = first.size() > 2 ? first.substr(3) : argc == 3 ? parts[1] : "";
        if (handle.empty()) {
            fuzz::require(command.kind == Scr_command::Kind::configure && command.window == 0,
                          "only /c needs no handle");
        } else {
            // Leading zeros are dropped before comparing: "0012" has its first other digit at 2
            // and is compared as "12". A handle of zeros alone gives npos, which is tested before
            // substr could throw on it.
            const std::size_t digits = handle.find_first_not_of('0');
            fuzz::require(command.window != 0 && digits != std::string::npos &&
                              std::to_string(command.window) == handle.substr(digits),
                          "the handle is the decimal number given");
        }
        break;
    }
    }
    return 0;
}

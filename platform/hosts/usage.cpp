/*
 * Builds the answer to a lone --help, -h or --version as a string and leaves the printing to the
 * caller. information_text picks the answer from the argument count and the one argument. For
 * help, usage joins fixed text, the command lines stored for the program, and a row for each main
 * setting that setting_named finds in all_settings(). Those rows take their descriptions from here
 * but their values from that table.
 */
#include "platform/hosts/usage.h"

#include <cstring>
#include <string_view>

#include "platform/hosts/run.h"

namespace platform::hosts {

namespace {

// Where the descriptions start: of the command lines, of the settings.
constexpr std::size_t command_column = 26;
constexpr std::size_t setting_column = 42;

struct Program_usage {
    const char* name;
    const char* what;
    const char* command_lines;
};

// The first entry also serves names that match none. Descriptions in command_lines are spaced by
// hand to command_column, so changing that constant means respacing these strings. Each ends in a
// newline, as usage appends it unchanged.
constexpr Program_usage programs[] = {
    {"kob", "the dot-flag demo: 126 dots spell KOB on a waving flag",
     "  kob                     the info screen, then the flag\n"
     "  kob ARGUMENT            exactly one argument, such as NOINFO: the flag without the info screen\n"
     "  kob --root [--window-id ID]\n"
     "                          as an XScreenSaver hack: in the screen saver's window, without sound\n"},
    {"kob2", "a greeting, a text scroller with a PC-speaker melody, and a flag of balls",
     "  kob2                    the info screen, the greeting, then the scroller and its melody\n"
     "  kob2 N...               a first argument starting with N: no info screen and no melody\n"},
};

// The settings a newcomer reaches for first, each with a few words; the
// values come from the settings table, and a setting this build lacks is
// left out.
struct Main_setting {
    const char* name;
    const char* what;
};

constexpr Main_setting main_settings[] = {
    {"KOB_HOST", "where the machine is shown"},   {"KOB_SCALE", "the window's starting size"},
    {"KOB_FULLSCREEN", "start in full screen"},   {"KOB_VOLUME", "the speaker's volume"},
    {"KOB_RECORD", "record the screen"},          {"KOB_WAV", "record the speaker"},
    {"KOB_CLOCK", "virtual: every run the same"}, {"KOB_KEYS", "keys pressed at machine times"},
};

// The match is exact, and a misspelt name in main_settings just loses its row. The result points
// into the table, which must therefore outlive this call.
const pc::Setting* setting_named(std::string_view name) {
    for (const pc::Setting& s : all_settings())
        if (name == s.name) return &s;
    return nullptr;
}

std::string usage(const char* program) {
    const Program_usage* p = &programs[0];
    for (const Program_usage& candidate : programs)
        if (std::strcmp(candidate.name, program) == 0) p = &candidate;
    std::string text = std::string(program) + " " + KOB_VERSION + ": " + p->what + ", on a small virtual PC.\n\n";
    text += "Usage:\n";
    text += p->command_lines;
    const std::string help = "  " + std::string(program) + " --help, -h";
    // For kob, help is 2 + 3 + 11 = 16 characters and gets 10 spaces. The subtraction is unsigned,
    // so a program name may have at most 13 characters.
    text +=
        help + std::string(command_column - help.size(), ' ') + "this text; " + program + " --version: the version\n\n";
    text += "Keys: ESC ends the demo.\n"
            "  In a window:    F11 or Alt+Enter toggle full screen, Pause pauses (again: goes on),\n"
            "                  F12 saves a screenshot (PNG) in the current directory.\n"
            "  In a terminal:  Ctrl+S pauses (again: goes on), Ctrl+Z stops the job,\n"
            "                  F12 saves a screenshot.\n\n";
    text += "Main settings (environment variables; a bad value stops the program with one line, status 2):\n";
    for (const Main_setting& m : main_settings) {
        const pc::Setting* s = setting_named(m.name);
        if (s == nullptr) continue;
        // A build without screen recorders keeps KOB_RECORD's row only to refuse it.
        if (std::string_view(s->name) == "KOB_RECORD" && s->rule.choices[0] == nullptr) continue;
        std::string line = "  " + std::string(s->name) + "=" + s->values;
        // At least two spaces separate values and description: a line of 40 characters is padded
        // to 42, while one of 41 puts its description on the next line, indented to the same
        // column.
        line += line.size() + 2 <= setting_column ? std::string(setting_column - line.size(), ' ')
                                                  : "\n" + std::string(setting_column, ' ');
        text += line + m.what + "\n";
    }
    text += "\nEvery setting, and more: man 6 " + std::string(program) +
            ", and README.md (in the source, or installed in " + KOB_DOC_DIR + "/).\n";
    return text;
}

} // namespace

std::optional<std::string> information_text(const char* program, int argc, const char* const* argv) {
    // argc counts the program's name too, so --help followed by another argument gives no text
    // here.
    if (argc != 2) return std::nullopt;
    const std::string_view argument = argv[1];
    if (argument == "--help" || argument == "-h") return usage(program);
    if (argument == "--version") return std::string(program) + " " + KOB_VERSION + "\n";
    return std::nullopt;
}

} // namespace platform::hosts

#include "platform/pc/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

constexpr Setting_info table[] = {
    {"KOB_HOST", "window | terminal | headless", "window with a display, else terminal on a terminal, else headless",
     "Where the machine is shown."},
    {"KOB_CLOCK", "real | virtual", "real (window, terminal), virtual (headless)",
     "Machine time from the host clock, or from the modelled cost of each operation (deterministic)."},
    {"KOB_KEYS", "SECONDS:KEY,...", "none",
     "Keys pressed at machine times. KEY: one printable character, ESC, ENTER, SPACE, 0xHH or a decimal code, EXT:NN (extended key, scan code NN)."},
    {"KOB_TRACE", "FILE", "none", "Writes one JSON object per line for each machine event."},
    {"KOB_SPEED", "period | max", "period", "period: video memory at ISA bus speed; max: as fast as the host allows."},
    {"KOB_TIMEOUT", "SECONDS", "60 (or 5 after the last scripted key)",
     "Headless host: machine time at which ESC is pressed until the program ends."},
    {"KOB_PAUSE_AT", "SECONDS", "none",
     "Window and terminal: the machine pauses at this machine time, as if Pause were pressed."},
    {"KOB_ASPECT", "4:3 | square", "4:3", "Window: pixel shape of the monitors of the time, or square pixels."},
    {"KOB_SCALE", "1..16", "the largest that fits the screen", "Window: starting size as a multiple of the picture."},
    {"KOB_FULLSCREEN", "0 | 1", "0", "Window: start in full screen."},
    {"KOB_VOLUME", "0..100", "50", "Speaker volume (50 is a peak of about -12 dBFS)."},
    {"KOB_COLORS", "24bit | 256 | 16", "24bit (16 when TERM is linux)", "Terminal: colour palette used."},
    {"KOB_RECORD", "FILE.gif", "none", "Records everything the screen shows as an animated GIF, in machine time."},
    {"KOB_WAV", "FILE.wav", "none", "Records the speaker as 16-bit mono PCM at 48 kHz, in machine time."},
    {"KOB_FONT", "FILE", "/usr/share/consolefonts/default8x16.psf.gz", "Console font (PSF1, 8x16) for text mode."},
};

[[noreturn]] void fail(const std::string& name, const std::string& value, const std::string& expected) {
    throw Settings_error(name + "=\"" + value + "\" is not valid: expected " + expected);
}

int parse_int(const char* name, const char* text, int lo, int hi) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        fail(name, text, "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return static_cast<int>(v);
}

} // namespace

std::span<const Setting_info> setting_table() { return table; }

Settings load_settings(const Env_lookup& lookup, char** environment) {
    if (environment != nullptr) {
        for (char** e = environment; *e != nullptr; ++e) {
            if (std::strncmp(*e, "KOB_", 4) != 0) continue;
            const char* eq = std::strchr(*e, '=');
            const std::string name(*e, eq ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
            bool known = false;
            for (const Setting_info& s : table) known = known || name == s.name;
            if (!known) throw Settings_error("unknown setting " + name + " (see the README for the KOB_ settings)");
        }
    }
    auto get = [&](const char* name) -> const char* {
        const char* v = lookup(name);
        return (v != nullptr && *v != '\0') ? v : nullptr;
    };
    Settings s;
    if (const char* v = get("KOB_HOST")) {
        const std::string t = v;
        if (t == "window") s.host = Host_kind::window;
        else if (t == "terminal") s.host = Host_kind::terminal;
        else if (t == "headless") s.host = Host_kind::headless;
        else fail("KOB_HOST", t, "window, terminal or headless");
    }
    if (const char* v = get("KOB_CLOCK")) {
        const std::string t = v;
        if (t == "real") s.clock = Clock_kind::real;
        else if (t == "virtual") s.clock = Clock_kind::virtual_time;
        else fail("KOB_CLOCK", t, "real or virtual");
    }
    if (const char* v = get("KOB_KEYS")) s.keys = v;
    if (const char* v = get("KOB_TRACE")) s.trace_path = v;
    if (const char* v = get("KOB_SPEED")) {
        const std::string t = v;
        if (t == "period") s.speed = Speed::period;
        else if (t == "max") s.speed = Speed::max;
        else fail("KOB_SPEED", t, "period or max");
    }
    if (const char* v = get("KOB_TIMEOUT")) {
        char* end = nullptr;
        const double d = std::strtod(v, &end);
        if (end == v || *end != '\0' || !(d > 0.0) || d > 86400.0)
            fail("KOB_TIMEOUT", v, "seconds, more than 0 and at most 86400");
        s.timeout_s = d;
    }
    if (const char* v = get("KOB_PAUSE_AT")) {
        char* end = nullptr;
        const double d = std::strtod(v, &end);
        if (end == v || *end != '\0' || !(d >= 0.0) || d > 86400.0)
            fail("KOB_PAUSE_AT", v, "seconds from 0 to 86400");
        s.pause_at_s = d;
    }
    if (const char* v = get("KOB_ASPECT")) {
        const std::string t = v;
        if (t == "4:3") s.aspect = Aspect::classic;
        else if (t == "square") s.aspect = Aspect::square;
        else fail("KOB_ASPECT", t, "4:3 or square");
    }
    if (const char* v = get("KOB_SCALE")) s.scale = parse_int("KOB_SCALE", v, 1, 16);
    if (const char* v = get("KOB_FULLSCREEN")) s.fullscreen = parse_int("KOB_FULLSCREEN", v, 0, 1) == 1;
    if (const char* v = get("KOB_VOLUME")) s.volume = parse_int("KOB_VOLUME", v, 0, 100);
    if (const char* v = get("KOB_COLORS")) {
        const std::string t = v;
        if (t == "24bit") s.colors = Color_depth::truecolor;
        else if (t == "256") s.colors = Color_depth::palette256;
        else if (t == "16") s.colors = Color_depth::palette16;
        else fail("KOB_COLORS", t, "24bit, 256 or 16");
    }
    if (const char* v = get("KOB_RECORD")) s.record_path = v;
    if (const char* v = get("KOB_WAV")) s.wav_path = v;
    if (const char* v = get("KOB_FONT")) s.font_path = v;
    return s;
}

Settings load_settings_from_environment() {
    return load_settings([](const char* name) { return std::getenv(name); }, environ);
}

} // namespace platform

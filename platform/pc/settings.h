// The machine's and the hosts' settings: environment variables prefixed
// KOB_, one table that documents them all.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/pc/clock.h"

namespace platform {

struct Setting_info {
    const char* name;
    const char* values;
    const char* default_value;
    const char* description;
};

// Every setting there is; the README lists each of them.
std::span<const Setting_info> setting_table();

enum class Host_kind { window, terminal, headless };
enum class Speed { period, max };
enum class Aspect { classic, square };
enum class Color_depth { truecolor, palette256, palette16 };

struct Settings {
    std::optional<Host_kind> host;   // unset: chosen by what is available
    std::optional<Clock_kind> clock; // unset: real for window/terminal, virtual headless
    std::string keys;                // key script, parsed by parse_key_script
    std::string trace_path;
    Speed speed = Speed::period;
    std::optional<double> timeout_s;  // headless: when ESC is pressed
    std::optional<double> pause_at_s; // window, terminal: machine time to pause at
    Aspect aspect = Aspect::classic;
    int scale = 0;                    // 0: the largest that fits
    bool fullscreen = false;
    int volume = 50;                  // 0..100
    std::optional<Color_depth> colors;
    std::string record_path;          // animated GIF
    std::string wav_path;
    std::string font_path;
    // Not from the environment: the window host draws into this existing X
    // window (0: the root window) instead of opening one (screen saver).
    std::optional<unsigned long> x_window;
};

class Settings_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the settings through `lookup` (getenv by default). Throws
// Settings_error with a one-line message for a bad value or an unknown
// KOB_ variable named in `environment`.
using Env_lookup = std::function<const char*(const char*)>;
Settings load_settings(const Env_lookup& lookup, char** environment);
Settings load_settings_from_environment();

} // namespace platform

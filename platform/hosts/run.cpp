#include "platform/hosts/run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/record/recordings.h"

namespace platform {

namespace {

constexpr std::int64_t default_timeout_ns = 60'000'000'000;
constexpr std::int64_t after_last_key_ns = 5'000'000'000;

const Host_driver host_drivers[] = {
    {Host_kind::window, "window", &create_window_host},
    {Host_kind::terminal, "terminal", &create_terminal_host},
    {Host_kind::headless, "headless", &create_headless_host},
};

} // namespace

Host_kind default_host_kind() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0')) return Host_kind::window;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return Host_kind::terminal;
    return Host_kind::headless;
}

Machine_config machine_config_for(const Settings& settings, Host_kind host) {
    Machine_config config;
    config.clock = settings.clock.value_or(host == Host_kind::headless ? Clock_kind::virtual_time : Clock_kind::real);
    config.timing = settings.speed == Speed::max ? Timing::max() : Timing::period();
    config.keys = parse_key_script(settings.keys);
    config.trace_path = settings.trace_path;
    config.pace_to_real = host != Host_kind::headless && config.clock == Clock_kind::virtual_time;
    if (host != Host_kind::headless && settings.pause_at_s)
        config.pause_at_ns = static_cast<std::int64_t>(*settings.pause_at_s * 1e9);
    if (host == Host_kind::headless) {
        if (settings.timeout_s) {
            config.quit_at_ns = static_cast<std::int64_t>(*settings.timeout_s * 1e9);
        } else {
            std::int64_t last = 0;
            for (const Scripted_key& k : config.keys) last = std::max(last, k.t_ns);
            config.quit_at_ns = std::max(default_timeout_ns, last + after_last_key_ns);
        }
    }
    return config;
}

namespace {

int run_with_settings(const char* name, Program_main main, int argc, char** argv, std::optional<unsigned long> x_window) {
    Settings settings;
    Machine_config config;
    Host_kind kind = Host_kind::headless;
    try {
        settings = load_settings_from_environment();
        settings.x_window = x_window;
        kind = x_window ? Host_kind::window : settings.host.value_or(default_host_kind());
        config = machine_config_for(settings, kind);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return settings_error_status;
    }
    try {
        std::unique_ptr<Host> host;
        for (const Host_driver& d : host_drivers)
            if (d.kind == kind) host = d.create(settings);
        Recordings recordings(settings); // outlives the machine that reports to it
        Machine machine(config);
        recordings.attach(machine);
        const int status = host->run(machine, Program{name, main, argc, argv});
        recordings.check();
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

} // namespace

int run_program(const char* name, Program_main main, int argc, char** argv) {
    return run_with_settings(name, main, argc, argv, std::nullopt);
}

int run_program_in_x_window(const char* name, Program_main main, int argc, char** argv, unsigned long x_window_id) {
    return run_with_settings(name, main, argc, argv, x_window_id);
}

} // namespace platform

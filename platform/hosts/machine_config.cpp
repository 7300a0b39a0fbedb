/*
 * Turns the settings and the host's properties into the configuration a machine is built from. The
 * clock is settled first, because speed and pacing depend on it. Then come the key script and the
 * start time, and from these the quit time of a run that nobody watches.
 */
#include "platform/hosts/machine_config.h"

#include <algorithm>

namespace platform::hosts {

namespace {

constexpr std::int64_t default_timeout_ns = 60'000'000'000;
constexpr std::int64_t after_last_key_ns = 5'000'000'000;

} // namespace

pc::Machine_config machine_config_for(const pc::Settings& settings, const Host_properties& host) {
    pc::Machine_config config;
    if (settings.has("KOB_CLOCK"))
        config.clock = settings.text("KOB_CLOCK") == "real" ? pc::Clock_kind::real : pc::Clock_kind::virtual_time;
    else
        config.clock = host.paced ? pc::Clock_kind::real : pc::Clock_kind::virtual_time;
    // With the virtual clock machine time is the modelled cost, so free
    // video writes would only stretch the host time a machine second
    // takes; there max keeps the costs and lifts the pacing instead.
    const bool max_speed = settings.text("KOB_SPEED") == "max";
    const bool virtual_clock = config.clock == pc::Clock_kind::virtual_time;
    config.timing = max_speed && !virtual_clock ? pc::Timing::max() : pc::Timing::period();
    config.keys = pc::parse_key_script(settings.text("KOB_KEYS"));
    config.trace_path = settings.text("KOB_TRACE");
    config.trace_replaces_file = settings.text("KOB_OVERWRITE") == "1";
    // A paced host gets the real clock by default, so this holds only when KOB_CLOCK asks it for
    // another one.
    config.pace_to_real = host.paced && virtual_clock && !max_speed;
    const std::optional<double> pause_at_s = settings.number("KOB_PAUSE_AT");
    if (host.interactive && pause_at_s) config.pause_at_ns = pc::seconds_to_ns(*pause_at_s);
    if (const std::optional<double> start_at_s = settings.number("KOB_START_AT"))
        config.start_at_ns = pc::seconds_to_ns(*start_at_s);
    if (!host.interactive) {
        if (const std::optional<double> timeout_s = settings.number("KOB_TIMEOUT")) {
            config.quit_at_ns = pc::seconds_to_ns(*timeout_s);
        } else {
            // The default limit moves with the script. Without keys or a start time it is 60 s; a
            // last key at 58 s gives 58 + 5 = 63 s, so the program still has time to react.
            std::int64_t last = 0;
            for (const pc::Scripted_key& k : config.keys) last = std::max(last, k.t_ns);
            if (config.start_at_ns) last = std::max(last, *config.start_at_ns);
            config.quit_at_ns = std::max(default_timeout_ns, last + after_last_key_ns);
        }
    }
    return config;
}

} // namespace platform::hosts

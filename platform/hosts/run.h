// The entry point of the demo executables: reads the KOB_ settings, builds
// the machine, its host and its recordings, and runs the program on it.
#pragma once

#include <span>
#include <string>

#include "platform/hosts/host.h"
#include "platform/hosts/machine_config.h"

namespace platform::hosts {

// Exit status for a bad setting; nothing has started then.
constexpr int settings_error_status = 2;

// `given`: settings the program gives itself, over the environment's.
int run_program(const char* name, Program_main main, int argc, char** argv, std::span<const Given_setting> given = {});

// Every setting: KOB_HOST, the machine's, the presentation's, then each
// recorder's and each host's rows, each name once.
std::span<const pc::Setting> all_settings();
// All settings, read from the environment (Settings_error on a bad one).
pc::Settings load_settings_from_environment();

// The host KOB_HOST names, else the first usable one of the table.
// Throws Settings_error when KOB_HOST names a host this build does not
// have (a value the program gave, not one checked against the row).
const Host_entry& chosen_host(const pc::Settings& settings);

} // namespace platform::hosts

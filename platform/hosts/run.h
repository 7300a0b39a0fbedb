// The entry point of the demo executables: reads the KOB_ settings, builds
// the machine, its host and its recordings, and runs the program on it.
#pragma once

#include <span>
#include <string>

#include "platform/hosts/host.h"
#include "platform/hosts/machine_config.h"

namespace platform {

// Exit status for a bad setting; nothing has started then.
constexpr int settings_error_status = 2;

int run_program(const char* name, Program_main main, int argc, char** argv);
// The same in the window host, drawing into the existing X window
// `x_window_id` (0: the root window), as a screen saver does.
int run_program_in_x_window(const char* name, Program_main main, int argc, char** argv, unsigned long x_window_id);

// Every setting: KOB_HOST, the machine's, the presentation's, then each
// recorder's and each host's rows, each name once.
std::span<const Setting> all_settings();
// All settings, read from the environment (Settings_error on a bad one).
Settings load_settings_from_environment();

// The host KOB_HOST names, else the first usable one of the table.
const Host_entry& chosen_host(const Settings& settings);

} // namespace platform

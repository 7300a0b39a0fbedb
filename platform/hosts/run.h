// The entry point of the demo executables: reads the KOB_ settings, builds
// the machine and its host, and runs the program on it.
#pragma once

#include "platform/hosts/host.h"

namespace platform {

// Exit status for a bad setting; nothing has started then.
constexpr int settings_error_status = 2;

int run_program(const char* name, Program_main main, int argc, char** argv);
// The same in the window host, drawing into the existing X window
// `x_window_id` (0: the root window), as a screen saver does.
int run_program_in_x_window(const char* name, Program_main main, int argc, char** argv, unsigned long x_window_id);

// The machine configuration the settings ask for, on the given host.
Machine_config machine_config_for(const Settings& settings, Host_kind host);

// The host chosen when KOB_HOST is unset.
Host_kind default_host_kind();

} // namespace platform

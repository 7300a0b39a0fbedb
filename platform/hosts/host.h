// A host shows the virtual PC somewhere and feeds it input: a window, a
// terminal, or nothing at all. Each host has a small driver entry.
#pragma once

#include <memory>

#include "platform/pc/machine.h"
#include "platform/pc/settings.h"

namespace platform {

// A demo program's entry point; returns the program's exit status.
using Program_main = int (*)(int argc, char** argv);

struct Program {
    const char* name; // "kob", "kob2": window title, file names
    Program_main main;
    int argc;
    char** argv;
};

// Runs `program` on `machine` (on the thread it chooses), making the
// machine current there, and calls machine.finish with its status.
int run_on_machine(Machine& machine, const Program& program);

class Host {
public:
    virtual ~Host() = default;
    // Starts showing, runs the program to its end and returns its status.
    // Throws std::runtime_error (a one-line message) when the host cannot
    // start at all; nothing has run then.
    virtual int run(Machine& machine, const Program& program) = 0;
};

struct Host_driver {
    Host_kind kind;
    const char* name;
    std::unique_ptr<Host> (*create)(const Settings& settings);
};

std::unique_ptr<Host> create_headless_host(const Settings& settings);
std::unique_ptr<Host> create_window_host(const Settings& settings);
std::unique_ptr<Host> create_terminal_host(const Settings& settings);

} // namespace platform

// A host shows the virtual PC somewhere and feeds it input: a window, a
// terminal, or nothing at all. Each host declares itself in one entry,
// `const Host_entry NAME_host`, defined in its own sources: its name, the
// settings it reads, its properties and how to make it. A kob_host(NAME
// ...) line in platform/hosts/CMakeLists.txt builds it and puts the entry
// in the host table.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/pc/machine.h"
#include "platform/pc/settings.h"

namespace platform::hosts {

// A demo program's entry point; returns the program's exit status.
using Program_main = int (*)(int argc, char** argv);

struct Program {
    const char* name; // "kob", "kob2": window title, file names
    Program_main main;
    int argc;
    char** argv;
};

// A setting the program gives itself (a screen saver's window): it
// overrides the environment's value and is not checked against a row.
struct Given_setting {
    std::string name;
    std::string value;
};

// Runs `program` on `machine` (on the thread it chooses), making the
// machine current there, and calls machine.finish with its status.
int run_on_machine(pc::Machine& machine, const Program& program);

class Host {
public:
    virtual ~Host() = default;
    // Starts showing, runs the program to its end and returns its status.
    // Throws std::runtime_error (a one-line message) when the host cannot
    // start at all; nothing has run then.
    virtual int run(pc::Machine& machine, const Program& program) = 0;
};

struct Host_properties {
    // A person watches and types: the machine may pause (KOB_PAUSE_AT) and
    // never quits by itself. Otherwise ESC is pressed at KOB_TIMEOUT.
    bool interactive;
    // Shown as it runs: the default clock is the host's real one, and a
    // virtual clock is held back to the host clock's pace.
    bool paced;
};

struct Host_entry {
    const char* name; // the KOB_HOST value
    std::span<const pc::Setting> settings;
    Host_properties properties;
    // Whether this host is the one to choose when KOB_HOST is unset; the
    // first entry of the table that is usable is chosen.
    bool (*usable_by_default)();
    // When it is chosen so, for the documentation ("with a display").
    const char* chosen_when;
    std::unique_ptr<Host> (*create)(const pc::Settings& settings);
};

// Every host this build has, in the order the default is chosen.
std::span<const Host_entry* const> host_table();
// The entry named `name`, or null.
const Host_entry* find_host(std::string_view name);

} // namespace platform::hosts

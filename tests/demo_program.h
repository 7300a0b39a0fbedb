// A demo run in this process, by a test or a benchmark: one process may
// run KOB2 more than once, so its globals are first put back as they are
// when the program is loaded (KOB keeps none that a run changes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kob2/quick.h"
#include "platform/pc/key_script.h"
#include "platform/pc/machine.h"

namespace demo_program {

// KOB2's globals as at load.
inline void reset_kob2() {
    quick::Denob = 1;
    quick::yesound = 0;
}

// A demo in a table of cases.
struct Program_case {
    const char* name;
    int (*main)(int, char**);
    const char* argument; // after the name (one that skips the info screen), or null
    const char* keys;     // a key script for the machine, or empty
    double run_s;         // machine time until the machine quits
};

// The machine a case runs on: its keys, quitting after run_s.
inline platform::pc::Machine_config machine_config(const Program_case& program) {
    platform::pc::Machine_config config;
    config.keys = platform::pc::parse_key_script(program.keys);
    config.quit_at_ns = static_cast<std::int64_t>(program.run_s * 1e9);
    return config;
}

// Runs `main` as the program `name` with `arguments` on `machine` to its
// end, KOB2's globals first as at load. Returns the program's status.
inline int run(platform::pc::Machine& machine, const char* name, int (*main)(int, char**),
               const std::vector<std::string>& arguments = {}) {
    reset_kob2();
    std::vector<std::string> words{name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    platform::pc::Machine_scope scope(machine);
    const int status = main(static_cast<int>(words.size()), argv.data());
    machine.finish(status);
    return status;
}

// The same for a case: its argument, if it has one.
inline int run(platform::pc::Machine& machine, const Program_case& program) {
    std::vector<std::string> arguments;
    if (program.argument != nullptr) arguments.emplace_back(program.argument);
    return run(machine, program.name, program.main, arguments);
}

} // namespace demo_program

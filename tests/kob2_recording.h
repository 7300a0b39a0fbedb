// KOB2 recorded for the recording tests: in this process with recorders
// watching its machine, and through the executable with the KOB_ settings.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_program.h"
#include "kob2/quick.h"
#include "platform/pc/key_script.h"
#include "platform/pc/machine.h"

namespace kob2_recording {

using namespace platform::pc;

inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + "recording_test_" + std::to_string(getpid()) + "_" + name;
}

inline std::vector<unsigned char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Tone {
    std::int64_t t_ns;
    double freq_hz;
};

class Watcher : public Machine_observer {
public:
    void on_frame(const Screen_state& s) override { states.push_back(s); }
    void on_tone(std::int64_t t_ns, double freq_hz) override { tones.push_back({t_ns, freq_hz}); }
    void on_exit(std::int64_t t_ns, int) override { exit_ns = t_ns; }

    std::vector<Screen_state> states;
    std::vector<Tone> tones;
    std::int64_t exit_ns = -1;
};

// KOB2 with its melody: the info screen, dismissed at 0.5 s, the greeting,
// then the scroller until ESC at `quit_s`, with `observers` watching (and
// the trace written to `trace_path` when given).
inline void run_in_process(double quit_s, const std::vector<Machine_observer*>& observers,
                           const std::string& trace_path = "") {
    Machine m({.keys = parse_key_script("0.5:x"),
               .quit_at_ns = static_cast<std::int64_t>(quit_s * 1e9),
               .trace_path = trace_path});
    for (Machine_observer* o : observers) m.add_observer(o);
    demo_program::run(m, "kob2", &quick::main);
}

struct Command_result {
    int status;
    std::string stderr_text;
};

// The kob2 executable, headless, with `env` (NAME=value words) and `args`;
// `shell_prefix` runs before it in the same shell.
inline Command_result run_executable(const std::string& env, const std::string& args,
                                     const std::string& shell_prefix = "") {
    const std::string err = temp_path("stderr.txt");
    const std::string command = shell_prefix + "env -u DISPLAY -u WAYLAND_DISPLAY KOB_HOST=headless " + env + " " +
                                std::string(KOB_BINARY_DIR) + "/bin/kob2 " + args + " </dev/null >/dev/null 2>" + err;
    const int raw = std::system(command.c_str());
    const std::vector<unsigned char> text = file_bytes(err);
    std::remove(err.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(text.begin(), text.end())};
}

} // namespace kob2_recording

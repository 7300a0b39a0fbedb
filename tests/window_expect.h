// What a window should show, for the window host's tests: the program run
// on an in-process machine of the same settings up to the same pause, and
// the picture compared pixel by pixel.
#pragma once

#include <fstream>
#include <map>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/picture/render.h"
#include "platform/hosts/run.h"
#include "platform/hosts/window/window_layout.h"
#include "wait_until.h"
#include "x_display.h"

namespace window_expect {

using namespace platform;
using namespace std::chrono_literals;

// The expected picture: the same program on a machine of the same settings
// in this process, up to the same pause.

class Last_frame : public Machine_observer {
public:
    void on_frame(const Screen_state& s) override {
        std::lock_guard lock(mutex);
        state = s;
    }
    std::mutex mutex;
    Screen_state state;
};

inline Screen_state state_at_pause(Program_main main, std::vector<std::string> args, double pause_s, const std::string& keys) {
    Settings settings;
    settings.set("KOB_CLOCK", "virtual");
    settings.set("KOB_KEYS", keys);
    char pause_text[32];
    std::snprintf(pause_text, sizeof pause_text, "%.17g", pause_s);
    settings.set("KOB_PAUSE_AT", pause_text);
    Machine_config config = machine_config_for(settings, find_host("window")->properties);
    config.pace_to_real = false;
    Machine machine(config);
    Last_frame last;
    machine.add_observer(&last);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const Program program{"test", main, static_cast<int>(args.size()), argv.data()};
    std::thread worker([&] { run_on_machine(machine, program); });
    const bool paused = test_wait::wait_for(30s, [&] { return machine.paused(); }, 1ms);
    Screen_state state;
    {
        std::lock_guard lock(last.mutex);
        state = last.state;
    }
    machine.request_quit();
    worker.join();
    EXPECT_TRUE(paused) << "the in-process machine never reached the pause";
    return state;
}

// Source coordinate shown at window offset i of a picture enlarged from
// `src` to `dst` pixels, sampled at the centre of the window pixel.
inline int sample(int i, int src, int dst) { return static_cast<int>((2LL * i + 1) * src / (2LL * dst)); }

// Counts window pixels that differ from mode 13h video memory shown
// through the DAC in rectangle `r` (black outside it).
inline int graphics_mismatches(const x_test::Xvfb::Image& shot, const Screen_state& s, Rect r, std::string& first) {
    int bad = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            Rgb want = 0;
            if (r.contains(x, y)) {
                const int column = sample(x - r.x, graphics_width, r.width);
                const int row = sample(y - r.y, graphics_height, r.height);
                want = dac_rgb(s.dac, s.vram[static_cast<std::size_t>(row * graphics_width + column)]);
            }
            if (shot.at(x, y) != want && bad++ == 0) {
                std::ostringstream o;
                o << "first at (" << x << ", " << y << "): 0x" << std::hex << shot.at(x, y) << " instead of 0x" << want;
                first = o.str();
            }
        }
    }
    return bad;
}

inline int count_nonzero(const std::array<byte, Vga::vram_bytes>& vram) {
    int n = 0;
    for (std::size_t i = 0; i < 64000; ++i) n += vram[i] != 0;
    return n;
}

// Lines of `event` that a running program's trace has written out so far
// (whole lines only: the file grows as its buffer fills).
inline int events_written(const std::string& path, const std::string& event) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::string wanted = "\"event\":\"" + event + "\"";
    int n = 0;
    for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        n += all.find(wanted, start) < end;
    return n;
}

inline std::vector<std::map<std::string, std::string>> read_trace(const std::string& path) {
    // Flat JSON objects of numbers, booleans and plain strings.
    std::vector<std::map<std::string, std::string>> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::map<std::string, std::string> fields;
        std::size_t i = 1;
        while (i < line.size()) {
            const std::size_t k0 = line.find('"', i);
            if (k0 == std::string::npos) break;
            const std::size_t k1 = line.find('"', k0 + 1);
            const std::size_t colon = line.find(':', k1);
            std::size_t v1 = line.find_first_of(",}", colon);
            std::string value = line.substr(colon + 1, v1 - colon - 1);
            if (!value.empty() && value[0] == '"') value = value.substr(1, value.size() - 2);
            fields[line.substr(k0 + 1, k1 - k0 - 1)] = value;
            i = v1 + 1;
        }
        lines.push_back(fields);
    }
    return lines;
}

} // namespace window_expect

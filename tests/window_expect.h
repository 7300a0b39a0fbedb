// What a window should show, for the window host's tests: the state the
// program presented last by the pause time, run on an in-process machine of
// the same settings without a pause, and the picture compared pixel by pixel.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/picture/render.h"
#include "platform/hosts/run.h"
#include "platform/hosts/window/window_layout.h"
#include "wait_until.h"
#include "x_display.h"

namespace window_expect {

using namespace platform::picture;
using namespace platform::hosts;
using namespace std::chrono_literals;

// The expected picture: the state that the same program on a machine of
// the same settings, run in this process without a pause, presented last
// by the pause time. A pause shows the last whole state and adds none.

class Last_frame_by : public platform::pc::Machine_observer {
public:
    explicit Last_frame_by(std::int64_t t_ns) : t_ns_(t_ns) {}
    void on_frame(const platform::pc::Screen_state& s) override {
        if (s.t_ns <= t_ns_) state = s;
    }
    platform::pc::Screen_state state;

private:
    std::int64_t t_ns_;
};

inline platform::pc::Screen_state state_at_pause(Program_main main, std::vector<std::string> args, double pause_s,
                                                 const std::string& keys) {
    platform::pc::Settings settings;
    settings.set("KOB_CLOCK", "virtual");
    settings.set("KOB_KEYS", keys);
    platform::pc::Machine_config config = machine_config_for(settings, find_host("window")->properties);
    config.pace_to_real = false;
    const auto pause_ns = static_cast<std::int64_t>(pause_s * 1e9);
    config.quit_at_ns = pause_ns + 1; // ESC from then on: nothing later is wanted
    platform::pc::Machine machine(config);
    Last_frame_by last(pause_ns);
    machine.add_observer(&last);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const Program program{"test", main, static_cast<int>(args.size()), argv.data()};
    run_on_machine(machine, program);
    EXPECT_GT(last.state.number, 0u) << "nothing was presented by the pause time";
    return last.state;
}

// Source coordinate shown at window offset i of a picture enlarged from
// `src` to `dst` pixels, sampled at the centre of the window pixel.
inline int sample(int i, int src, int dst) { return static_cast<int>((2LL * i + 1) * src / (2LL * dst)); }

// Counts window pixels that differ from mode 13h video memory shown
// through the DAC in rectangle `r` (black outside it).
inline int graphics_mismatches(const x_test::Xvfb::Image& shot, const platform::pc::Screen_state& s, Rect r,
                               std::string& first) {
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

inline int count_nonzero(const std::array<byte, platform::pc::Vga::vram_bytes>& vram) {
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

// Bytes per frame and encoding CPU time of the terminal host's pictures:
// both demos run on the virtual PC (virtual clock) and every presented
// screen goes through the terminal view at 120x46 cells of 8x16 pixels,
// where mode 13h is 960x720 at 4:3, as kitty graphics, sixel and half
// blocks. KOB2 runs until its ball flag is complete; its last 3 seconds
// are reported on their own.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/hosts/terminal/terminal_view.h"
#include "platform/pc/key_script.h"
#include "platform/pc/machine.h"
#include "tests/demo_program.h"

using namespace platform::pc;
using namespace platform::hosts;

namespace {

double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class Meter : public Machine_observer {
public:
    explicit Meter(Graphics_protocol protocol)
        : view_(Color_depth::truecolor, graphics(protocol), platform::picture::Aspect::classic) {
        std::string out;
        view_.reset(platform::picture::Size{120, 46}, platform::picture::Size{8, 16}, out);
    }
    static Terminal_graphics graphics(Graphics_protocol protocol) {
        Terminal_graphics g;
        g.protocol = protocol;
        g.cell_px = platform::picture::Size{8, 16};
        return g;
    }
    void on_frame(const Screen_state& state) override {
        out_.clear();
        const double start = thread_cpu_s();
        view_.show(state, out_);
        const double cpu = thread_cpu_s() - start;
        if (state.mode != 0x13) return;
        if (first_) {
            first_ = false;
            first_bytes = out_.size();
            return;
        }
        bytes.push_back(out_.size());
        cpu_s.push_back(cpu);
        t_ns.push_back(state.t_ns);
    }
    std::size_t first_bytes = 0;
    std::vector<std::size_t> bytes;
    std::vector<double> cpu_s;
    std::vector<std::int64_t> t_ns;

private:
    Terminal_view view_;
    std::string out_;
    bool first_ = true;
};

void report(const char* what, std::vector<std::size_t> bytes, std::vector<double> cpu) {
    if (bytes.empty()) return;
    std::sort(bytes.begin(), bytes.end());
    const double mean = static_cast<double>(std::accumulate(bytes.begin(), bytes.end(), std::size_t{0})) /
                        static_cast<double>(bytes.size());
    const double cpu_mean = std::accumulate(cpu.begin(), cpu.end(), 0.0) / static_cast<double>(cpu.size());
    std::sort(cpu.begin(), cpu.end());
    std::printf(
        "  %-28s %5zu frames: bytes median %7zu, mean %8.0f, 90%% %7zu, max %7zu; CPU mean %.3f ms, 90%% %.3f ms\n",
        what, bytes.size(), bytes[bytes.size() / 2], mean, bytes[bytes.size() * 9 / 10], bytes.back(), cpu_mean * 1e3,
        cpu[cpu.size() * 9 / 10] * 1e3);
}

} // namespace

int main() {
    const demo_program::Program_case programs[] = {{"kob", &cube::main, "NOINFO", "", 20.0},
                                                   {"kob2", &quick::main, "N", "", 32.0}};
    for (const demo_program::Program_case& program : programs) {
        for (const Graphics_protocol protocol :
             {Graphics_protocol::kitty, Graphics_protocol::sixel, Graphics_protocol::blocks}) {
            const Machine_config config = demo_program::machine_config(program);
            Machine machine(config);
            Meter meter(protocol);
            machine.add_observer(&meter);
            demo_program::run(machine, program);
            std::printf("%s, %s at 960x720 (120x46 cells of 8x16): first picture %zu bytes\n", program.name,
                        protocol_name(protocol), meter.first_bytes);
            report("every frame after it", meter.bytes, meter.cpu_s);
            if (std::string(program.name) == "kob2") {
                std::vector<std::size_t> bytes;
                std::vector<double> cpu;
                for (std::size_t i = 0; i < meter.bytes.size(); ++i)
                    if (meter.t_ns[i] >= config.quit_at_ns.value() - 3'000'000'000) {
                        bytes.push_back(meter.bytes[i]);
                        cpu.push_back(meter.cpu_s[i]);
                    }
                report("full flag (last 3 s)", bytes, cpu);
            }
        }
    }
}

// The machine thread on the real clock, with no host around it: runs KOB2
// (its scroller and then its ball flag) or KOB for a while and prints what
// the thread cost and how exact its frames were.
//   - CPU of the machine thread in percent of one core, and its context
//     switches (wake-ups) a second, from getrusage(RUSAGE_THREAD);
//   - KOB2: the frame period (time between the first changes of two
//     frames, in machine time) after the greeting: mean, 99th percentile
//     and largest;
//   - KOB: frames presented a second and how many retraces passed with no
//     frame presented;
//   - drift: the slope of host time against machine time at the
//     presentations, in parts per million, and how far the two were apart.
//
// Usage: real_clock_timing kob2|kob [SECONDS]   (default 30)
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/pc/machine.h"

namespace {

struct Presentation {
    std::int64_t t_ns;
    std::int64_t drawn_ns;
    std::int64_t host_ns;
    int mode;
};

class Recorder : public platform::pc::Machine_observer {
public:
    void on_frame(const platform::pc::Screen_state& state) override {
        frames.push_back({state.t_ns, state.drawn_ns, platform::pc::Machine_clock::host_ns(), state.mode});
    }
    std::vector<Presentation> frames;
};

double seconds_of(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "kob2") != 0 && std::strcmp(argv[1], "kob") != 0)) {
        std::fputs("usage: real_clock_timing kob2|kob [SECONDS]\n", stderr);
        return 2;
    }
    const bool kob2 = std::strcmp(argv[1], "kob2") == 0;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 30.0;
    platform::pc::Machine_config config;
    config.clock = platform::pc::Clock_kind::real;
    config.quit_at_ns = static_cast<std::int64_t>(seconds * 1e9);
    platform::pc::Machine machine(config);
    Recorder recorder;
    machine.add_observer(&recorder);

    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const std::int64_t host_start = platform::pc::Machine_clock::host_ns();
    {
        platform::pc::Machine_scope scope(machine);
        std::string name = kob2 ? "kob2" : "kob", argument = kob2 ? "N" : "NOINFO";
        char* program_argv[] = {name.data(), argument.data(), nullptr};
        machine.finish(kob2 ? quick::main(2, program_argv) : cube::main(2, program_argv));
    }
    getrusage(RUSAGE_THREAD, &after);
    const double wall_s = static_cast<double>(platform::pc::Machine_clock::host_ns() - host_start) / 1e9;
    const double cpu_s = seconds_of(after.ru_utime) + seconds_of(after.ru_stime) - seconds_of(before.ru_utime) -
                         seconds_of(before.ru_stime);
    const double switches = static_cast<double>(after.ru_nvcsw + after.ru_nivcsw - before.ru_nvcsw - before.ru_nivcsw);
    std::printf("%s: %.1f s; machine thread %.2f%% of one core, %.0f wake-ups a second\n", argv[1], wall_s,
                100.0 * cpu_s / wall_s, switches / wall_s);

    std::vector<Presentation> graphics;
    for (const Presentation& p : recorder.frames)
        if (p.mode == 0x13 && p.t_ns > 3'000'000'000) graphics.push_back(p); // past the greeting
    if (graphics.size() < 10) {
        std::puts("too few frames to measure");
        return 1;
    }
    if (kob2) {
        std::vector<double> periods;
        for (std::size_t i = 1; i < graphics.size(); ++i)
            periods.push_back(static_cast<double>(graphics[i].drawn_ns - graphics[i - 1].drawn_ns) / 1e6);
        double sum = 0;
        for (double p : periods) sum += p;
        std::sort(periods.begin(), periods.end());
        std::printf("frame period: mean %.4f ms, p99 %.4f ms, max %.4f ms (%zu frames)\n",
                    sum / static_cast<double>(periods.size()),
                    periods[std::min(periods.size() - 1, periods.size() * 99 / 100)], periods.back(), periods.size());
    } else {
        const std::int64_t retrace_ns = platform::pc::Vga::frame_start_ns(1);
        std::int64_t missed = 0;
        for (std::size_t i = 1; i < graphics.size(); ++i)
            missed += (graphics[i].t_ns - graphics[i - 1].t_ns) / retrace_ns - 1 +
                      ((graphics[i].t_ns - graphics[i - 1].t_ns) % retrace_ns > retrace_ns / 2);
        const double span_s = static_cast<double>(graphics.back().t_ns - graphics.front().t_ns) / 1e9;
        std::printf("frames: %.2f a second; %lld retraces passed without a frame\n",
                    static_cast<double>(graphics.size() - 1) / span_s, static_cast<long long>(missed));
    }
    // Least squares of (host - machine) against machine time.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, lo = 1e18, hi = -1e18;
    const Presentation& first = graphics.front();
    for (const Presentation& p : graphics) {
        const double x = static_cast<double>(p.t_ns - first.t_ns) / 1e9;
        const double y = static_cast<double>((p.host_ns - first.host_ns) - (p.t_ns - first.t_ns)) / 1e3; // us
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
        lo = std::min(lo, y), hi = std::max(hi, y);
    }
    const double slope_us_per_s = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    std::printf("drift: %.2f ppm; host minus machine time within %.0f us\n", slope_us_per_s, hi - lo);
    return 0;
}

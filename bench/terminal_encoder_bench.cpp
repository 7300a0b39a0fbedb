// The terminal host's work per frame on KOB2's ball flag: the screens of
// three seconds with the flag complete, recorded on the virtual PC, turned
// into cells (compose) and into terminal output (encode) at 330x110 (the
// whole picture) and at 80x25, each step over whole grids. BM_terminal_view
// is what the host does per frame, both steps as the view takes them (only
// the rows that changed), for the flag and for the scroller before it
// (three seconds from 5 s in, eight rows of video memory changing) at
// 330x110, 160x50 and 80x25: the scroller's cost should not grow with the
// terminal. The counter core_percent is the share of one core the step
// takes at KOB2's 33.3 frames a second; bytes_per_frame is the mean output.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kob2/quick.h"
#include "platform/hosts/terminal/terminal_encoder.h"
#include "platform/hosts/terminal/terminal_picture.h"
#include "platform/hosts/terminal/terminal_view.h"
#include "platform/pc/machine.h"
#include "tests/demo_program.h"

namespace {

constexpr std::int64_t flag_complete_ns = 29'000'000'000;
constexpr std::int64_t scroller_from_ns = 5'000'000'000;
constexpr std::int64_t recorded_ns = 3'000'000'000;
constexpr double frames_per_second = 1000.0 / 30.0;

using Screens = std::vector<std::unique_ptr<platform::pc::Screen_state>>;

class Recorder : public platform::pc::Machine_observer {
public:
    explicit Recorder(std::int64_t from_ns) : from_ns_(from_ns) {}
    void on_frame(const platform::pc::Screen_state& state) override {
        if (state.t_ns >= from_ns_ && state.mode == 0x13)
            states.push_back(std::make_unique<platform::pc::Screen_state>(state));
    }
    Screens states;

private:
    std::int64_t from_ns_;
};

Screens record_screens(std::int64_t from_ns) {
    platform::pc::Machine_config config;
    config.quit_at_ns = from_ns + recorded_ns;
    platform::pc::Machine machine(config);
    auto recorder = std::make_unique<Recorder>(from_ns);
    machine.add_observer(recorder.get());
    demo_program::run(machine, "kob2", &quick::main, {"N"});
    return std::move(recorder->states);
}

const Screens& flag_screens() {
    static const Screens recorded = record_screens(flag_complete_ns);
    return recorded;
}

const Screens& scroller_screens() {
    static const Screens recorded = record_screens(scroller_from_ns);
    return recorded;
}

std::vector<platform::hosts::Cell_grid> composed(int columns, int rows) {
    std::vector<platform::hosts::Cell_grid> grids;
    for (const auto& state : flag_screens()) {
        platform::hosts::Cell_grid grid(columns, rows);
        platform::hosts::compose_picture(*state, platform::hosts::Color_depth::truecolor, grid);
        grids.push_back(std::move(grid));
    }
    return grids;
}

void set_core_percent(benchmark::State& state) {
    // time per frame x frames per second x 100, as time / (frames / (fps x 100))
    state.counters["core_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (frames_per_second * 100.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_terminal_encode(benchmark::State& state) {
    const int columns = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
    const std::vector<platform::hosts::Cell_grid> grids = composed(columns, rows);
    platform::hosts::Terminal_encoder encoder(platform::hosts::Color_depth::truecolor);
    std::string out;
    encoder.reset(columns, rows, out);
    encoder.update(grids.back(), out);
    std::size_t next = 0, bytes = 0;
    for (auto _ : state) {
        out.clear();
        encoder.update(grids[next], out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
        if (++next == grids.size()) next = 0;
    }
    set_core_percent(state);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_terminal_encode)->Args({330, 110})->Args({80, 25})->Unit(benchmark::kMicrosecond);

void BM_terminal_compose(benchmark::State& state) {
    const int columns = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
    const auto& screens = flag_screens();
    platform::hosts::Cell_grid grid(columns, rows);
    std::size_t next = 0;
    for (auto _ : state) {
        platform::hosts::compose_picture(*screens[next], platform::hosts::Color_depth::truecolor, grid);
        benchmark::DoNotOptimize(&grid.at(0, 0));
        if (++next == screens.size()) next = 0;
    }
    set_core_percent(state);
}
BENCHMARK(BM_terminal_compose)->Args({330, 110})->Args({80, 25})->Unit(benchmark::kMicrosecond);

// Scene 0 the flag, 1 the scroller.
void BM_terminal_view(benchmark::State& state) {
    const Screens& screens = state.range(0) == 0 ? flag_screens() : scroller_screens();
    const platform::picture::Size cells{static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
    platform::hosts::Terminal_view view(platform::hosts::Color_depth::truecolor, platform::hosts::Terminal_graphics{},
                                        platform::picture::Aspect::classic);
    std::string out;
    view.reset(cells, platform::picture::Size{}, out);
    view.show(*screens.back(), out);
    std::size_t next = 0, bytes = 0;
    for (auto _ : state) {
        out.clear();
        view.show(*screens[next], out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
        if (++next == screens.size()) next = 0;
    }
    set_core_percent(state);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_terminal_view)
    ->ArgNames({"scroller", "columns", "rows"})
    ->Args({0, 330, 110})
    ->Args({0, 80, 25})
    ->Args({1, 330, 110})
    ->Args({1, 160, 50})
    ->Args({1, 80, 25})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

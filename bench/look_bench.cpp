// One mode 13h frame enlarged to 1600x1200 and to 1920x1440 with each look,
// beside the sharp enlargement of the same frame in the same run (sharp is
// the floor: what the window drew before there were looks). Run with
// --benchmark_repetitions=N for the min, median and max of N.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/picture/look.h"

namespace {

using platform::picture::Look;

// Runs of random colours along the rows, as a demo's frame has them.
const platform::picture::Rgb_image& frame() {
    static const platform::picture::Rgb_image image = [] {
        platform::picture::Rgb_image picture{320, 200, std::vector<platform::picture::Rgb>(320 * 200)};
        std::mt19937 random(26);
        platform::picture::Rgb colour = 0;
        for (auto& p : picture.pixels) {
            if (random() % 6 == 0) colour = random() & 0xFFFFFF;
            p = colour;
        }
        return picture;
    }();
    return image;
}

void BM_look(benchmark::State& state) {
    const auto look = static_cast<Look>(state.range(0));
    const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    platform::picture::Look_renderer renderer(look);
    renderer.draw(frame(), width, height, out.data(), width); // the tables for this size
    for (auto _ : state) {
        renderer.draw(frame(), width, height, out.data(), width);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(platform::picture::look_name(look));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const auto& [width, height] : {std::pair{1600, 1200}, std::pair{1920, 1440}})
        for (const Look look : {Look::sharp, Look::scanlines, Look::crt})
            b->Args({static_cast<int>(look), width, height});
}

double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_look)
    ->Apply(sizes)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", least)
    ->ComputeStatistics("max", most);

} // namespace

BENCHMARK_MAIN();

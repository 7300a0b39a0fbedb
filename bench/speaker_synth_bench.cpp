// The speaker synthesis beside its floor: a plain square wave written
// sample by sample into the same 512-sample device buffers. Each
// benchmark makes one second of sound per iteration, so its time per
// iteration in milliseconds, divided by 10, is the percentage of one core
// that sound costs while it plays.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "platform/pc/pit.h"
#include "platform/sound/speaker_synth.h"

namespace {

constexpr std::size_t buffer_samples = 512;
constexpr int samples_per_second = platform::sound::Speaker_synth::sample_rate_hz;

double pc_tone_hz(int requested_hz) {
    const auto divisor = platform::pc::Pit8254::input_hz / requested_hz;
    return static_cast<double>(platform::pc::Pit8254::input_hz) / static_cast<double>(divisor);
}

// KOB2's melody changes note every 210 ms; these are some of its notes.
const int notes[] = {262, 392, 523, 784, 1046, 1568, 2092, 2488};

void BM_speaker_synth_melody(benchmark::State& state) {
    platform::sound::Speaker_synth synth;
    std::array<std::int16_t, buffer_samples> buffer{};
    std::int64_t t_ns = 0;
    std::size_t note = 0;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) { // five notes of 200 ms make one second
            synth.set_tone(t_ns, pc_tone_hz(notes[note++ % std::size(notes)]));
            t_ns += 200'000'000;
        }
        for (int done = 0; done < samples_per_second; done += static_cast<int>(buffer_samples)) {
            synth.render(buffer.data(), buffer.size());
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_speaker_synth_melody)->Unit(benchmark::kMillisecond);

void BM_speaker_synth_one_note(benchmark::State& state) {
    platform::sound::Speaker_synth synth;
    synth.set_tone(0, pc_tone_hz(static_cast<int>(state.range(0))));
    std::array<std::int16_t, buffer_samples> buffer{};
    for (auto _ : state) {
        for (int done = 0; done < samples_per_second; done += static_cast<int>(buffer_samples)) {
            synth.render(buffer.data(), buffer.size());
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_speaker_synth_one_note)->Arg(262)->Arg(2488)->Unit(benchmark::kMillisecond);

// The floor: a square wave of 440 Hz, one comparison and one store a sample.
void BM_floor_square_wave(benchmark::State& state) {
    std::array<std::int16_t, buffer_samples> buffer{};
    const int period = samples_per_second / 440;
    int phase = 0;
    for (auto _ : state) {
        for (int done = 0; done < samples_per_second; done += static_cast<int>(buffer_samples)) {
            for (std::int16_t& sample : buffer) {
                sample = phase < period / 2 ? std::int16_t{8231} : std::int16_t{-8231};
                if (++phase == period) phase = 0;
            }
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_floor_square_wave)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

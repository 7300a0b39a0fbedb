// The cost of single program operations on the virtual PC with period
// timing (the virtual clock moves, so interrupts and retraces fall due as
// in a run): reading the 8254's channel-0 counter as a timer does, polling
// the VGA status port, a port nobody decodes, and reading the BIOS tick word.
#include <benchmark/benchmark.h>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

namespace {

constexpr word pit_command_port = 0x43;
constexpr word pit_channel0_port = 0x40;
constexpr byte latch_channel0 = 0x00;
constexpr word input_status_port = 0x3DA;
constexpr word unused_port = 0x2F8;

platform::pc::Machine_config period_config() {
    return {.clock = platform::pc::Clock_kind::virtual_time, .timing = platform::pc::Timing::period()};
}

void BM_read_pit_counter(benchmark::State& state) {
    platform::pc::Machine m(period_config());
    platform::pc::Machine_scope scope(m);
    unsigned sum = 0;
    for (auto _ : state) {
        outportb(pit_command_port, latch_channel0);
        const byte low = inportb(pit_channel0_port);
        const byte high = inportb(pit_channel0_port);
        sum += static_cast<unsigned>(low | (high << 8));
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_read_pit_counter);

void BM_poll_input_status(benchmark::State& state) {
    platform::pc::Machine m(period_config());
    platform::pc::Machine_scope scope(m);
    unsigned sum = 0;
    for (auto _ : state) sum += inportb(input_status_port);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_poll_input_status);

void BM_unused_port(benchmark::State& state) {
    platform::pc::Machine m(period_config());
    platform::pc::Machine_scope scope(m);
    unsigned sum = 0;
    for (auto _ : state) {
        outportb(unused_port, 0);
        sum += inportb(unused_port);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_unused_port);

void BM_read_bios_ticks(benchmark::State& state) {
    platform::pc::Machine m(period_config());
    platform::pc::Machine_scope scope(m);
    dword sum = 0;
    for (auto _ : state) sum += far_read(0x40, 0x6C, 4);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_read_bios_ticks);

} // namespace

BENCHMARK_MAIN();

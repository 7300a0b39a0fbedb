// One KOB frame on the virtual PC with the video bus limit lifted, beside
// the physical floor of the same work: clearing the 270x90 flag window and
// copying it out once. The frame clears and copies row by row, 90 rows of
// 270 bytes each; BM_floor_row_clears_and_copies is that same shape through
// libc, the floor to hold the frame against. BM_floor_memset_memcpy does it
// in one piece each, which no row-by-row frame can reach.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "content/fix.h"
#include "kob/cube.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"
#include "screen/screen.h"

namespace {

constexpr word window_x = 50, window_y = 90, window_width = 270, window_height = 90;
constexpr std::size_t window_bytes = static_cast<std::size_t>(window_width) * window_height;

void BM_kob_frame(benchmark::State& state) {
    platform::Machine m({.clock = platform::Clock_kind::virtual_time, .timing = platform::Timing::max()});
    platform::Machine_scope scope(m);
    const std::unique_ptr<byte[]> buffer(new byte[screen_buffer_bytes]);
    byte* const screen_buffer = buffer.get();
    setmode(0x13);
    cls(screen_buffer);
    std::int16_t count = 0;
    int keys = 0;
    for (auto _ : state) {
        clrwin(window_x, window_y, window_width, window_height, screen_buffer);
        count = static_cast<std::int16_t>(count + 1);
        if (count >= NUMBER_OF_DEGREES) count = 0;
        for (cube::point_type& dot : cube::dot_flag_verts) {
            displace(dot, count);
            putpix(static_cast<word>(dot.sx), static_cast<word>(dot.sy), static_cast<word>(dot.lt), screen_buffer);
        }
        putwindow(window_x, window_y, window_width, window_height, screen_buffer);
        keys += kbhit();
    }
    benchmark::DoNotOptimize(keys);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(2 * window_bytes));
}
BENCHMARK(BM_kob_frame);

// The floor: one memset and one memcpy of the window's byte count.
void BM_floor_memset_memcpy(benchmark::State& state) {
    const std::unique_ptr<byte[]> buffer(new byte[screen_buffer_bytes]);
    const std::unique_ptr<byte[]> video(new byte[screen_buffer_bytes]);
    std::memset(video.get(), 0, screen_buffer_bytes);
    for (auto _ : state) {
        std::memset(buffer.get(), 0, window_bytes);
        benchmark::ClobberMemory();
        std::memcpy(video.get(), buffer.get(), window_bytes);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(video.get());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(2 * window_bytes));
}
BENCHMARK(BM_floor_memset_memcpy);

// The floor of the frame's shape: 90 row clears and 90 row copies of 270
// bytes through libc. The copies go to a buffer the optimiser must treat
// as read afterwards, so that neither the clears nor the copies can go.
void BM_floor_row_clears_and_copies(benchmark::State& state) {
    const std::unique_ptr<byte[]> buffer(new byte[screen_buffer_bytes]());
    const std::unique_ptr<byte[]> video(new byte[screen_buffer_bytes]());
    for (auto _ : state) {
        for (std::size_t row = 0; row < window_height; ++row)
            std::memset(buffer.get() + (window_y + row) * SCREEN_WIDTH + window_x, 0, window_width);
        benchmark::ClobberMemory();
        for (std::size_t row = 0; row < window_height; ++row) {
            const std::size_t start = (window_y + row) * SCREEN_WIDTH + window_x;
            std::memcpy(video.get() + start, buffer.get() + start, window_width);
        }
        benchmark::DoNotOptimize(video.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(2 * window_bytes));
}
BENCHMARK(BM_floor_row_clears_and_copies);

// Where a frame's time goes: the copy to video memory alone, through the
// machine, beside the same 90 row copies into a plain array.
void BM_putwindow(benchmark::State& state) {
    platform::Machine m({.clock = platform::Clock_kind::virtual_time, .timing = platform::Timing::max()});
    platform::Machine_scope scope(m);
    const std::unique_ptr<byte[]> buffer(new byte[screen_buffer_bytes]());
    setmode(0x13);
    for (auto _ : state) putwindow(window_x, window_y, window_width, window_height, buffer.get());
}
BENCHMARK(BM_putwindow);

void BM_floor_row_copies(benchmark::State& state) {
    const std::unique_ptr<byte[]> buffer(new byte[screen_buffer_bytes]());
    const std::unique_ptr<byte[]> video(new byte[screen_buffer_bytes]);
    for (auto _ : state) {
        for (std::size_t row = 0; row < window_height; ++row) {
            const std::size_t start = (window_y + row) * SCREEN_WIDTH + window_x;
            std::memcpy(video.get() + start, buffer.get() + start, window_width);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_floor_row_copies);

} // namespace

BENCHMARK_MAIN();

// One KOB frame on the virtual PC with the video bus limit lifted, beside
// the floors of the same work, each in one line:
//   BM_floor_frame: the frame's 90 row clears and copies of 270 bytes, by glibc, sizes at run time, placed buffers.
//   BM_floor_row_copies: BM_putwindow's 90 row copies alone, the same way.
//   BM_floor_memset_memcpy: one clear and one copy of the window in one piece each; no row-by-row frame gets there.
// Placed buffers: a screen buffer allocated as the frame's, and video
// memory at the same address modulo 4 KiB as the machine's (loads and
// stores whose addresses differ by a multiple of 4 KiB alias). Sizes at run
// time, as the screen library's and the VGA's are: with a constant size
// GCC copies inline (rep movsq) instead of calling glibc.
#include <benchmark/benchmark.h>

#include <cstdint>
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

// A count the optimiser cannot see through, as the run-time counts of
// clrwin and Vga::write_vram are.
std::size_t run_time(std::size_t count) {
    benchmark::DoNotOptimize(count);
    return count;
}

// A machine set up as BM_kob_frame's, its screen buffer, and video memory
// of our own at the same address modulo 4 KiB as the machine's.
class Floor_buffers {
public:
    Floor_buffers()
        : machine_({.clock = platform::Clock_kind::virtual_time, .timing = platform::Timing::max()}),
          screen_buffer_(new byte[screen_buffer_bytes]()),
          video_storage_(new byte[platform::Vga::vram_bytes + alias_bytes]()) {
        const std::uintptr_t want = reinterpret_cast<std::uintptr_t>(machine_.vga().vram().data()) % alias_bytes;
        const std::uintptr_t have = reinterpret_cast<std::uintptr_t>(video_storage_.get()) % alias_bytes;
        video_ = video_storage_.get() + (want + alias_bytes - have) % alias_bytes;
    }
    byte* screen_buffer() { return screen_buffer_.get(); }
    byte* video() { return video_; }

private:
    static constexpr std::uintptr_t alias_bytes = 4096;
    platform::Machine machine_;
    std::unique_ptr<byte[]> screen_buffer_;
    std::unique_ptr<byte[]> video_storage_;
    byte* video_ = nullptr;
};

std::size_t row_start(std::size_t row) { return (window_y + row) * SCREEN_WIDTH + window_x; }

// The floor of a frame: what clrwin and putwindow must do and nothing else.
void BM_floor_frame(benchmark::State& state) {
    Floor_buffers b;
    byte* const buffer = b.screen_buffer();
    byte* const video = b.video();
    const std::size_t width = run_time(window_width);
    for (auto _ : state) {
        for (std::size_t row = 0; row < window_height; ++row) std::memset(buffer + row_start(row), 0, width);
        benchmark::ClobberMemory();
        for (std::size_t row = 0; row < window_height; ++row)
            std::memcpy(video + row_start(row), buffer + row_start(row), width);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(video);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(2 * window_bytes));
}
BENCHMARK(BM_floor_frame);

// Where a frame's time goes: the copy to video memory alone, through the
// machine, beside its floor.
void BM_putwindow(benchmark::State& state) {
    platform::Machine m({.clock = platform::Clock_kind::virtual_time, .timing = platform::Timing::max()});
    platform::Machine_scope scope(m);
    const std::unique_ptr<byte[]> buffer(new byte[screen_buffer_bytes]());
    setmode(0x13);
    for (auto _ : state) putwindow(window_x, window_y, window_width, window_height, buffer.get());
}
BENCHMARK(BM_putwindow);

void BM_floor_row_copies(benchmark::State& state) {
    Floor_buffers b;
    byte* const buffer = b.screen_buffer();
    byte* const video = b.video();
    const std::size_t width = run_time(window_width);
    for (auto _ : state) {
        for (std::size_t row = 0; row < window_height; ++row)
            std::memcpy(video + row_start(row), buffer + row_start(row), width);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(video);
}
BENCHMARK(BM_floor_row_copies);

} // namespace

BENCHMARK_MAIN();

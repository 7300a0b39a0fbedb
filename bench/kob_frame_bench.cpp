// One KOB frame on the virtual PC with the video bus limit lifted, beside
// the floors of the same work (apart_mod_4k: where video memory lies from
// the screen buffer), each floor in one line:
//   BM_floor_frame: the frame without the machine: glibc's row clears, the same 126 dots, glibc's row copies.
//   BM_floor_clears_and_copies: the frame's 90 row clears and 90 row copies of 270 bytes alone, the same way.
//   BM_floor_row_copies: BM_putwindow's 90 row copies alone, the same way.
//   BM_floor_memset_memcpy: one clear and one copy of the window in one piece each; no row-by-row frame gets there.
// Each row floor calls glibc's memset and memcpy with sizes known at run
// time only, as the screen library and the VGA do (with a constant size GCC
// copies inline, rep movsq, instead), from a screen buffer allocated as the
// frame's into video memory at the same address modulo 4 KiB as the
// machine's (loads and stores whose addresses differ by a multiple of 4 KiB
// alias, so a floor on other addresses bounds nothing).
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

// A count the optimiser cannot see through, as the run-time counts of
// clrwin and Vga::write_vram are.
std::size_t run_time(std::size_t count) {
    benchmark::DoNotOptimize(count);
    return count;
}

// The machine a frame runs on and its screen buffer, with video memory for
// the floors at the same address modulo 4 KiB as the machine's. All on the
// heap, made in the same order by every benchmark, so that each gets the
// same addresses and the floors' buffers lie as the frame's do.
class Frame_setup {
public:
    Frame_setup()
        : machine_(std::make_unique<platform::pc::Machine>(platform::pc::Machine_config{
              .clock = platform::pc::Clock_kind::virtual_time, .timing = platform::pc::Timing::max()})),
          screen_buffer_(new byte[screen_buffer_bytes]()),
          video_storage_(new byte[platform::pc::Vga::vram_bytes + alias_bytes]()) {
        const std::uintptr_t want = address(machine_->vga().vram().data()) % alias_bytes;
        const std::uintptr_t have = address(video_storage_.get()) % alias_bytes;
        video_ = video_storage_.get() + (want + alias_bytes - have) % alias_bytes;
    }
    platform::pc::Machine& machine() { return *machine_; }
    byte* screen_buffer() { return screen_buffer_.get(); }
    byte* video() { return video_; }
    // Where video memory lies from the screen buffer, modulo 4 KiB.
    double apart_mod_4k() const {
        return static_cast<double>((address(video_) - address(screen_buffer_.get())) % alias_bytes);
    }

private:
    static constexpr std::uintptr_t alias_bytes = 4096;
    static std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
    std::unique_ptr<platform::pc::Machine> machine_;
    std::unique_ptr<byte[]> screen_buffer_;
    std::unique_ptr<byte[]> video_storage_;
    byte* video_ = nullptr;
};

void BM_kob_frame(benchmark::State& state) {
    Frame_setup f;
    platform::pc::Machine_scope scope(f.machine());
    byte* const screen_buffer = f.screen_buffer();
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
    state.counters["apart_mod_4k"] = f.apart_mod_4k();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(2 * window_bytes));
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(2 * window_bytes));
}
BENCHMARK(BM_floor_memset_memcpy);

std::size_t row_start(std::size_t row) { return (window_y + row) * SCREEN_WIDTH + window_x; }

void clear_rows(byte* buffer, std::size_t width) {
    for (std::size_t row = 0; row < window_height; ++row) std::memset(buffer + row_start(row), 0, width);
}

void copy_rows(byte* video, const byte* buffer, std::size_t width) {
    for (std::size_t row = 0; row < window_height; ++row)
        std::memcpy(video + row_start(row), buffer + row_start(row), width);
}

// The floor of a frame: everything a frame does but through the machine.
void BM_floor_frame(benchmark::State& state) {
    Frame_setup f;
    byte* const buffer = f.screen_buffer();
    byte* const video = f.video();
    const std::size_t width = run_time(window_width);
    std::int16_t count = 0;
    for (auto _ : state) {
        clear_rows(buffer, width);
        count = static_cast<std::int16_t>(count + 1);
        if (count >= NUMBER_OF_DEGREES) count = 0;
        for (cube::point_type& dot : cube::dot_flag_verts) {
            displace(dot, count);
            putpix(static_cast<word>(dot.sx), static_cast<word>(dot.sy), static_cast<word>(dot.lt), buffer);
        }
        benchmark::ClobberMemory();
        copy_rows(video, buffer, width);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(video);
    state.counters["apart_mod_4k"] = f.apart_mod_4k();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(2 * window_bytes));
}
BENCHMARK(BM_floor_frame);

// The frame's clears and copies alone.
void BM_floor_clears_and_copies(benchmark::State& state) {
    Frame_setup f;
    byte* const buffer = f.screen_buffer();
    byte* const video = f.video();
    const std::size_t width = run_time(window_width);
    for (auto _ : state) {
        clear_rows(buffer, width);
        benchmark::ClobberMemory();
        copy_rows(video, buffer, width);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(video);
    state.counters["apart_mod_4k"] = f.apart_mod_4k();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(2 * window_bytes));
}
BENCHMARK(BM_floor_clears_and_copies);

// Where a frame's time goes: the copy to video memory alone, through the
// machine, beside its floor.
void BM_putwindow(benchmark::State& state) {
    Frame_setup f;
    platform::pc::Machine_scope scope(f.machine());
    setmode(0x13);
    for (auto _ : state) putwindow(window_x, window_y, window_width, window_height, f.screen_buffer());
    state.counters["apart_mod_4k"] = f.apart_mod_4k();
}
BENCHMARK(BM_putwindow);

void BM_floor_row_copies(benchmark::State& state) {
    Frame_setup f;
    byte* const buffer = f.screen_buffer();
    byte* const video = f.video();
    const std::size_t width = run_time(window_width);
    for (auto _ : state) {
        copy_rows(video, buffer, width);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(video);
    state.counters["apart_mod_4k"] = f.apart_mod_4k();
}
BENCHMARK(BM_floor_row_copies);

} // namespace

BENCHMARK_MAIN();

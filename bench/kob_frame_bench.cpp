// One KOB frame on the virtual PC with the video bus limit lifted, beside
// the floors of the same work, each floor in one line:
//   BM_floor_frame: the frame without the machine: glibc's row clears, the same 126 dots, glibc's row copies.
//   BM_floor_clears_and_copies: the frame's 90 row clears and 90 row copies of 270 bytes alone, the same way.
//   BM_floor_row_copies: BM_putwindow's 90 row copies alone, the same way.
//   BM_floor_memset_memcpy: one clear and one copy of the window in one piece each; no row-by-row frame gets there.
// Each row floor calls glibc's memset and memcpy with sizes known at run
// time only, as the screen library and the VGA do (with a constant size GCC
// copies inline, rep movsq, instead), into video memory at the same address
// modulo 4 KiB as the machine's.
//
// Loads and stores whose addresses differ by a multiple of 4 KiB alias, so
// the time of a row copy depends on where video memory lies from the
// screen buffer modulo 4 KiB; heap layout alone would move it from one
// benchmark to the next (and a run's machine lives on its stack, whose
// start the kernel randomises). So each benchmark places the screen buffer
// itself: its argument is video memory's address minus the screen buffer's,
// modulo 4 KiB, the same for the frame and for its floors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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
// the floors at the same address modulo 4 KiB as the machine's, and the
// screen buffer `apart` bytes (modulo 4 KiB) below both.
class Frame_setup {
public:
    explicit Frame_setup(std::int64_t apart)
        : machine_(std::make_unique<platform::pc::Machine>(platform::pc::Machine_config{
              .clock = platform::pc::Clock_kind::virtual_time, .timing = platform::pc::Timing::max()})),
          buffer_storage_(new byte[screen_buffer_bytes + alias_bytes]()),
          video_storage_(new byte[platform::pc::Vga::vram_bytes + alias_bytes]()) {
        const std::uintptr_t vram = address(machine_->vga().vram().data()) % alias_bytes;
        video_ = place(video_storage_.get(), vram);
        screen_buffer_ =
            place(buffer_storage_.get(), (vram + alias_bytes - static_cast<std::uintptr_t>(apart)) % alias_bytes);
    }
    platform::pc::Machine& machine() { return *machine_; }
    byte* screen_buffer() { return screen_buffer_; }
    byte* video() { return video_; }
    // Where video memory lies from the screen buffer, modulo 4 KiB: the
    // benchmark's argument, shown to prove it.
    double apart_mod_4k() const {
        return static_cast<double>((address(video_) - address(screen_buffer_)) % alias_bytes);
    }

private:
    static constexpr std::uintptr_t alias_bytes = 4096;
    static std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
    // The first address in `storage` that is `mod_4k` modulo 4 KiB.
    static byte* place(byte* storage, std::uintptr_t mod_4k) {
        return storage + (mod_4k + alias_bytes - address(storage) % alias_bytes) % alias_bytes;
    }
    std::unique_ptr<platform::pc::Machine> machine_;
    std::unique_ptr<byte[]> buffer_storage_;
    std::unique_ptr<byte[]> video_storage_;
    byte* screen_buffer_ = nullptr;
    byte* video_ = nullptr;
};

// Placements of the screen buffer below video memory, modulo 4 KiB: a
// little (the loads of a row copy then alias the stores just made), about
// a row, half the span and nearly all of it.
void placements(benchmark::internal::Benchmark* b) {
    for (const std::int64_t apart : {16, 336, 2048, 4080}) b->Arg(apart);
    // With --benchmark_repetitions, the spread beside the mean and median.
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void BM_kob_frame(benchmark::State& state) {
    Frame_setup f(state.range(0));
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
BENCHMARK(BM_kob_frame)->Apply(placements);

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
    Frame_setup f(state.range(0));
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
BENCHMARK(BM_floor_frame)->Apply(placements);

// The frame's clears and copies alone.
void BM_floor_clears_and_copies(benchmark::State& state) {
    Frame_setup f(state.range(0));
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
BENCHMARK(BM_floor_clears_and_copies)->Apply(placements);

// Where a frame's time goes: the copy to video memory alone, through the
// machine, beside its floor.
void BM_putwindow(benchmark::State& state) {
    Frame_setup f(state.range(0));
    platform::pc::Machine_scope scope(f.machine());
    setmode(0x13);
    for (auto _ : state) putwindow(window_x, window_y, window_width, window_height, f.screen_buffer());
    state.counters["apart_mod_4k"] = f.apart_mod_4k();
}
BENCHMARK(BM_putwindow)->Apply(placements);

void BM_floor_row_copies(benchmark::State& state) {
    Frame_setup f(state.range(0));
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
BENCHMARK(BM_floor_row_copies)->Apply(placements);

} // namespace

BENCHMARK_MAIN();

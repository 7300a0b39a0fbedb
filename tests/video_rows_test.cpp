// video_write_rows against video_write row by row: the same video memory,
// the same machine time, and the timer's interrupts at the same rows and
// times, whether interrupts come due during the copy or not.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

using namespace platform::pc;

namespace {

constexpr word first = 90 * 320 + 50, count = 270, rows = 90, stride = 320;

std::array<byte, 65536> g_buffer{};

// What the timer's handler saw: when, and how many rows had arrived.
struct Call {
    std::int64_t t_ns;
    int rows_arrived;
    bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;
interrupt_handler g_previous = nullptr;

int rows_arrived() {
    const auto& vram = current_machine().vga().vram();
    int arrived = 0;
    for (int row = 0; row < rows; ++row) {
        const std::size_t at = first + static_cast<std::size_t>(row) * stride;
        if (std::memcmp(vram.data() + at, g_buffer.data() + at, count) == 0) ++arrived;
    }
    return arrived;
}

void recording_handler() {
    g_calls.push_back({current_machine().now_ns(), rows_arrived()});
    if (g_previous != nullptr) g_previous();
}

struct Outcome {
    std::vector<Call> calls;
    std::int64_t end_ns;
    std::array<byte, 65536> vram;
};

// One copy on a fresh machine with the ISA bus's costs, the timer running
// at `timer_count` pulses a period (0: not programmed) and interrupts
// enabled; `in_rows`: through video_write_rows, else row by row.
Outcome copy(word timer_count, bool in_rows) {
    Machine machine{{}};
    const Machine_scope scope(machine);
    g_calls.clear();
    g_previous = getvect(8);
    setvect(8, &recording_handler);
    if (timer_count != 0) {
        outportb(0x43, 0x34);
        outportb(0x40, static_cast<byte>(timer_count & 0xFF));
        outportb(0x40, static_cast<byte>(timer_count >> 8));
    }
    enable();
    if (in_rows) {
        video_write_rows(g_buffer.data(), first, count, rows, stride);
    } else {
        for (word row = 0; row < rows; ++row) {
            const word at = static_cast<word>(first + row * stride);
            video_write(at, g_buffer.data() + at, count);
        }
    }
    Outcome out{g_calls, machine.now_ns(), {}};
    std::memcpy(out.vram.data(), machine.vga().vram().data(), out.vram.size());
    return out;
}

TEST(Video_write_rows, MatchesRowByRowWritesWithAndWithoutInterruptsDuringTheCopy) {
    for (std::size_t i = 0; i < g_buffer.size(); ++i) g_buffer[i] = static_cast<byte>(i * 7 + 1);
    // None set up (the BIOS's 18.2 Hz tick may still fall in), one every
    // row or so, one every few rows, and one a little after the copy starts.
    for (const word timer_count : {word{0}, word{190}, word{1000}, word{60000}}) {
        SCOPED_TRACE(timer_count);
        const Outcome rows_at_once = copy(timer_count, true);
        const Outcome row_by_row = copy(timer_count, false);
        EXPECT_EQ(rows_at_once.calls, row_by_row.calls);
        EXPECT_EQ(rows_at_once.end_ns, row_by_row.end_ns);
        EXPECT_TRUE(rows_at_once.vram == row_by_row.vram);
        if (timer_count == 1000) {
            ASSERT_GE(row_by_row.calls.size(), 2u); // the case shows interrupts between rows
            EXPECT_GT(row_by_row.calls.front().rows_arrived, 0);
            EXPECT_LT(row_by_row.calls.back().rows_arrived, rows);
        }
    }
}

} // namespace

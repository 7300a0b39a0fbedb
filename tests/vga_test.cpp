/*
 * Drives an emulated PC's display through the BIOS calls, ports and far pointers a DOS program
 * would use, and checks modes, palette registers, retrace timing and video memory. The calls take
 * no machine argument, so a Machine and a Machine_scope on it are set up before them. Most tests
 * run with zero timing; those that measure costs use the period timing. The expected default
 * colours come from a data file, not from the code under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

using namespace platform::pc;

namespace {

// KOB_SOURCE_DIR has to be a string literal, since the path is made by placing two literals side
// by side.
const char* const palette_file = KOB_SOURCE_DIR "/tests/data/vga-default-palette.txt";

// The default DAC registers as the VGA BIOS loads them, listed in a data file:
// "index red green blue" per line, '#' starts a comment line.
std::vector<std::array<int, 3>> read_palette_file() {
    std::ifstream in(palette_file);
    // An empty result means the file could not be opened; otherwise there are 256 entries,
    // whatever the file lists.
    if (!in) return {};
    // -1 marks a register the file does not list, since no real component is negative. The palette
    // test checks for it before comparing.
    std::vector<std::array<int, 3>> registers(256, {-1, -1, -1});
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int index = -1;
        std::array<int, 3> rgb{};
        // A line counts only if all four numbers parse and the index is 0 to 255; any other line
        // is skipped and its register stays at -1.
        if (fields >> index >> rgb[0] >> rgb[1] >> rgb[2] && index >= 0 && index < 256) registers[index] = rgb;
    }
    return registers;
}

// Reads through the BIOS call, so what a test wrote through the ports is checked by another route.
std::array<byte, 3> dac_register(int index) {
    std::array<byte, 3> rgb{};
    bios_read_dac_block(static_cast<word>(index), 1, rgb.data());
    return rgb;
}

// Text memory holds pairs of character and attribute; a blank cell is a space with attribute 07h,
// light grey on black.
bool text_is_blank(const Machine& m) {
    const auto& text = m.vga().text();
    for (std::size_t i = 0; i < text.size(); i += 2)
        if (text[i] != ' ' || text[i + 1] != 0x07) return false;
    return true;
}

struct Mode_case {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    byte argument;
    byte mode; // the mode the VGA is in afterwards
    // False when bit 7 of the argument is set, which asks the BIOS to keep video memory: 93h is
    // 13h plus 80h.
    bool clears;
};

class Mode_set : public testing::TestWithParam<Mode_case> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Vga, Mode_set,
                         testing::Values(Mode_case{"mode13h", 0x13, 0x13, true}, Mode_case{"mode03h", 0x03, 0x03, true},
                                         // A 16-bit mode word 113h reaches the BIOS as its low byte.
                                         Mode_case{"mode113h", static_cast<byte>(word{0x113}), 0x13, true},
                                         Mode_case{"mode93h_keeps_memory", 0x93, 0x13, false}),
                         [](const testing::TestParamInfo<Mode_case>& p) { return std::string(p.param.name); });

TEST_P(Mode_set, SetsTheModeAndClearsTheDisplay) {
    const Mode_case& c = GetParam();
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    // The length goes to video_write as a 16-bit word, in which 65536 would become 0. So 65535
    // bytes are written this way and the last one through a far pointer.
    std::vector<byte> pattern(65535, 0x5A);
    video_write(0, pattern.data(), static_cast<word>(pattern.size()));
    *far_ptr<byte>(0xA000, 0xFFFF) = 0x5A;
    gotoxy(40, 12);
    cprintf("text on the screen");
    // Makes sure there is text to clear, or the check for a blank screen below would prove
    // nothing.
    ASSERT_FALSE(text_is_blank(m));

    bios_set_video_mode(c.argument);
    EXPECT_EQ(m.vga().mode(), c.mode);
    // The stored mode lacks the keep-memory bit: after 93h it reads 13h.
    EXPECT_EQ(*far_ptr<byte>(0x40, 0x49), c.mode) << "BIOS data area, current video mode";
    const auto& vram = m.vga().vram();
    if (c.clears) {
        EXPECT_TRUE(std::all_of(vram.begin(), vram.end(), [](byte b) { return b == 0; }));
        EXPECT_TRUE(text_is_blank(m));
        EXPECT_EQ(*far_ptr<byte>(0xA000, 0x1234), 0);
    } else {
        EXPECT_TRUE(std::all_of(vram.begin(), vram.end(), [](byte b) { return b == 0x5A; }));
    }
}

TEST(Vga, StartsInTextMode3) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    EXPECT_EQ(m.vga().mode(), 0x03);
    EXPECT_EQ(*far_ptr<byte>(0x40, 0x49), 0x03);
    EXPECT_TRUE(text_is_blank(m));
}

TEST(Vga, Mode13hLoadsTheDefaultPaletteEveryTime) {
    const auto expected = read_palette_file();
    ASSERT_EQ(expected.size(), 256u) << "cannot read " << palette_file;
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    // The second round sets mode 13h while the machine is already in it, so the palette must be
    // loaded even when the mode does not change. Scrambling first keeps colours left from the
    // round before from passing.
    for (int round = 0; round < 2; ++round) {
        std::vector<byte> scrambled(768, 0x15);
        bios_write_dac_block(0, 256, scrambled.data());
        bios_set_video_mode(0x13);
        // A dozen registers: the 16 EGA colours, the grey ramp, the
        // colour wheels of each brightness, and the black tail.
        for (int index : {0, 1, 6, 7, 8, 15, 16, 31, 32, 55, 104, 175, 200, 247, 248, 255}) {
            const auto& want = expected[static_cast<std::size_t>(index)];
            ASSERT_NE(want[0], -1) << "register " << index << " is missing from " << palette_file;
            const auto got = dac_register(index);
            EXPECT_EQ(got[0], want[0]) << "register " << index << " red, round " << round;
            EXPECT_EQ(got[1], want[1]) << "register " << index << " green, round " << round;
            EXPECT_EQ(got[2], want[2]) << "register " << index << " blue, round " << round;
        }
    }
}

TEST(Vga, DacPortsAutoIncrementAndWrapAfterRegister255) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    // Port 3C8h sets the write index; 3C9h takes red, green and blue in turn and moves to the next
    // register after the third. From 254, nine bytes fill 254, 255 and 0 and leave the index at 1.
    outportb(0x3C8, 254);
    const byte values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF};
    for (byte v : values) outportb(0x3C9, v);
    EXPECT_EQ(inportb(0x3C8), 1) << "write index after three registers";
    EXPECT_EQ(dac_register(254), (std::array<byte, 3>{1, 2, 3}));
    EXPECT_EQ(dac_register(255), (std::array<byte, 3>{4, 5, 6}));
    EXPECT_EQ(dac_register(0), (std::array<byte, 3>{7, 8, 63})) << "components are 6 bits";

    // Port 3C7h sets the index for reading. The same nine components come back in order, the last
    // as 63 because FFh is cut to 6 bits.
    outportb(0x3C7, 254);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(inportb(0x3C9), values[i] & 0x3F) << "read " << i;
}

TEST(Vga, WritingTheIndexStartsAtRedAgain) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    bios_set_video_mode(0x13);
    const auto before = dac_register(5);
    outportb(0x3C8, 5);
    outportb(0x3C9, 10);
    outportb(0x3C9, 11);
    // Register 5 has had only red and green, which take effect while its blue stays as it was.
    // Choosing a new index drops the unfinished triple, so 20 goes to red and not to blue.
    outportb(0x3C8, 6);
    outportb(0x3C9, 20);
    outportb(0x3C9, 21);
    outportb(0x3C9, 22);
    EXPECT_EQ(dac_register(5), (std::array<byte, 3>{10, 11, before[2]}));
    EXPECT_EQ(dac_register(6), (std::array<byte, 3>{20, 21, 22}));
}

TEST(Vga, DacBlockWriteAndReadWrapAtRegister255) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    std::vector<byte> rgb(3 * 4);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<byte>(40 + i);
    bios_write_dac_block(254, 4, rgb.data());
    std::vector<byte> back(rgb.size());
    bios_read_dac_block(254, 4, back.data());
    EXPECT_EQ(back, rgb);
    // The block covers registers 254, 255, 0 and 1, so register 1 gets the last three bytes, 40 +
    // 9 to 40 + 11. Reading back alone would not show where they landed.
    EXPECT_EQ(dac_register(1), (std::array<byte, 3>{49, 50, 51}));
}

// Bit 3 of 3DAh, sampled every microsecond over one second of machine time.
TEST(Vga, RetraceRecursAt70HzAndLasts2Of449Lines) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> lengths;
    // Starting from false makes a retrace already under way at time 0 count as a start.
    bool was_set = false;
    for (std::int64_t t = 0; t < 1'000'000'000; t += 1000) {
        m.clock().set_virtual_ns(t);
        const bool set = (inportb(0x3DA) & 0x08) != 0;
        if (set && !was_set) {
            starts.push_back(t);
            lengths.push_back(0);
        }
        // Each set sample adds one whole step, so a length is known only to about 1000 ns, the
        // tolerance used below.
        if (set) lengths.back() += 1000;
        was_set = set;
    }
    // Retraces start at k * 14.2857 ms for k = 0 to 69; the next would fall at one second, which
    // the loop leaves out.
    ASSERT_EQ(starts.size(), 70u);
    const double frame_ns = 1e9 / 70;
    const double retrace_ns = frame_ns * 2 / 449; // about 63.6 us
    for (std::size_t k = 0; k < starts.size(); ++k) {
        EXPECT_NEAR(static_cast<double>(starts[k]), static_cast<double>(k) * frame_ns, 1000.0) << "retrace " << k;
        EXPECT_NEAR(static_cast<double>(lengths[k]), retrace_ns, 1000.0) << "retrace " << k;
    }
}

TEST(Vga, ProgramWaitingForRetracesCountsSeventyPerSecond) {
    Machine m; // period timing
    Machine_scope scope(m);
    int retraces = 0;
    while (m.now_ns() < 1'000'000'000) {
        // Leaves a retrace already in progress before waiting for the next to begin; otherwise one
        // retrace would be counted many times.
        while ((inportb(0x3DA) & 0x08) != 0) {}
        while ((inportb(0x3DA) & 0x08) == 0) {}
        ++retraces;
    }
    EXPECT_EQ(retraces, 70);
}

TEST(Vga, VideoWriteWrapsWithinTheSegment) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    bios_set_video_mode(0x13);
    const byte bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Four bytes fit at 65532 to 65535, and the other four go on at offset 0.
    video_write(65532, bytes, 8);
    const auto& vram = m.vga().vram();
    EXPECT_EQ(vram[65532], 1);
    EXPECT_EQ(vram[65535], 4);
    EXPECT_EQ(vram[0], 5);
    EXPECT_EQ(vram[3], 8);
    // Read as a little-endian dword, the wrapped bytes 5, 6, 7, 8 give 08070605h.
    EXPECT_EQ(*far_ptr<dword>(0xA000, 0), 0x08070605u);
}

TEST(Vga, VideoMemoryCostsBusTimeAtPeriodSpeed) {
    std::vector<byte> row(270, 0x0F);
    for (const Timing& timing : {Timing::period(), Timing::max()}) {
        Machine m({.timing = timing});
        Machine_scope scope(m);
        const std::int64_t start = m.now_ns();
        for (word y = 0; y < 90; ++y) video_write(static_cast<word>(y * 320), row.data(), 270);
        const double ms = static_cast<double>(m.now_ns() - start) / 1e6;
        if (timing.video_byte_ns > 0) {
            // 270 * 90 is 24300 bytes, so 14 ms comes to about 576 ns a byte.
            EXPECT_NEAR(ms, 14.0, 1.0) << "a 270x90 copy";
        } else {
            EXPECT_LT(ms, 0.01) << "no bus-rate limit";
        }
    }
}

namespace {

// What a machine shows after a copy: its time, interrupts, frames and
// video memory.
struct After_copy {
    std::int64_t t_ns;
    std::uint64_t interrupts;
    std::uint64_t frames;
    // A copy, because the machine is destroyed when after_copy returns.
    std::vector<byte> vram;
    // Compares all four members exactly, so a difference of one nanosecond or one interrupt fails
    // the test.
    bool operator==(const After_copy&) const = default;
};

// Runs `copy` on a fresh machine in mode 13h, so two ways of copying start from the same state and
// can be compared by their results.
template <class Copy>
After_copy after_copy(Copy copy) {
    Machine m({.timing = Timing::period()});
    Machine_scope scope(m);
    bios_set_video_mode(0x13);
    std::vector<byte> buffer(65536);
    // 7 is odd, so the bytes run through all 256 values before repeating, and a byte put in a
    // neighbouring place shows.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<byte>(i * 7 + 1);
    copy(buffer.data());
    return {m.now_ns(), m.interrupts_delivered(), m.frames_presented(),
            std::vector<byte>(m.vga().vram().begin(), m.vga().vram().end())};
}

} // namespace

// The rows call is video_write row by row: the same bytes, costs,
// interrupts and frames, rows that pass index 65535 going on at 0.
TEST(Vga, VideoWriteRowsIsVideoWriteRowByRow) {
    const struct {
        word first, count, rows, stride;
    } cases[] = {
        {50 + 90 * 320, 270, 90, 320}, // KOB's flag window: 14 ms, a retrace between rows
        {0, 320, 200, 320},            // the whole screen: an interrupt and retraces between rows
        {65000, 300, 10, 320},         // rows that wrap and one that splits
        {65535, 2, 3, 1},              // a split of one byte
    };
    for (const auto& c : cases) {
        const After_copy rows = after_copy([&](const byte* buffer) {
            begin_video_copy();
            video_write_rows(buffer, c.first, c.count, c.rows, c.stride);
            end_video_copy();
        });
        const After_copy one_by_one = after_copy([&](const byte* buffer) {
            begin_video_copy();
            word start = c.first;
            for (word row = 0; row < c.rows; ++row) {
                // A row is cut where the segment ends: a start of 65320 with 300 bytes leaves 216
                // before the end and 84 from offset 0. The sum is done in int because 65536 does
                // not fit a word.
                const word first_part = static_cast<word>(std::min<int>(c.count, 65536 - start));
                // The buffer mirrors the segment: a byte's offset in the source is also its offset
                // in video memory.
                video_write(start, buffer + start, first_part);
                if (first_part < c.count) video_write(0, buffer, static_cast<word>(c.count - first_part));
                // The cast wraps the start as 16-bit addressing does: 65320 + 320 becomes 104.
                start = static_cast<word>(start + c.stride);
            }
            end_video_copy();
        });
        EXPECT_TRUE(rows == one_by_one) << "first " << c.first << ", " << c.rows << " rows of " << c.count;
        // Two machines on which no time passed would also agree, so the copy must have cost
        // something.
        EXPECT_GT(rows.t_ns, 0);
    }
}

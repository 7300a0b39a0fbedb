#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"
#include "screen/screen.h"

using namespace platform::pc;

namespace {

using Dac = std::array<byte, 768>;

// Every 6-bit value occurs in every component, and register 20 reads
// (63, 32, 0).
Dac test_palette() {
    Dac dac{};
    for (int r = 0; r < 256; ++r) {
        dac[r * 3] = static_cast<byte>(r % 64);
        dac[r * 3 + 1] = static_cast<byte>((r * 5 + 17) % 64);
        dac[r * 3 + 2] = static_cast<byte>(63 - (r * 3) % 64);
    }
    dac[60] = 63;
    dac[61] = 32;
    dac[62] = 0;
    return dac;
}

// The DAC after `steps` fade steps of registers first..first+count-1.
Dac faded(const Dac& read, int first, int count, int steps) {
    Dac dac = read;
    for (int i = first * 3; i < (first + count) * 3; ++i)
        dac[i] = static_cast<byte>(std::min<int>(read[i], 64 - steps));
    return dac;
}

// Records each presented DAC with the frame it was presented in and the
// time of the first change that it shows.
class Dac_watch : public Machine_observer {
public:
    struct Shot {
        std::int64_t frame;
        Dac dac;
        std::uint64_t generation;
        std::int64_t drawn_ns;
    };

    explicit Dac_watch(Machine& machine) : machine_(machine) { machine.add_observer(this); }
    void on_frame(const Screen_state& s) override {
        shots.push_back({Vga::frame_at(s.t_ns), s.dac, machine_.vga().generation(), s.drawn_ns});
    }

    std::vector<Shot> shots;

private:
    Machine& machine_;
};

// The retrace wait polls the status port, and only charged costs move the
// virtual clock, so these tests run with the period timing.
class Fade : public ::testing::Test {
protected:
    Machine m;
    Machine_scope scope{m};
    Dac_watch watch{m};
    Dac palette = test_palette();

    std::int64_t read_ns = 0; // what the BIOS block read of all 256 registers costs

    void SetUp() override {
        bios_write_dac_block(0, 256, palette.data());
        Dac scratch{};
        const std::int64_t before = m.now_ns();
        bios_read_dac_block(0, 256, scratch.data());
        read_ns = m.now_ns() - before;
    }

    // Calls fadepalout so that its first status-port poll, right after its
    // block read, comes `offset_ns` after the start of frame `frame`'s
    // retrace; returns that frame.
    std::int64_t fade_at(std::int64_t frame, std::int64_t offset_ns, word start, word count) {
        const std::int64_t t0 = Vga::frame_start_ns(frame) + offset_ns - read_ns;
        // Timer interrupts that fell due in the skipped time are taken
        // before t0, so that they do not delay the first poll; the first
        // stop takes the many, the second the one that may follow.
        for (std::int64_t early_ns : {1'000'000, 10'000}) {
            m.clock().set_virtual_ns(std::max(m.now_ns(), t0 - early_ns));
            m.access();
        }
        EXPECT_LT(m.now_ns(), t0);
        m.clock().set_virtual_ns(t0);
        fadepalout(start, count);
        return Vga::frame_at(Vga::frame_start_ns(frame) + offset_ns);
    }

    // Checks every presentation during the fade, f0 being the frame of the
    // first poll: frame f0 + s + 1 shows the DAC after step s, whose writes
    // began in the retrace of frame f0 + s.
    void expect_steps(std::int64_t f0, int first, int count) {
        ASSERT_EQ(watch.shots.size(), 64u);
        EXPECT_EQ(watch.shots[0].dac, palette);
        for (int s = 1; s <= 63; ++s) {
            const Dac_watch::Shot& shot = watch.shots[static_cast<std::size_t>(s)];
            ASSERT_EQ(shot.frame, f0 + s + 1) << "step " << s;
            EXPECT_EQ(shot.dac, faded(palette, first, count, s)) << "after step " << s;
            EXPECT_EQ(shot.generation - watch.shots[static_cast<std::size_t>(s) - 1].generation,
                      static_cast<std::uint64_t>(3 * count))
                << "DAC data writes of step " << s;
            EXPECT_EQ(Vga::frame_at(shot.drawn_ns), f0 + s) << "step " << s;
            EXPECT_TRUE(Vga::in_retrace(shot.drawn_ns)) << "step " << s << " wrote at " << shot.drawn_ns;
        }
    }
};

} // namespace

TEST_F(Fade, AllRegistersTakeExactly64RetracesAndEndBlack) {
    struct Case {
        const char* name;
        std::int64_t frame, offset_ns; // of the first poll, from a retrace start
    } cases[] = {
        {"mid-frame", 10, 5'000'000},
        {"inside a retrace, which does not count", 100, 10'000},
        {"just before a retrace", 200, -500},
    };
    // Each case starts after the end of the previous fade.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bios_write_dac_block(0, 256, palette.data());
        watch.shots.clear();
        const std::int64_t f0 = fade_at(c.frame, c.offset_ns, 0, 256);
        EXPECT_EQ(Vga::frame_at(m.now_ns()) - f0, 64) << "retrace starts passed";
        expect_steps(f0, 0, 256);
        EXPECT_EQ(m.vga().dac(), Dac{});
    }
}

TEST_F(Fade, FirstWriteRepeatsTheValuesRead) {
    const std::int64_t f0 = fade_at(10, 5'000'000, 0, 256);
    ASSERT_GE(watch.shots.size(), 2u);
    EXPECT_EQ(watch.shots[1].frame, f0 + 2);
    EXPECT_EQ(watch.shots[1].dac, palette);
    EXPECT_EQ(watch.shots[1].generation - watch.shots[0].generation, 768u);
}

TEST_F(Fade, ComponentsFallOnlyOnceTheLevelReachesThem) {
    fade_at(10, 5'000'000, 0, 256);
    ASSERT_EQ(watch.shots.size(), 64u);
    struct Case {
        int step;
        byte r, g, b;
    } cases[] = {{1, 63, 32, 0}, {2, 62, 32, 0}, {32, 32, 32, 0}, {33, 31, 31, 0}, {40, 24, 24, 0}, {63, 1, 1, 0}};
    for (const Case& c : cases) {
        const Dac& dac = watch.shots[static_cast<std::size_t>(c.step)].dac;
        EXPECT_EQ(dac[60], c.r) << "after step " << c.step;
        EXPECT_EQ(dac[61], c.g) << "after step " << c.step;
        EXPECT_EQ(dac[62], c.b) << "after step " << c.step;
    }
    EXPECT_EQ(m.vga().dac()[60], 0);
    EXPECT_EQ(m.vga().dac()[61], 0);
}

TEST_F(Fade, RangeLeavesOtherRegistersAndKeepsTheirValuesInTheTable) {
    const std::int64_t f0 = fade_at(10, 5'000'000, 16, 16);
    EXPECT_EQ(Vga::frame_at(m.now_ns()) - f0, 64);
    expect_steps(f0, 16, 16);
    EXPECT_EQ(m.vga().dac(), faded(palette, 16, 16, 64));
    const byte* opal = fadepalout_table();
    for (int i = 0; i < 768; ++i) EXPECT_EQ(opal[i], (i >= 48 && i < 96) ? 0 : palette[i]) << "table byte " << i;
}

TEST_F(Fade, EachRegisterWriteSetsTheIndexFirst) {
    // With interrupts off nothing but the fade's own port accesses costs
    // time: from its first DAC data write, the last step makes 3 data
    // writes per register and one index write before every register after
    // the first.
    const word count = 16;
    disable();
    fade_at(10, 5'000'000, 16, count);
    const std::int64_t end_ns = m.now_ns();
    m.clock().set_virtual_ns(Vga::frame_start_ns(Vga::frame_at(end_ns) + 2));
    (void)inportb(0x3DA); // presents the last step's writes
    enable();
    const std::int64_t last_write_start = watch.shots.back().drawn_ns;
    EXPECT_EQ(end_ns - last_write_start, (4 * count - 1) * m.timing().port_access_ns);
    EXPECT_EQ(m.vga().dac(), faded(palette, 16, count, 64));
}

TEST_F(Fade, TableIsRefilledFromTheDacOnEveryCall) {
    fade_at(10, 5'000'000, 16, 16);
    Dac second = palette;
    for (byte& v : second) v = static_cast<byte>(63 - v);
    bios_write_dac_block(0, 256, second.data());
    fadepalout(100, 1);
    const byte* opal = fadepalout_table();
    for (int i = 0; i < 768; ++i) EXPECT_EQ(opal[i], (i >= 300 && i < 303) ? 0 : second[i]) << "table byte " << i;
}

TEST(Setpalette, LoadsAll256RegistersWhateverTheRangeSays) {
    const Dac palette = test_palette();
    struct Case {
        word first, count;
    } cases[] = {{0, 256}, {16, 16}, {255, 1}, {0, 0}, {300, 1000}};
    for (const Case& c : cases) {
        Machine m({.timing = Timing::zero()});
        Machine_scope scope(m);
        setpalette(palette.data(), c.first, c.count);
        EXPECT_EQ(m.vga().dac(), palette) << "setpalette(table, " << c.first << ", " << c.count << ")";
    }
}

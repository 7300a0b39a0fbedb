// Screen states reach a host's thread without a copy: the machine's buffer,
// the latest one and the host's shown one change hands, and every other
// observer still sees each state as the machine presented it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo_program.h"
#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/hosts/frame_handoff.h"
#include "platform/pc/machine.h"

using namespace platform::pc;
using namespace platform::hosts;

namespace {

bool same_state(const Screen_state& a, const Screen_state& b) {
    return a.mode == b.mode && a.vram == b.vram && a.text == b.text && a.dac == b.dac &&
           a.cursor_column == b.cursor_column && a.cursor_row == b.cursor_row && a.t_ns == b.t_ns &&
           a.drawn_ns == b.drawn_ns && a.number == b.number;
}

// What a recorder keeps: a copy of every state.
class Copying_observer : public Machine_observer {
public:
    void on_frame(const Screen_state& s) override { states.push_back(s); }
    std::vector<Screen_state> states;
};

// A host that takes states through a hand-off and shows only every third
// one (it falls behind), scribbling over each buffer it gives back, as a
// host drawing into it would: whatever the machine presents next must not
// show any of it.
class Slow_host : public Machine_observer {
public:
    bool takes_frames() const override { return true; }
    void take_frame(std::unique_ptr<Screen_state>& state) override {
        frames_.offer(state);
        scribble(*state);
        if (++offered_ % 3 != 0) return;
        ASSERT_TRUE(frames_.take(shown_));
        shown.push_back(*shown_);
        scribble(*shown_);
    }
    std::vector<Screen_state> shown;

private:
    static void scribble(Screen_state& s) {
        s.mode = 0x55;
        s.vram.fill(0xAB);
        s.text.fill(0xCD);
        s.dac.fill(0x3F);
        s.cursor_column = s.cursor_row = -1;
        s.t_ns = s.drawn_ns = -1;
        s.number = 0;
    }
    Frame_handoff frames_;
    std::unique_ptr<Screen_state> shown_ = std::make_unique<Screen_state>();
    int offered_ = 0;
};

class Frame_taking : public ::testing::TestWithParam<demo_program::Program_case> {};

TEST_P(Frame_taking, EveryObserverSeesTheStatesOfARunWithoutATaker) {
    const demo_program::Program_case& program = GetParam();
    Copying_observer alone;
    {
        Machine m(demo_program::machine_config(program));
        m.add_observer(&alone);
        demo_program::run(m, program);
    }
    // The taker first: it still gets each state after the others.
    Slow_host host;
    Copying_observer beside;
    {
        Machine m(demo_program::machine_config(program));
        m.add_observer(&host);
        m.add_observer(&beside);
        demo_program::run(m, program);
    }
    ASSERT_GT(alone.states.size(), 6u);
    ASSERT_EQ(beside.states.size(), alone.states.size());
    for (std::size_t i = 0; i < alone.states.size(); ++i)
        EXPECT_TRUE(same_state(beside.states[i], alone.states[i])) << "state " << i + 1;
    ASSERT_EQ(host.shown.size(), alone.states.size() / 3);
    for (std::size_t i = 0; i < host.shown.size(); ++i)
        EXPECT_TRUE(same_state(host.shown[i], alone.states[3 * i + 2])) << "shown " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Demos, Frame_taking,
                         ::testing::Values(demo_program::Program_case{"kob", &cube::main, "NOINFO", "", 0.5},
                                           demo_program::Program_case{"kob2", &quick::main, nullptr, "0.2:x", 2.0}),
                         [](const ::testing::TestParamInfo<demo_program::Program_case>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(Frame_taking, AMachineHasOneTakerAtMost) {
    Machine m;
    Slow_host first, second;
    m.add_observer(&first);
    EXPECT_THROW(m.add_observer(&second), std::logic_error);
}

// The hand-off itself: the latest state wins, the host is woken once per
// run of offers, and no buffer is held by two sides at once.
TEST(Frame_handoff, SwapsBuffersAndKeepsTheLatest) {
    Frame_handoff handoff;
    auto machine = std::make_unique<Screen_state>();
    auto shown = std::make_unique<Screen_state>();
    std::vector<const Screen_state*> seen{machine.get(), shown.get()};
    EXPECT_FALSE(handoff.take(shown));
    const struct { int offers; } steps[] = {{1}, {3}, {1}, {2}};
    std::uint64_t number = 0;
    for (const auto& step : steps) {
        for (int i = 0; i < step.offers; ++i) {
            machine->number = ++number;
            const Screen_state* offered = machine.get();
            EXPECT_EQ(handoff.offer(machine), i == 0) << "offer " << number;
            EXPECT_NE(machine.get(), offered);
            EXPECT_NE(machine.get(), shown.get());
        }
        ASSERT_TRUE(handoff.take(shown));
        EXPECT_EQ(shown->number, number);
        EXPECT_NE(shown.get(), machine.get());
        EXPECT_FALSE(handoff.take(shown));
        EXPECT_EQ(shown->number, number);
        seen.push_back(shown.get());
    }
    // Three buffers in all, handed round.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 3);
}

} // namespace

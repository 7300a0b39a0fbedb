// The host turn: waits of the machine's thread go through the host that
// installed one, with its pacing of the real clock, and pauses wait there
// for the host to resume the machine.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kob2/quick.h"
#include "platform/hosts/host.h"
#include "platform/hosts/machine_config.h"
#include "platform/hosts/web/web_query.h"
#include "platform/pc/dos.h"

using namespace platform::pc;
using namespace platform::hosts;

namespace {

// Sleeps for real (host time has to pass) and keeps what was asked.
class Recording_turn : public Host_turn {
public:
    explicit Recording_turn(Real_clock_pacing pacing) : pacing_(pacing) {}
    void sleep_ns(std::int64_t ns) override {
        sleeps.push_back(ns);
        Machine_clock::sleep_ns(ns);
    }
    Real_clock_pacing pacing() const override { return pacing_; }

    std::vector<std::int64_t> sleeps;

private:
    Real_clock_pacing pacing_;
};

// Resumes the machine at the first turn it takes while paused, keeping the
// screen state presented last before that.
class Resuming_turn : public Host_turn, public Machine_observer {
public:
    void sleep_ns(std::int64_t) override {
        if (machine == nullptr || !machine->paused()) return;
        ++paused_turns;
        shown_when_paused = last;
        machine->resume();
    }
    Real_clock_pacing pacing() const override { return {}; }
    void on_frame(const Screen_state& s) override { last = s; }

    Machine* machine = nullptr;
    int paused_turns = 0;
    std::optional<Screen_state> last;
    std::optional<Screen_state> shown_when_paused;
};

int wait_20_ms(int, char**) {
    delay(20);
    return 3;
}

struct Screen_at {
    std::int64_t t_ns;
    std::optional<Screen_state> state;
    std::int64_t next_drawn_ns = -1;
};

// The headless host's state on display at t_ns, and when the next one began.
Screen_at headless_screen_at(std::int64_t t_ns, char** argv) {
    struct Catcher : Machine_observer {
        Screen_at at;
        void on_frame(const Screen_state& s) override {
            if (s.t_ns <= at.t_ns)
                at.state = s;
            else if (at.next_drawn_ns < 0)
                at.next_drawn_ns = s.drawn_ns;
        }
    } catcher;
    catcher.at.t_ns = t_ns;
    Settings settings;
    settings.set("KOB_KEYS", "0.5:x");
    Machine_config config = machine_config_for(settings, find_host("headless")->properties);
    config.quit_at_ns = t_ns + 1'000'000'000;
    Machine machine(config);
    machine.add_observer(&catcher);
    run_on_machine(machine, Program{"kob2", &quick::main, 1, argv});
    return catcher.at;
}

} // namespace

TEST(Host_turn, RealClockWaitsAreTheHostsTurnsOfAtMostItsLongestSleep) {
    struct Case {
        std::int64_t max_sleep_ns;
        bool in_one_sleep; // the whole 30 ms wait
    };
    for (const Case c : {Case{Real_clock_pacing{}.max_sleep_ns, false}, Case{250'000'000, true}}) {
        Recording_turn turn({.max_sleep_ns = c.max_sleep_ns});
        Machine_clock clock(Clock_kind::real, &turn);
        clock.wait_until(clock.now_ns() + 30'000'000);
        EXPECT_GE(clock.now_ns(), 30'000'000);
        ASSERT_FALSE(turn.sleeps.empty());
        for (const std::int64_t ns : turn.sleeps) {
            EXPECT_GT(ns, 0);
            EXPECT_LE(ns, c.max_sleep_ns);
        }
        if (c.in_one_sleep) {
            EXPECT_GT(turn.sleeps.front(), 20'000'000) << "longest sleep " << c.max_sleep_ns;
        }
    }
}

TEST(Host_turn, RealClockRunsAheadByTheTurnsLeadBeforeItWaits) {
    // With lags ridden out, late wake-ups move no machine time either.
    Recording_turn turn({.max_lead_ns = 2'000'000, .max_lag_ns = 60'000'000'000});
    Machine_clock clock(Clock_kind::real, &turn);
    for (int i = 0; i < 10'000; ++i) clock.charge(1'000); // 10 ms of charged cost in far less host time
    ASSERT_FALSE(turn.sleeps.empty());
    for (const std::int64_t ns : turn.sleeps) EXPECT_GT(ns, 2'000'000);
    EXPECT_EQ(clock.now_ns(), 10'000'000) << "machine time is the charged cost while it is ahead";
}

TEST(Host_turn, RealClockLooksAtTheHostClockEveryTurnsSyncInterval) {
    Recording_turn turn({.sync_interval_ns = 20'000'000, .max_lead_ns = 2'000'000});
    Machine_clock clock(Clock_kind::real, &turn);
    for (int i = 0; i < 15'000; ++i) clock.charge(1'000); // 15 ms ahead, seen only at the start
    EXPECT_TRUE(turn.sleeps.empty());
    for (int i = 0; i < 10'000; ++i) clock.charge(1'000); // the look at 20 ms finds the lead
    EXPECT_EQ(turn.sleeps.size(), 1u);
}

TEST(Host_turn, ALagWithinTheLimitIsCaughtUpByRunningOnAndOneBeyondItByMovingToTheHost) {
    struct Case {
        std::int64_t max_lag_ns;
        bool jumps;
    };
    for (const Case c : {Case{0, true}, Case{60'000'000'000, false}}) {
        Recording_turn turn({.max_lag_ns = c.max_lag_ns});
        Machine_clock clock(Clock_kind::real, &turn);
        Machine_clock::sleep_ns(3'000'000); // the host gets 3 ms ahead of the machine
        for (int i = 0; i < 60; ++i) clock.charge(1'000);
        if (c.jumps)
            EXPECT_GE(clock.now_ns(), 3'000'000) << "largest lag " << c.max_lag_ns;
        else
            EXPECT_EQ(clock.now_ns(), 60'000) << "largest lag " << c.max_lag_ns;
        EXPECT_TRUE(turn.sleeps.empty()) << "a machine behind the host does not wait";
    }
}

// A wait that ends within the turn's wait-ahead passes at once: machine
// time moves on with no turn. A longer one sleeps only until it is that
// near, and the settle before the next picture sleeps the lead off.
TEST(Host_turn, WaitsWithinTheWaitAheadPassAtOnceAndTheSettleSleepsTheLeadOff) {
    constexpr std::int64_t ahead_ns = 30'000'000;
    Recording_turn turn({.max_lead_ns = 40'000'000, .wait_ahead_ns = ahead_ns});
    Machine_clock clock(Clock_kind::real, &turn);
    clock.wait_until(20'000'000);
    EXPECT_TRUE(turn.sleeps.empty()) << "a wait within the wait-ahead took a turn";
    EXPECT_EQ(clock.now_ns(), 20'000'000);

    const std::int64_t until = clock.now_ns() + 200'000'000;
    clock.wait_until(until);
    ASSERT_FALSE(turn.sleeps.empty());
    EXPECT_LE(turn.sleeps.front(), until - 20'000'000 - ahead_ns) << "slept further than the wait-ahead";
    EXPECT_EQ(clock.now_ns(), until);
    // Woken no earlier than the wait-ahead before the end.
    EXPECT_GE(Machine_clock::host_ns(), *clock.host_ns_at(until - ahead_ns));

    clock.settle();
    EXPECT_GE(Machine_clock::host_ns(), *clock.host_ns_at(until) - Machine_clock::settle_tolerance_ns)
        << "the settle left the machine ahead of the host";

    // The host clock that paces a virtual clock ends its waits when due.
    Recording_turn wall_turn({.wait_ahead_ns = ahead_ns});
    Machine_clock wall(Clock_kind::real, &wall_turn, false);
    wall.wait_until(20'000'000);
    EXPECT_FALSE(wall_turn.sleeps.empty());
    EXPECT_GE(Machine_clock::host_ns(), *wall.host_ns_at(20'000'000));
}

TEST(Host_turn, APausedMachineWaitsInTheHostsTurnsUntilTheHostResumesIt) {
    Resuming_turn turn;
    Machine_config config;
    config.pause_at_ns = 5'000'000;
    config.host_turn = &turn;
    Machine machine(config);
    turn.machine = &machine;
    char name[] = "wait";
    char* argv[] = {name, nullptr};
    const int status = run_on_machine(machine, Program{"wait", &wait_20_ms, 1, argv});
    EXPECT_EQ(status, 3);
    EXPECT_EQ(turn.paused_turns, 1);
    EXPECT_FALSE(machine.paused());
    EXPECT_GE(machine.now_ns(), 20'000'000);
}

// What a page shows when the machine pauses itself at a time between two
// states is the state the headless host presented, with the same machine
// time: a host turn changes nothing of what the machine does.
TEST(Host_turn, APauseBetweenTwoStatesShowsTheHeadlessHostsState) {
    char name[] = "kob2";
    char* argv[] = {name, nullptr};
    const Screen_at near = headless_screen_at(8'000'000'000, argv);
    ASSERT_TRUE(near.state.has_value());
    ASSERT_GT(near.next_drawn_ns, near.state->t_ns);
    const std::int64_t quiet_ns = (near.state->t_ns + near.next_drawn_ns) / 2;

    Resuming_turn turn;
    Settings settings;
    settings.set("KOB_KEYS", "0.5:x");
    settings.set("KOB_CLOCK", "virtual");
    Machine_config config = machine_config_for(settings, page_host_properties);
    config.pace_to_real = false; // as fast as the test can go; pacing moves no machine time
    config.pause_at_ns = quiet_ns;
    config.keys.push_back({quiet_ns + 1'000'000, Key{27, 0x01}});
    config.host_turn = &turn;
    Machine machine(config);
    turn.machine = &machine;
    machine.add_observer(&turn);
    run_on_machine(machine, Program{"kob2", &quick::main, 1, argv});

    ASSERT_EQ(turn.paused_turns, 1);
    ASSERT_TRUE(turn.shown_when_paused.has_value());
    const Screen_state& shown = *turn.shown_when_paused;
    EXPECT_EQ(shown.number, near.state->number);
    EXPECT_EQ(shown.t_ns, near.state->t_ns);
    EXPECT_EQ(shown.mode, near.state->mode);
    EXPECT_TRUE(shown.vram == near.state->vram);
    EXPECT_TRUE(shown.dac == near.state->dac);
}

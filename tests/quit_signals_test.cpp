// The quit signals with their watcher started later: a signal that comes
// before the watcher starts is kept and acted on once it does.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/hosts/quit_signals.h"
#include "platform/pc/machine.h"
#include "tests/wait_until.h"

namespace {

using platform::hosts::Quit_signals;
using namespace std::chrono_literals;

platform::pc::Machine_config virtual_machine() { return {.clock = platform::pc::Clock_kind::virtual_time}; }

// A quit request resumes a paused machine: that is how it shows here.
TEST(Quit_signals, ASignalBeforeTheWatcherStartsIsActedOnOnceItStarts) {
    platform::pc::Machine machine(virtual_machine());
    machine.pause();
    Quit_signals signals(machine, Quit_signals::Watching::later);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(signals.signal_number(), 0);
    EXPECT_TRUE(machine.paused());
    signals.start_watching();
    signals.start_watching(); // a second start changes nothing
    EXPECT_TRUE(test_wait::wait_until(test_wait::deadline_after(5s), [&] { return !machine.paused(); }));
    EXPECT_EQ(signals.signal_number(), SIGTERM);
    EXPECT_EQ(signals.status_for(0), 128 + SIGTERM);
}

// Never started, it still gives the signals back, so that another can take them.
TEST(Quit_signals, OneWhoseWatcherNeverStartedGivesTheSignalsBack) {
    platform::pc::Machine machine(virtual_machine());
    { const Quit_signals unwatched(machine, Quit_signals::Watching::later); }
    machine.pause();
    const Quit_signals signals(machine);
    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_TRUE(
        test_wait::wait_until(test_wait::deadline_after(5s), [&] { return signals.signal_number() == SIGHUP; }));
    EXPECT_TRUE(test_wait::wait_until(test_wait::deadline_after(5s), [&] { return !machine.paused(); }));
}

} // namespace

// The Windows quit signals: the console's Ctrl+C asks the machine to quit,
// with the status a Linux run has after SIGINT.
#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include "platform/hosts/quit_signals.h"
#include "platform/pc/machine.h"
#include "tests/wait_until.h"

namespace {

using platform::hosts::Quit_signals;
using namespace std::chrono_literals;

platform::pc::Machine_config virtual_machine() { return {.clock = platform::pc::Clock_kind::virtual_time}; }

// A console's events go to every process on it: the test takes a console
// of its own, so that they reach only it. (Under Wine a process started
// without a terminal has a console that takes no events, too.) The
// standard handles stay the test's own.
void take_a_console_of_its_own() {
    static const bool taken = [] {
        constexpr DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        HANDLE kept[3];
        for (int i = 0; i < 3; ++i) kept[i] = GetStdHandle(streams[i]);
        FreeConsole();
        const bool allocated = AllocConsole();
        for (int i = 0; i < 3; ++i) SetStdHandle(streams[i], kept[i]);
        return allocated;
    }();
    ASSERT_TRUE(taken) << "no console of its own";
}

// A quit request resumes a paused machine: that is how it shows here.
// (Wine generates no Ctrl+Break for a whole console; the handler takes it
// as it takes Ctrl+C.)
TEST(Quit_signals_win32, CtrlCAsksTheMachineToQuitAsSigint) {
    take_a_console_of_its_own();
    platform::pc::Machine machine(virtual_machine());
    machine.pause();
    const Quit_signals signals(machine);
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    EXPECT_TRUE(
        test_wait::wait_until(test_wait::deadline_after(10s), [&] { return signals.signal_number() == SIGINT; }));
    EXPECT_TRUE(test_wait::wait_until(test_wait::deadline_after(10s), [&] { return !machine.paused(); }));
    EXPECT_EQ(signals.status_for(0), 130);
}

TEST(Quit_signals_win32, OneAtATimeAndGivenBackAtTheEnd) {
    take_a_console_of_its_own();
    platform::pc::Machine machine(virtual_machine());
    {
        const Quit_signals first(machine);
        EXPECT_THROW(Quit_signals second(machine), std::runtime_error);
        EXPECT_EQ(first.status_for(7), 7);
    }
    machine.pause();
    const Quit_signals again(machine);
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    EXPECT_TRUE(test_wait::wait_until(test_wait::deadline_after(10s), [&] { return !machine.paused(); }));
    EXPECT_EQ(again.status_for(0), 130);
}

} // namespace

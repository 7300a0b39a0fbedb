// The end of a run in a terminal, checked alike by the terminal tests:
// the program ends in time with the status expected, and leaves the
// terminal as it found it.
#pragma once

#include <optional>

#include <gtest/gtest.h>

namespace terminal_end {

// `terminal` gives wait_for_exit() (the status, or none when the program
// did not end in time), stderr_text() and expect_restored(); one with a
// capture(bool) of its screen shows it when the program did not end.
template <typename Terminal>
void expect_ended(Terminal& terminal, int status) {
    const std::optional<int> got = terminal.wait_for_exit();
    if constexpr (requires { terminal.capture(false); })
        ASSERT_TRUE(got.has_value()) << "the program did not end:\n"
                                     << terminal.capture(false) << terminal.stderr_text();
    else
        ASSERT_TRUE(got.has_value()) << "the program did not end: " << terminal.stderr_text();
    EXPECT_EQ(*got, status) << terminal.stderr_text();
    terminal.expect_restored();
}

} // namespace terminal_end

// The same, its failures naming the line of the test that asked.
#define EXPECT_TERMINAL_ENDED(terminal, status)                                                                        \
    do {                                                                                                               \
        SCOPED_TRACE("the end of the run");                                                                            \
        terminal_end::expect_ended(terminal, status);                                                                  \
    } while (false)

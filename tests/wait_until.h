// Waiting for something that another process or thread brings about: the
// condition is looked at again and again until it holds or its deadline
// has passed, so that a test takes as long as the thing it waits for and
// fails plainly when that never happens.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace test_wait {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline Clock::time_point deadline_after(Clock::duration limit) { return Clock::now() + limit; }

// True as soon as `done()` holds; false once `deadline` has passed without
// it. `done` is looked at once more at the deadline, so a condition that
// holds by then is not missed.
template <class Condition>
bool wait_until(Clock::time_point deadline, Condition&& done, Clock::duration poll = 5ms) {
    for (;;) {
        if (done()) return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(poll, deadline - now));
    }
}

template <class Condition>
bool wait_for(Clock::duration limit, Condition&& done, Clock::duration poll = 5ms) {
    return wait_until(deadline_after(limit), done, poll);
}

} // namespace test_wait

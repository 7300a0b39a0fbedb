// How the machine's thread lets host time pass while it waits.
//
// Without a host turn the thread sleeps on the host's clock. A host whose
// machine runs on the host's own event loop (a web page) installs one:
// each wait hands the loop control, and the loop wakes the machine only a
// millisecond or more late. Such a host also chooses the real clock's
// pacing: how often it looks at the host clock (each look may be a call out
// of the machine), how far it runs ahead between turns, and how long a lag
// it rides out by running on instead of skipping forward (a skip can step
// over a whole vertical retrace that a program is waiting for).
#pragma once

#include <cstdint>

#include "platform/pc/clock.h"

namespace platform::pc {

class Host_turn {
public:
    virtual ~Host_turn() = default;
    // Lets about `ns` of host time pass (0: only gives the host its turn).
    // May return sooner; callers look at the clock again.
    virtual void sleep_ns(std::int64_t ns) = 0;
    virtual Real_clock_pacing pacing() const = 0;
};

} // namespace platform::pc

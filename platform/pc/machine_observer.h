// What a host or a recorder hears from the machine: its screen states, the
// speaker's tone and the program's end, all on the machine's thread.
#pragma once

#include <cstdint>

#include "platform/pc/screen_state.h"

namespace platform {

class Machine_observer {
public:
    virtual ~Machine_observer() = default;
    // A new screen state, presented at a vertical retrace (machine thread).
    virtual void on_frame(const Screen_state&) {}
    // The speaker's tone changed at t_ns: its frequency, or 0 for silence.
    virtual void on_tone(std::int64_t /*t_ns*/, double /*freq_hz*/) {}
    // The program ended with `status`; the machine is as it left it.
    virtual void on_exit(std::int64_t /*t_ns*/, int /*status*/) {}
};

} // namespace platform

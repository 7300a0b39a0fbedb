// What a host or a recorder hears from the machine: its screen states, the
// speaker's tone and the program's end, all on the machine's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pc/keyboard.h"
#include "platform/pc/screen_state.h"

namespace platform::pc {

class Machine_observer {
public:
    virtual ~Machine_observer() = default;
    // A new screen state, presented at a vertical retrace (machine thread).
    virtual void on_frame(const Screen_state&) {}
    // An observer that shows the states on a thread of its own (through a
    // hand-off) takes each one whole instead of copying it: it gets
    // take_frame in place of on_frame, after every other observer's
    // on_frame, and swaps `state` for a buffer it no longer reads, whose
    // contents do not matter (every field is set anew before the next
    // presentation). A machine has one such observer at most.
    virtual bool takes_frames() const { return false; }
    virtual void take_frame(std::unique_ptr<Screen_state>& /*state*/) {}
    // A run shown from a later machine time: the observer sees it from
    // t_ns on, and hears of nothing before (called first, once).
    virtual void on_start(std::int64_t /*t_ns*/) {}
    // The speaker's tone changed at t_ns: its frequency, or 0 for silence.
    virtual void on_tone(std::int64_t /*t_ns*/, double /*freq_hz*/) {}
    // A key a host posted went into the keyboard buffer at t_ns (a host
    // that offers to replay the run writes it into a key script).
    virtual void on_host_key(std::int64_t /*t_ns*/, Key /*key*/) {}
    // The program ended with `status`; the machine is as it left it.
    virtual void on_exit(std::int64_t /*t_ns*/, int /*status*/) {}
};

} // namespace platform::pc

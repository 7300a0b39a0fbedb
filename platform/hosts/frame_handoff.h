// The one hand-off of screen states from the machine thread to a host's
// thread: the latest state wins. The machine never waits for the host;
// a host that falls behind skips to the newest state. No state is copied:
// three buffers change hands (the machine's, the latest, the host's shown
// one), each held by one side at a time.
#pragma once

#include <memory>
#include <mutex>

#include "platform/pc/screen_state.h"

namespace platform::hosts {

class Frame_handoff {
public:
    // Machine thread: swaps `state` in as the latest; `state` then holds a
    // buffer neither the host nor the hand-off reads any more. Returns true
    // when the state is the first one since the host last took one, the
    // moment to wake the host.
    bool offer(std::unique_ptr<pc::Screen_state>& state) {
        std::lock_guard lock(mutex_);
        std::swap(latest_, state);
        const bool first = !fresh_;
        fresh_ = true;
        return first;
    }

    // Host thread: swaps the newest state into `shown` when there is one
    // not taken yet.
    bool take(std::unique_ptr<pc::Screen_state>& shown) {
        std::lock_guard lock(mutex_);
        if (!fresh_) return false;
        std::swap(latest_, shown);
        fresh_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::unique_ptr<pc::Screen_state> latest_ = std::make_unique<pc::Screen_state>();
    bool fresh_ = false;
};

} // namespace platform::hosts

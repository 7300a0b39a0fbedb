// What hosts hand the machine from their own threads: keys typed, a
// request to quit, a pause and its end. The machine looks at it at its
// next access (the attention flag is read at every access).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/host_turn.h"
#include "platform/pc/keyboard.h"

namespace platform::pc {

class Host_inbox {
public:
    // A pause stops both clocks: machine time and the host time a virtual
    // clock is paced to.
    Host_inbox(Machine_clock& clock, Machine_clock& wall, Host_turn* host_turn);

    // ---- any thread ----
    void post_key(Key key);
    void request_quit(); // a paused machine is resumed: it has to run on to its end
    void pause();
    void resume();
    bool paused() const { return paused_.load(); }

    // ---- the machine's thread ----
    bool attention() const { return attention_.load(std::memory_order_relaxed); }
    // Waits out a pause, then moves the keys posted since the last look into
    // `keys`; true when a quit has been requested.
    bool collect(std::vector<Key>& keys);
    // Waits until a host resumes the machine.
    void wait_while_paused();
    // Real clock: sleeps until machine time `t_ns` is due on the host, or
    // until a host posts something (a key, a quit, a pause) or has posted
    // something not collected yet, whichever comes first.
    void sleep_until(std::int64_t t_ns);

private:
    void wait_while_paused(std::unique_lock<std::mutex>& lock);

    Machine_clock& clock_;
    Machine_clock& wall_;
    Host_turn* host_turn_;
    std::atomic<bool> attention_{false};
    std::atomic<bool> paused_{false};
    std::mutex mutex_;
    std::condition_variable resume_cv_;
    std::condition_variable attention_cv_;
    std::vector<Key> keys_;
    bool quit_ = false;
};

} // namespace platform::pc

#include "platform/pc/host_inbox.h"

#include <chrono>
#include <optional>

namespace platform::pc {

namespace {

// How long one host turn of a paused machine lasts at most; a host that
// resumes the machine ends the turn sooner.
constexpr std::int64_t paused_turn_ns = 250'000'000;

} // namespace

Host_inbox::Host_inbox(Machine_clock& clock, Machine_clock& wall, Host_turn* host_turn)
    : clock_(clock),
      wall_(wall),
      host_turn_(host_turn) {}

void Host_inbox::post_key(Key key) {
    {
        std::lock_guard lock(mutex_);
        keys_.push_back(key);
        attention_ = true;
    }
    attention_cv_.notify_all();
}

void Host_inbox::request_quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        attention_ = true;
    }
    attention_cv_.notify_all();
    resume();
}

void Host_inbox::pause() {
    {
        std::lock_guard lock(mutex_);
        if (paused_) return;
        clock_.pause();
        wall_.pause();
        paused_ = true;
        attention_ = true;
    }
    attention_cv_.notify_all();
}

void Host_inbox::resume() {
    {
        std::lock_guard lock(mutex_);
        if (!paused_) return;
        clock_.resume();
        wall_.resume();
        paused_ = false;
    }
    resume_cv_.notify_all();
}

bool Host_inbox::collect(std::vector<Key>& keys) {
    std::unique_lock lock(mutex_);
    attention_ = false;
    wait_while_paused(lock);
    keys.clear();
    keys.swap(keys_);
    return quit_;
}

void Host_inbox::wait_while_paused() {
    std::unique_lock lock(mutex_);
    wait_while_paused(lock);
}

void Host_inbox::sleep_until(std::int64_t t_ns) {
    Machine_clock::wake_punctually();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (attention_.load()) return;
        const std::optional<std::int64_t> due = clock_.host_ns_at(t_ns);
        if (!due) return;
        // Within the clock's wait-ahead the machine runs on (catch_up).
        const std::int64_t left_ns = *due - Machine_clock::host_ns() - clock_.pacing().wait_ahead_ns;
        if (left_ns <= 0) return;
        if (host_turn_ != nullptr) { // the host ends its turn early for input
            lock.unlock();
            host_turn_->sleep_ns(left_ns);
            lock.lock();
        } else {
            attention_cv_.wait_for(lock, std::chrono::nanoseconds(left_ns));
        }
    }
}

void Host_inbox::wait_while_paused(std::unique_lock<std::mutex>& lock) {
    if (host_turn_ == nullptr) {
        resume_cv_.wait(lock, [this] { return !paused_.load(); });
        return;
    }
    // The host resumes the machine during one of its turns.
    while (paused_.load()) {
        lock.unlock();
        host_turn_->sleep_ns(paused_turn_ns);
        lock.lock();
    }
}

} // namespace platform::pc

#include "platform/pc/host_inbox.h"

namespace platform {

namespace {

// How long one host turn of a paused machine lasts at most; a host that
// resumes the machine ends the turn sooner.
constexpr std::int64_t paused_turn_ns = 250'000'000;

} // namespace

Host_inbox::Host_inbox(Machine_clock& clock, Machine_clock& wall, Host_turn* host_turn)
    : clock_(clock), wall_(wall), host_turn_(host_turn) {}

void Host_inbox::post_key(Key key) {
    std::lock_guard lock(mutex_);
    keys_.push_back(key);
    attention_ = true;
}

void Host_inbox::request_quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        attention_ = true;
    }
    resume();
}

void Host_inbox::pause() {
    std::lock_guard lock(mutex_);
    if (paused_) return;
    clock_.pause();
    wall_.pause();
    paused_ = true;
    attention_ = true;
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

} // namespace platform

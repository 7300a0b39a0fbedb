/*
 * Keeps machine time in step with the host's monotonic clock. charge() adds costs and calls
 * sync_real() once next_sync_ns_ is reached; waits and settling measure against the same
 * host_since_start_ns(), which leaves paused time out. A forward jump made here also goes into
 * moved_ns_, so that charged_ns() stays the sum of the costs.
 */
#include "platform/pc/clock.h"

#include "platform/pc/host_turn.h"
#include "platform/pc/os.h"

namespace platform::pc {

Machine_clock::Machine_clock(Clock_kind kind, Host_turn* turn)
    : kind_(kind),
      turn_(turn),
      pacing_(turn ? turn->pacing() : Real_clock_pacing{}),
      real_start_ns_(host_ns()) {}

std::int64_t Machine_clock::host_ns() { return os::monotonic_ns(); }

void Machine_clock::wake_punctually() { os::wake_punctually(); }

void Machine_clock::sleep_ns(std::int64_t ns) { os::sleep_ns(ns); }

std::int64_t Machine_clock::host_since_start_ns() {
    // Tested again under the lock, because resume() may clear the flag in between; paused_at_ns_
    // is a plain field that the mutex guards.
    if (paused_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(pause_mutex_);
        if (paused_) return paused_at_ns_;
    }
    return host_ns() - real_start_ns_ - paused_total_ns_.load(std::memory_order_relaxed);
}

void Machine_clock::wait_host_ns(std::int64_t ns) {
    if (turn_ != nullptr)
        turn_->sleep_ns(ns);
    else
        sleep_ns(ns);
}

void Machine_clock::sync_real() {
    const std::int64_t host = host_since_start_ns();
    // With the default pacing, a machine 6 ms behind jumps 6 ms, one 3 ms behind is left alone,
    // and one 25 ms ahead sleeps the whole 25 ms, not just the excess over 20.
    if (host - now_ns_ > pacing_.max_lag_ns) { // the charged costs fell behind the host: catch up
        moved_ns_ += host - now_ns_;
        now_ns_ = host;
    } else if (now_ns_ - host > pacing_.max_lead_ns) {
        wait_host_ns(now_ns_ - host);
    }
    next_sync_ns_ = now_ns_ + pacing_.sync_interval_ns;
}

void Machine_clock::settle_real() {
    const std::int64_t host = host_since_start_ns();
    if (now_ns_ - host > settle_tolerance_ns) wait_host_ns(now_ns_ - host);
}

void Machine_clock::wait_until(std::int64_t t_ns) {
    if (kind_ == Clock_kind::real) {
        // The host clock is read afresh after each slice, so a pause in the middle puts the end
        // off by its own length.
        for (;;) {
            const std::int64_t host = host_since_start_ns();
            if (host >= t_ns) break;
            const std::int64_t left = t_ns - host;
            wait_host_ns(left < pacing_.max_sleep_ns ? left : pacing_.max_sleep_ns);
        }
        next_sync_ns_ = 0; // look at the host clock again at the next charge
    }
    if (t_ns > now_ns_) {
        moved_ns_ += t_ns - now_ns_;
        now_ns_ = t_ns;
    }
}

void Machine_clock::catch_up(std::int64_t until_ns) {
    if (kind_ != Clock_kind::real) return;
    const std::int64_t host = host_since_start_ns();
    const std::int64_t t = host < until_ns ? host : until_ns;
    if (t > now_ns_) {
        moved_ns_ += t - now_ns_;
        now_ns_ = t;
    }
    next_sync_ns_ = 0; // look at the host clock again at the next charge
}

void Machine_clock::pause() {
    std::lock_guard lock(pause_mutex_);
    if (paused_) return;
    paused_at_ns_ = host_ns() - real_start_ns_ - paused_total_ns_.load();
    paused_ = true;
}

void Machine_clock::resume() {
    std::lock_guard lock(pause_mutex_);
    if (!paused_) return;
    const std::int64_t now = host_ns() - real_start_ns_ - paused_total_ns_.load();
    // Both values leave out earlier pauses: paused at 300 ms and resumed at 450 ms adds 150, and
    // time goes on from 300.
    paused_total_ns_ += now - paused_at_ns_;
    paused_ = false;
}

} // namespace platform::pc

/*
 * Machine time is either a plain counter or host monotonic time less the start and the finished
 * pauses. Charges push a busy mark forward, and the thread sleeps once it leads by over a slice.
 * Pausing freezes the reading until resume() adds the gap to the pause total.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {

Machine_clock::Machine_clock(Clock_kind kind) : kind_(kind), real_start_ns_(host_ns()) {}

std::int64_t Machine_clock::host_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void Machine_clock::sleep_ns(std::int64_t ns) {
    if (ns <= 0) return;
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // An interrupted sleep leaves the remainder in ts, so the loop finishes it.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
    }
}

std::int64_t Machine_clock::real_now_ns() {
    if (paused_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(pause_mutex_);
        // Looked at again under the lock, as resume() may have run in between.
        if (paused_) return paused_at_ns_;
    }
    return host_ns() - real_start_ns_ - paused_total_ns_.load(std::memory_order_relaxed);
}

void Machine_clock::charge_real(std::int64_t cost_ns) {
    const std::int64_t now = real_now_ns();
    // Idle time earns no credit. If now stood still, charges of 1000 ns would first sleep at the
    // 201st.
    if (busy_until_ns_ < now) busy_until_ns_ = now;
    busy_until_ns_ += cost_ns;
    const std::int64_t ahead = busy_until_ns_ - now;
    if (ahead > sleep_slice_ns) sleep_ns(ahead);
}

void Machine_clock::wait_until(std::int64_t t_ns) {
    if (kind_ == Clock_kind::virtual_time) {
        if (t_ns > virtual_ns_) virtual_ns_ = t_ns;
        return;
    }
    for (;;) {
        const std::int64_t now = real_now_ns();
        if (now >= t_ns) return;
        const std::int64_t left = t_ns - now;
        sleep_ns(left < sleep_slice_ns ? left : sleep_slice_ns);
    }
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
    // Paused at 500 and resumed at 800 adds 300, so time continues from 500.
    paused_total_ns_ += now - paused_at_ns_;
    paused_ = false;
}

} // namespace platform

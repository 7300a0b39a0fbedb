// The one clock of the virtual PC.
//
// virtual_time: time moves only when the machine charges the modelled cost
// of an operation, so a run is the same on any host at any load.
// real: time is the host's monotonic clock; charged costs are honoured by
// sleeping whenever the machine has got ahead of them, so that a program
// spinning on a port or on the BIOS tick word sleeps in short slices
// instead of burning the host CPU.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

enum class Clock_kind { real, virtual_time };

class Machine_clock {
public:
    // Longest the real clock lets the machine run ahead of charged costs
    // before it sleeps; also the granularity a spinning program sees.
    static constexpr std::int64_t sleep_slice_ns = 200'000;

    explicit Machine_clock(Clock_kind kind);

    Clock_kind kind() const { return kind_; }

    // Machine time in nanoseconds since the machine started.
    std::int64_t now_ns() {
        if (kind_ == Clock_kind::virtual_time) return virtual_ns_;
        return real_now_ns();
    }

    // The operation that just happened took `cost_ns` of machine time.
    void charge(std::int64_t cost_ns) {
        if (kind_ == Clock_kind::virtual_time) {
            virtual_ns_ += cost_ns;
            return;
        }
        charge_real(cost_ns);
    }

    // Lets machine time pass until `t_ns` (at once for the virtual clock,
    // by sleeping for the real one).
    void wait_until(std::int64_t t_ns);

    // Sets the virtual clock; tests use it to place an operation on the
    // pulse they want. Ignored by the real clock.
    void set_virtual_ns(std::int64_t t_ns) { virtual_ns_ = t_ns; }

    // Stops and restarts the real clock (the host's pause key). While
    // paused, real machine time stands still.
    void pause();
    void resume();
    bool paused() const { return paused_.load(); }

    // Host monotonic time in nanoseconds (unrelated to machine time).
    static std::int64_t host_ns();
    static void sleep_ns(std::int64_t ns);

private:
    std::int64_t real_now_ns();
    void charge_real(std::int64_t cost_ns);

    Clock_kind kind_;
    std::int64_t virtual_ns_ = 0;
    std::int64_t real_start_ns_ = 0;
    std::int64_t busy_until_ns_ = 0;  // machine time the charged costs reach
    std::mutex pause_mutex_;
    std::atomic<bool> paused_{false};
    std::atomic<std::int64_t> paused_total_ns_{0};
    std::int64_t paused_at_ns_ = 0;
};

} // namespace platform

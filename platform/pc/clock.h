// The one clock of the virtual PC.
//
// virtual_time: time moves only when the machine charges the modelled cost
// of an operation, so a run is the same on any host at any load.
// real: time follows the host's monotonic clock. Between looks at the host
// clock (every sync interval of charged cost) machine time moves by the
// charged costs, as on a PC whose bus cycles take their time; a look that
// finds the machine more than the largest lag behind the host moves it forward
// (a smaller lag, such as a sleep that woke late, the machine makes up by
// running its next accesses without sleeping). The machine may run
// ahead of the host by up to the largest lead: nothing the program sees tells
// the two apart, and a run of video writes then costs one sleep instead of
// one per slice. Before anything leaves the machine for the host (a
// picture, a tone, the end) settle() sleeps the lead off, so that hosts
// get it at its machine time.
//
// Waits go through the host's turn when the machine has one (host_turn.h),
// and that host then sets the lead, the lag and the sync interval.
//
// A clock may start ahead (a run that starts at a later machine time): it
// then runs as the virtual clock, whatever its kind, until start_pacing(),
// which sets the host clock's start so that the machine time reached is
// due now, and from there it keeps its kind.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace platform::pc {

enum class Clock_kind { real, virtual_time };

class Host_turn;

// How the real clock keeps in step with the host clock.
struct Real_clock_pacing {
    // Charged machine time between two looks at the host clock.
    std::int64_t sync_interval_ns = 50'000;
    // Longest the real clock lets the machine run ahead of the host before
    // it sleeps the lead off.
    std::int64_t max_lead_ns = 20'000'000;
    // Longest the machine may stay behind the host before it is moved forward.
    std::int64_t max_lag_ns = 5'000'000;
    // Longest single sleep of wait_until, so that a pause or a quit is
    // looked at again that often. A host whose turns end early for them
    // (a page wakes the machine on its input) may sleep longer.
    std::int64_t max_sleep_ns = 20'000'000;
    // A wait that ends no further ahead of the host than this passes at
    // once: the machine runs on ahead (timer interrupts, short waits), and
    // the next picture's settle, or a longer wait, sleeps the lead off in
    // one go. With 0 every wait sleeps until it is due.
    std::int64_t wait_ahead_ns = 0;
    // A tone leaves the machine at its machine time (the lead slept off
    // first). A host that schedules the sound by its machine times, further
    // ahead than the machine may run, need not wait for it.
    bool settle_for_tones = true;
};

class Machine_clock {
public:
    // A lead settle() lets stand: less than a sleep's own lateness.
    static constexpr std::int64_t settle_tolerance_ns = 100'000;
    // Without a host turn, waits sleep this thread with the default pacing.
    // `waits_ahead` false: waits end when they are due whatever the host's
    // wait-ahead (the host clock that paces a virtual one, whose pictures
    // leave when their retrace is due on it).
    explicit Machine_clock(Clock_kind kind, Host_turn* turn = nullptr, bool waits_ahead = true);

    // The kind the clock runs as now: virtual while it runs ahead.
    Clock_kind kind() const { return running_ahead_ ? Clock_kind::virtual_time : kind_; }
    const Real_clock_pacing& pacing() const { return pacing_; }

    // Runs as the virtual clock until start_pacing().
    void run_ahead() { running_ahead_ = true; }
    bool running_ahead() const { return running_ahead_; }
    // Ends running ahead: machine time `due_now_ns` (now_ns(), or for a host
    // clock that paces a virtual one, the machine time reached) is due on the
    // host now, and the clock runs as its kind again.
    void start_pacing(std::int64_t due_now_ns);

    // Machine time in nanoseconds since the machine started.
    // Only the machine's own thread may ask.
    std::int64_t now_ns() const { return now_ns_; }

    // The operation that just happened took `cost_ns` of machine time.
    void charge(std::int64_t cost_ns) {
        now_ns_ += cost_ns;
        if (now_ns_ >= next_sync_ns_ && real()) sync_real();
    }
    // Whether a charge that brings machine time to `t_ns` would look at
    // the host clock.
    bool syncs_by(std::int64_t t_ns) const { return kind_ == Clock_kind::real && t_ns >= next_sync_ns_; }

    // Lets machine time pass until `t_ns` (at once for the virtual clock,
    // by sleeping for the real one).
    void wait_until(std::int64_t t_ns);

    // Real clock: sleeps until the host has caught up with machine time
    // (nothing for the virtual clock).
    void settle() {
        if (real()) settle_real();
    }

    // Real clock: the host time (as host_ns()) at which machine time t_ns
    // is due, whatever lead or lag the machine has at the moment; nothing
    // for the virtual clock. Any thread may ask.
    std::optional<std::int64_t> host_ns_at(std::int64_t t_ns) const {
        if (kind_ != Clock_kind::real || running_ahead_.load(std::memory_order_relaxed)) return std::nullopt;
        return real_start_ns_.load(std::memory_order_relaxed) + paused_total_ns_.load(std::memory_order_relaxed) + t_ns;
    }

    // Machine time less what wait_until and catching up with the host
    // added: the sum of the charged costs.
    std::int64_t charged_ns() const { return now_ns_ - moved_ns_; }

    // Sets the virtual clock; tests use it to place an operation on the
    // pulse they want. Ignored by the real clock.
    void set_virtual_ns(std::int64_t t_ns) {
        if (kind() == Clock_kind::virtual_time) now_ns_ = t_ns;
    }

    // Stops and restarts the real clock (the host's pause key). While
    // paused, real machine time stands still.
    void pause();
    void resume();
    bool paused() const { return paused_.load(); }

    // Real clock: moves machine time on to the time the host has reached
    // (and the wait-ahead beyond it), at most to `until_ns`, without sleeping (after a wait that something
    // other than this clock ended). Nothing for the virtual clock.
    void catch_up(std::int64_t until_ns);

    // Host monotonic time in nanoseconds (unrelated to machine time).
    static std::int64_t host_ns();
    static void sleep_ns(std::int64_t ns);
    // Makes the calling thread's timed waits end on time rather than late
    // by the default timer slack (50 us), which a program timing intervals
    // with the 8254 would see.
    static void wake_punctually();

private:
    bool real() const { return kind_ == Clock_kind::real && !running_ahead_.load(std::memory_order_relaxed); }
    // Host time since the start, less the time spent paused.
    std::int64_t host_since_start_ns();
    void sync_real();
    void settle_real();
    void wait_host_ns(std::int64_t ns);

    Clock_kind kind_;
    Host_turn* turn_;
    Real_clock_pacing pacing_;
    std::int64_t now_ns_ = 0;
    std::int64_t next_sync_ns_ = 0;
    std::int64_t moved_ns_ = 0;
    std::atomic<std::int64_t> real_start_ns_{0};
    // Any thread may ask host_ns_at, which depends on it.
    std::atomic<bool> running_ahead_{false};
    std::mutex pause_mutex_;
    std::atomic<bool> paused_{false};
    std::atomic<std::int64_t> paused_total_ns_{0};
    std::int64_t paused_at_ns_ = 0;
};

} // namespace platform::pc

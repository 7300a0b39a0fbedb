// When the machine shows a screen state, and what it shows.
//
// A run of video-memory writes (a burst: writes with no other program
// operation between them) is presented whole: a retrace that falls inside
// one waits for its end. A burst that goes on for longer than a frame and a
// half (an unpaced animation) is presented between two copies of a picture
// (begin_video_copy .. end_video_copy), never inside one. Presenting only
// looks: machine time and interrupts are as they were.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/machine_observer.h"
#include "platform/pc/screen_state.h"
#include "platform/pc/trace.h"
#include "platform/pc/vga.h"

namespace platform::pc {

class Presenter {
public:
    // `trace` may be null (no trace); the observers are the machine's list.
    Presenter(const Vga& vga, const Console& console, Machine_clock& clock, Trace* trace,
              const std::vector<Machine_observer*>& observers);

    // ---- what the display shows changed (text, the DAC, the mode, video memory) ----
    void note_change(std::int64_t now) {
        if (!first_change_ns_) first_change_ns_ = now;
    }
    void note_dac_port_write(std::int64_t now) {
        ++dac_port_writes_;
        note_change(now);
    }

    // ---- bursts and copies ----
    void video_write(std::int64_t now) {
        if (in_video_burst_) return;
        in_video_burst_ = true;
        burst_start_ns_ = now;
    }
    // Any other program operation ends a burst.
    void end_burst() { in_video_burst_ = false; }
    bool in_video_burst() const { return in_video_burst_; }
    // An interrupt handler's own accesses do not end the program's burst:
    // the machine puts back what it was.
    void restore_burst(bool in_video_burst) { in_video_burst_ = in_video_burst; }
    void begin_copy() { in_video_copy_ = true; }
    // Presents a retrace that fell inside the copy when the burst is a
    // long one; true when it did look.
    bool end_copy(std::int64_t now);
    bool in_video_copy() const { return in_video_copy_; }

    // ---- retraces ----
    void retrace() { present_due_ = true; }
    // A retrace waits to be presented.
    bool due() const { return present_due_; }
    // At an access: presents a due retrace unless a burst holds it back.
    void at_access(std::int64_t now) {
        if (present_due_ && (!in_video_burst_ || (long_video_burst(now) && !in_video_copy_))) {
            present_due_ = false;
            present_if_changed(now);
        }
    }
    // Something new to show since the last state.
    bool changed() const { return vga_.generation() != presented_generation_; }
    // Hands a new state to every observer when the display changed.
    void present_if_changed(std::int64_t now);
    std::uint64_t frames_presented() const { return frames_presented_; }
    // The one observer (of the machine's list) that takes each state whole.
    void set_frame_taker(Machine_observer* taker);

    // ---- a later start ----
    void hold_back() { held_back_ = true; }
    // Hands the observers the state presented last (if any), shown from `now`.
    void show_held(std::int64_t now);

private:
    void hand_over();
    bool long_video_burst(std::int64_t now) const;

    const Vga& vga_;
    const Console& console_;
    Machine_clock& clock_;
    Trace* trace_;
    const std::vector<Machine_observer*>& observers_;
    Machine_observer* frame_taker_ = nullptr;

    bool present_due_ = false;
    bool held_back_ = false;
    bool in_video_burst_ = false;
    bool in_video_copy_ = false;
    std::int64_t burst_start_ns_ = 0;
    std::uint64_t presented_generation_ = 0;
    std::optional<std::int64_t> first_change_ns_;
    std::uint64_t frames_presented_ = 0;
    std::uint64_t dac_port_writes_ = 0;
    std::unique_ptr<Screen_state> state_;
};

} // namespace platform::pc

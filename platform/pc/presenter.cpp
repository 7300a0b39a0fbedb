/*
 * Decides when a due retrace becomes a screen state and gives that state to the observers. One
 * Screen_state is filled anew at each presentation, and the display's generation number tells
 * whether there is anything new. While the presenter holds back, states are still made, traced and
 * numbered; show_held then hands over the latest.
 */
#include "platform/pc/presenter.h"

#include <stdexcept>

namespace platform::pc {

Presenter::Presenter(const Vga& vga, const Console& console, Machine_clock& clock, Trace* trace,
                     const std::vector<Machine_observer*>& observers)
    : vga_(vga),
      console_(console),
      clock_(clock),
      trace_(trace),
      observers_(observers),
      state_(std::make_unique<Screen_state>()) {}

bool Presenter::long_video_burst(std::int64_t now) const {
    return in_video_burst_ && now - burst_start_ns_ > Vga::frame_start_ns(1) * 3 / 2;
}

bool Presenter::end_copy(std::int64_t now) {
    in_video_copy_ = false;
    // In a shorter burst the retrace stays due, so at_access can present it once the burst has
    // ended.
    if (!present_due_ || !long_video_burst(now)) return false;
    present_due_ = false;
    present_if_changed(now);
    return true;
}

void Presenter::present_if_changed(std::int64_t now) {
    if (!changed()) return;
    presented_generation_ = vga_.generation();
    clock_.settle(); // the host gets the picture at its machine time
    if (dac_port_writes_ > 0) {
        if (trace_)
            trace_->write(Trace_line(now, "dac")
                              .field("via", "ports")
                              .field("writes", static_cast<std::int64_t>(dac_port_writes_)));
        dac_port_writes_ = 0;
    }
    Screen_state& s = *state_;
    s.mode = vga_.mode();
    s.vram = vga_.vram();
    s.text = vga_.text();
    s.dac = vga_.dac();
    s.cursor_column = console_.screen_column();
    s.cursor_row = console_.screen_row();
    s.t_ns = now;
    s.drawn_ns = first_change_ns_.value_or(now);
    s.number = ++frames_presented_;
    first_change_ns_.reset();
    if (trace_)
        trace_->write(Trace_line(now, "frame")
                          .field("n", static_cast<std::int64_t>(s.number))
                          .field("mode", s.mode)
                          .field("drawn_us", static_cast<double>(s.drawn_ns) / 1000.0));
    if (!held_back_) hand_over();
}

void Presenter::hand_over() {
    for (Machine_observer* o : observers_)
        if (o != frame_taker_) o->on_frame(*state_);
    // The taker comes last because it gets the owning pointer itself, after the others have read
    // the state. present_if_changed writes through that pointer again, so it must not be left
    // null.
    if (frame_taker_) frame_taker_->take_frame(state_);
}

void Presenter::show_held(std::int64_t now) {
    if (!held_back_) return;
    held_back_ = false;
    // No state has been made yet, so state_ holds only its defaults.
    if (frames_presented_ == 0) return;
    state_->t_ns = now;
    hand_over();
}

void Presenter::set_frame_taker(Machine_observer* taker) {
    // The first taker stays: a different one or null is refused, the same one again is accepted.
    if (frame_taker_ != nullptr && frame_taker_ != taker)
        throw std::logic_error("a machine has one observer at most that takes its screen states");
    frame_taker_ = taker;
}

} // namespace platform::pc

#include "platform/record/video_timeline.h"

#include <algorithm>

#include "platform/pc/vga.h"

namespace platform::record {

namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;

} // namespace

Video_timeline::Video_timeline(int fps) : fps_(fps) {}

Time_base Video_timeline::time_base() const { return {1, fps_ > 0 ? fps_ : static_cast<int>(pc::Vga::refresh_hz)}; }

void Video_timeline::start_at(std::int64_t t_ns) {
    origin_frame_ = pc::Vga::frame_at(t_ns);
    origin_ns_ = t_ns;
}

std::int64_t Video_timeline::time_ns(std::int64_t pts) const {
    return fps_ > 0 ? origin_ns_ + pts * ns_per_s / fps_ : pc::Vga::frame_start_ns(origin_frame_ + pts);
}

// The slot a picture appearing at t_ns starts in: the refresh it was
// presented at, or the first constant-rate frame at or after it.
std::int64_t Video_timeline::slot_at(std::int64_t t_ns) const {
    if (fps_ == 0) return pc::Vga::frame_at(t_ns) - origin_frame_;
    return ((t_ns - origin_ns_) * fps_ + ns_per_s - 1) / ns_per_s;
}

Frame_run Video_timeline::run_until(std::int64_t end_slot) {
    Frame_run run;
    run.first_pts = start_;
    if (end_slot > start_) {
        run.count = fps_ > 0 ? end_slot - start_ : 1;
        run.duration = fps_ > 0 ? 1 : end_slot - start_;
        start_ = end_slot;
    }
    return run;
}

Frame_run Video_timeline::next_picture(std::int64_t t_ns) { return run_until(slot_at(t_ns)); }

Frame_run Video_timeline::end(std::int64_t t_ns) {
    // At a constant rate the frames are those before the end, at least
    // one; a last picture that came after the last of them is never seen.
    // On the grid the last picture was presented, so it gets its refresh.
    if (fps_ > 0) return run_until(std::max<std::int64_t>(slot_at(t_ns), 1));
    return run_until(std::max((t_ns * pc::Vga::refresh_hz + ns_per_s / 2) / ns_per_s - origin_frame_, start_ + 1));
}

} // namespace platform::record

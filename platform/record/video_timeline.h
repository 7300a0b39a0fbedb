// When the frames of a video fall and how long each lasts, in units of the
// video's time base, from the machine times at which its pictures appear.
//
// On the refresh grid (the default) the time base is one VGA refresh: a
// picture makes one frame, stamped with the refresh at which it was
// presented and lasting until the next picture's; a picture that another
// replaces within the same refresh is never seen and makes none. At a
// constant rate of N frames a second the time base is 1/N s and frame k
// shows the picture of machine time k/N.
//
// The first picture is shown from the start (machine time 0, or the time a
// run shown from later starts at), and the last until the end of the run:
// the video lasts the run's machine time from its start, to the nearest refresh
// on the grid (at least to the last picture's refresh), or up to the next
// whole frame at a constant rate.
#pragma once

#include <cstdint>

namespace platform::record {

struct Time_base {
    int num;
    int den;
};

// `count` frames from `first_pts`, each `duration` long; count 0: the
// picture is never seen.
struct Frame_run {
    std::int64_t first_pts = 0;
    std::int64_t count = 0;
    std::int64_t duration = 0;
};

class Video_timeline {
public:
    // fps 0: the refresh grid.
    explicit Video_timeline(int fps);

    // Before the first picture: the video starts at machine time t_ns (on
    // the grid: at the refresh it falls in).
    void start_at(std::int64_t t_ns);

    Time_base time_base() const;
    // Machine time of `pts`, in nanoseconds.
    std::int64_t time_ns(std::int64_t pts) const;

    // The picture shown so far gives way to the next at machine time t_ns
    // (in order): the frames it makes.
    Frame_run next_picture(std::int64_t t_ns);
    // The run ends at t_ns: the frames the last picture makes.
    Frame_run end(std::int64_t t_ns);

private:
    std::int64_t slot_at(std::int64_t t_ns) const;
    Frame_run run_until(std::int64_t end_slot);

    int fps_;
    std::int64_t start_ = 0; // the current picture's first slot
    // Where pts 0 is: a refresh on the grid, a machine time at a rate.
    std::int64_t origin_frame_ = 0;
    std::int64_t origin_ns_ = 0;
};

} // namespace platform::record

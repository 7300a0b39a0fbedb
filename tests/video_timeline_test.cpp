// When the frames of a video fall: on the refresh grid or at a constant
// rate, from the machine times of the pictures.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/vga.h"
#include "platform/record/video_timeline.h"

using namespace platform::pc;
using namespace platform::record;

namespace {

constexpr std::int64_t ms = 1'000'000;

struct Frames {
    std::int64_t first_pts, count, duration;
    bool operator==(const Frames&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frames& r) {
    return out << "{" << r.first_pts << ", " << r.count << ", " << r.duration << "}";
}

// The runs of the pictures appearing at `times` (the first shown from the
// start) until the end at `end_ns`.
std::vector<Frames> runs(int fps, const std::vector<std::int64_t>& times, std::int64_t end_ns) {
    Video_timeline timeline(fps);
    std::vector<Frames> out;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const Frame_run r = timeline.next_picture(times[i]);
        out.push_back({r.first_pts, r.count, r.duration});
    }
    const Frame_run r = timeline.end(end_ns);
    out.push_back({r.first_pts, r.count, r.duration});
    return out;
}

struct Timeline_case {
    const char* name;
    std::vector<std::int64_t> times; // of the pictures
    std::int64_t end_ns;
    std::vector<Frames> want;
};

TEST(Video_timeline, TimeBases) {
    EXPECT_EQ(Video_timeline(0).time_base().num, 1);
    EXPECT_EQ(Video_timeline(0).time_base().den, Vga::refresh_hz);
    EXPECT_EQ(Video_timeline(60).time_base().den, 60);
    EXPECT_EQ(Video_timeline(0).time_ns(70), 1'000'000'000);
    EXPECT_EQ(Video_timeline(60).time_ns(30), 500'000'000);
}

TEST(Video_timeline, OnTheGridAFrameLastsUntilTheNextPicturesRefresh) {
    const std::int64_t r = Vga::frame_start_ns(1); // one refresh
    const Timeline_case cases[] = {
        {"one picture, to the nearest refresh", {r + 1}, 1000 * ms, {{0, 1, 70}}},
        {"pictures at refreshes 1, 3, 4",
         {r + 5, 3 * r + 5, 4 * r + 2},
         10 * r + r / 3,
         {{0, 1, 3}, {3, 1, 1}, {4, 1, 6}}},
        {"replaced within its refresh",
         {r, 3 * r + 1, 3 * r + r / 2, 5 * r},
         7 * r,
         {{0, 1, 3}, {3, 0, 0}, {3, 1, 2}, {5, 1, 2}}},
        {"the last picture keeps its refresh", {r, 9 * r + 1}, 9 * r + 2, {{0, 1, 9}, {9, 1, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(runs(0, c.times, c.end_ns), c.want) << c.name;
}

TEST(Video_timeline, AtAConstantRateEachFrameShowsThePictureOfItsMoment) {
    const Timeline_case cases[] = {
        // Frames at 0, 20, 40, ... ms (50 a second).
        {"one picture, frames up to the end", {5 * ms}, 101 * ms, {{0, 6, 1}}},
        {"a picture at a frame's moment is in it", {0, 40 * ms, 70 * ms}, 100 * ms, {{0, 2, 1}, {2, 2, 1}, {4, 1, 1}}},
        {"a picture between two moments is not seen",
         {0, 41 * ms, 55 * ms},
         100 * ms,
         {{0, 3, 1}, {3, 0, 0}, {3, 2, 1}}},
        {"a last picture after the last moment is not seen", {0, 81 * ms}, 85 * ms, {{0, 5, 1}, {5, 0, 0}}},
        {"at least one frame", {0}, 1 * ms, {{0, 1, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(runs(50, c.times, c.end_ns), c.want) << c.name;
}

// A video of a run shown from a later start begins there: its first
// picture at pts 0, and the times of its frames those of the run.
TEST(Video_timeline, AVideoFromALaterStartBeginsThere) {
    const auto refresh = [](std::int64_t n) { return Vga::frame_start_ns(n); };
    Video_timeline grid(0);
    grid.start_at(refresh(100) + refresh(1) / 2);
    EXPECT_EQ(grid.time_ns(0), refresh(100));
    EXPECT_EQ(grid.time_ns(3), refresh(103));
    const Frame_run first = grid.next_picture(refresh(103) + 1);
    EXPECT_EQ(Frames({first.first_pts, first.count, first.duration}), Frames({0, 1, 3}));
    const Frame_run last = grid.end(refresh(110));
    EXPECT_EQ(Frames({last.first_pts, last.count, last.duration}), Frames({3, 1, 7}));

    Video_timeline rate(50); // frames 20 ms apart from the start
    rate.start_at(1000 * ms + 5 * ms);
    EXPECT_EQ(rate.time_ns(2), 1045 * ms);
    const Frame_run shown = rate.next_picture(1045 * ms);
    EXPECT_EQ(Frames({shown.first_pts, shown.count, shown.duration}), Frames({0, 2, 1}));
    const Frame_run end = rate.end(1100 * ms);
    EXPECT_EQ(Frames({end.first_pts, end.count, end.duration}), Frames({2, 3, 1}));
}

} // namespace

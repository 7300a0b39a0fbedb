// The progress line of recordings that nobody watches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/record/recording_progress.h"

using namespace platform::record;

namespace {

// Checks the one-line progress display by capturing what it writes to a temporary file. The probe
// hands the recorder two callbacks that read its own fields, so a test sets the host clock and the
// byte count, calls the frame, tone and exit hooks, and then compares the collected text.
constexpr std::int64_t s_ns = 1'000'000'000;

// What a progress line wrote to its stream, with a clock the test moves.
class Progress_probe {
public:
    // The lambdas read the fields at each call, so a later change to `host_s` or `bytes` is seen
    // at the next hook.
    Progress_probe()
        : out_(tmpfile()),
          progress_(
              out_, [this] { return bytes; }, [this] { return host_s; }) {}
    ~Progress_probe() { std::fclose(out_); }

    std::string text() {
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        for (int c; (c = std::fgetc(out_)) != EOF;) s += static_cast<char>(c);
        return s;
    }

    double host_s = 100.0;
    std::uint64_t bytes = 0;
    Recording_progress& progress() { return progress_; }

private:
    // Declared before `progress_`, whose initialiser uses it; members are initialised in
    // declaration order.
    std::FILE* out_;
    Recording_progress progress_;
};

TEST(Recording_progress, TheLineSaysMachineTimeSpeedAndSize) {
    // 12.34 s over 2.0 s is 6.17, shown as 6.2x; a megabyte is 1,000,000 bytes.
    EXPECT_EQ(Recording_progress::line(12.34, 2.0, 1'500'000),
              "recording: 12.3 s of machine time, 6.2x real time, 1.5 MB");
}

TEST(Recording_progress, NothingInTheFirstSecondNorAtTheEndOfAShortRun) {
    Progress_probe p;
    p.host_s += 0.9;
    p.progress().on_tone(30 * s_ns, 440);
    p.progress().on_exit(31 * s_ns, 0);
    EXPECT_EQ(p.text(), "");
}

TEST(Recording_progress, RewrittenInPlaceAtMostFourTimesASecondAndEndedAtTheExit) {
    Progress_probe p;
    platform::pc::Screen_state state;
    p.host_s += 1.0;
    p.bytes = 2'000'000;
    state.t_ns = 10 * s_ns;
    p.progress().on_frame(state); // shown
    p.host_s += 0.1;
    state.t_ns = 11 * s_ns;
    p.progress().on_frame(state); // too soon
    p.host_s += 0.2;
    p.bytes = 3'000'000;
    p.progress().on_tone(13 * s_ns, 0); // shown
    // Only 0.01 s after the last line, yet the exit still writes one: 13.1 / 1.31 = 10.0x.
    p.host_s += 0.01;
    p.progress().on_exit(13 * s_ns + s_ns / 10, 0);
    const std::string clear = "\x1b[K";
    EXPECT_EQ(p.text(), "\rrecording: 10.0 s of machine time, 10.0x real time, 2.0 MB" + clear +
                            "\rrecording: 13.0 s of machine time, 10.0x real time, 3.0 MB" + clear +
                            "\rrecording: 13.1 s of machine time, 10.0x real time, 3.0 MB" + clear + "\n");
}

} // namespace

// A machine that pauses itself (KOB_PAUSE_AT) changes nothing of its run:
// a pause that lands inside a copy of a picture shows the last whole state,
// presents no frame of its own, and the frames and the trace are those of
// a run without the pause.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/hosts/host.h"
#include "wait_until.h"

using namespace platform::hosts;
using namespace std::chrono_literals;

namespace {

// What a host keeps of one presented state.
struct Frame {
    std::uint64_t number;
    std::int64_t t_ns;
    std::int64_t drawn_ns;
    std::uint64_t digest; // of everything the picture is made from
    bool operator==(const Frame&) const = default;
};

[[maybe_unused]] void PrintTo(const Frame& f, std::ostream* out) {
    *out << "frame " << f.number << " at " << f.t_ns << " ns (drawn from " << f.drawn_ns << " ns, digest " << std::hex
         << f.digest << std::dec << ")";
}

std::uint64_t digest(const platform::pc::Screen_state& s) {
    std::uint64_t h = 14695981039346656037ull;
    auto add = [&h](byte b) { h = (h ^ b) * 1099511628211ull; };
    add(s.mode);
    for (byte b : s.vram) add(b);
    for (byte b : s.text) add(b);
    for (byte b : s.dac) add(b);
    add(static_cast<byte>(s.cursor_column));
    add(static_cast<byte>(s.cursor_row));
    return h;
}

class Frame_log : public platform::pc::Machine_observer {
public:
    void on_frame(const platform::pc::Screen_state& s) override {
        std::lock_guard lock(mutex_);
        frames_.push_back({s.number, s.t_ns, s.drawn_ns, digest(s)});
    }
    std::vector<Frame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    std::mutex mutex_;
    std::vector<Frame> frames_;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Case {
    const char* program;
    Program_main main;
    const char* argument;
    double pause_s;
};

struct Run_result {
    std::vector<Frame> frames;
    std::string trace;
    // While paused: the frames presented so far, and whether a copy was under way.
    std::vector<Frame> before_pause;
    bool paused_inside_copy = false;
};

// The program up to half a second past the pause time (ESC from then on),
// paused at pause_ns unless it is negative, resumed as soon as it pauses.
Run_result run(const Case& c, std::int64_t pause_ns) {
    const std::int64_t end_ns = static_cast<std::int64_t>(c.pause_s * 1e9) + 500'000'000;
    const std::string trace_path =
        ::testing::TempDir() + "pause_" + std::to_string(::getpid()) + (pause_ns < 0 ? "_plain" : "_paused") + ".jsonl";
    platform::pc::Machine_config config{.clock = platform::pc::Clock_kind::virtual_time,
                                        .timing = platform::pc::Timing::period(),
                                        .quit_at_ns = end_ns,
                                        .trace_path = trace_path};
    if (pause_ns >= 0) config.pause_at_ns = pause_ns;
    platform::pc::Machine machine(config);
    Frame_log log;
    machine.add_observer(&log);
    std::string program_name = c.program, argument = c.argument;
    char* argv[] = {program_name.data(), argument.data(), nullptr};
    Run_result r;
    const int argc = argument.empty() ? 1 : 2;
    if (argc == 1) argv[1] = nullptr;
    std::thread worker([&] { run_on_machine(machine, Program{c.program, c.main, argc, argv}); });
    if (pause_ns >= 0) {
        EXPECT_TRUE(test_wait::wait_for(
            60s, [&] { return machine.paused(); }, 1ms))
            << "the machine never paused";
        r.before_pause = log.frames();
        r.paused_inside_copy = machine.in_video_copy();
        machine.resume();
    }
    worker.join();
    r.frames = log.frames();
    r.trace = read_file(trace_path);
    std::remove(trace_path.c_str());
    return r;
}

// Pause times inside KOB's copies of its flag (putwindow takes most of a
// frame's machine time), inside a copy of KOB2's and while KOB2 writes
// its text between two retraces.
const Case cases[] = {
    {"kob", &cube::main, "NOINFO", 1.5}, {"kob", &cube::main, "NOINFO", 2.0}, {"kob", &cube::main, "NOINFO", 2.5},
    {"kob", &cube::main, "NOINFO", 3.0}, {"kob", &cube::main, "NOINFO", 4.0}, {"kob2", &quick::main, "N", 0.35},
    {"kob2", &quick::main, "", 0.7},     {"kob2", &quick::main, "N", 1.15},
};

TEST(Pause_at, APauseShowsTheLastWholeStateAndChangesNothingOfTheRun) {
    int inside_a_copy = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " paused at " + std::to_string(c.pause_s) + " s");
        const std::int64_t pause_ns = static_cast<std::int64_t>(c.pause_s * 1e9);
        const Run_result plain = run(c, -1);
        const Run_result paused = run(c, pause_ns);
        inside_a_copy += paused.paused_inside_copy;

        // What was shown at the pause: the plain run's last state by then.
        std::vector<Frame> expected_before;
        for (const Frame& f : plain.frames)
            if (f.t_ns <= pause_ns) expected_before.push_back(f);
        ASSERT_FALSE(expected_before.empty());
        ASSERT_FALSE(paused.before_pause.empty());
        EXPECT_EQ(paused.before_pause.back(), expected_before.back()) << "the state shown while paused";
        EXPECT_EQ(paused.before_pause.size(), expected_before.size());

        // No frame of its own, and a trace to the byte of the plain run's.
        EXPECT_EQ(paused.frames.size(), plain.frames.size());
        EXPECT_TRUE(paused.frames == plain.frames) << "the frames presented";
        EXPECT_TRUE(paused.trace == plain.trace) << "the trace";
        EXPECT_GT(plain.trace.size(), 1000u);
    }
    EXPECT_GE(inside_a_copy, 3) << "the pause times are to land inside copies";
}

} // namespace

// A run shown from a later machine time (KOB_START_AT, the page's ?t=):
// its observers get nothing before that time, then the state and the tone
// the unbroken run shows there, and from there on exactly what the
// unbroken run gives them; the trace is the unbroken run's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo_program.h"
#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/pc/host_turn.h"
#include "platform/pc/machine.h"

using namespace platform::pc;

namespace {

struct Frame {
    std::uint64_t number;
    std::int64_t t_ns;
    std::int64_t drawn_ns;
    std::uint64_t digest; // of everything the picture is made from
    bool operator==(const Frame&) const = default;
};

struct Tone {
    std::int64_t t_ns;
    double freq_hz;
    bool operator==(const Tone&) const = default;
};

std::uint64_t digest(const Screen_state& s) {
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

class Log : public Machine_observer {
public:
    void on_frame(const Screen_state& s) override { frames.push_back({s.number, s.t_ns, s.drawn_ns, digest(s)}); }
    void on_tone(std::int64_t t_ns, double freq_hz) override { tones.push_back({t_ns, freq_hz}); }
    void on_exit(std::int64_t t_ns, int status) override { exit = {t_ns, static_cast<double>(status)}; }

    std::vector<Frame> frames;
    std::vector<Tone> tones;
    std::optional<Tone> exit;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Case {
    demo_program::Program_case program;
    double start_s;
};

struct Run_log {
    Log log;
    std::string trace;
};

Run_log run(const Case& c, std::optional<std::int64_t> start_at_ns, const char* label) {
    Machine_config config = demo_program::machine_config(c.program);
    config.start_at_ns = start_at_ns;
    config.trace_path = ::testing::TempDir() + "start_at_" + std::to_string(::getpid()) + label + ".jsonl";
    Run_log r;
    {
        Machine machine(config);
        machine.add_observer(&r.log);
        demo_program::run(machine, c.program);
    }
    r.trace = read_file(config.trace_path);
    std::remove(config.trace_path.c_str());
    return r;
}

// Start times inside KOB's copies of its flag and between them, in
// KOB2's info screen, and late in KOB2 with keys typed before the start
// (the x ends the info screen early).
const Case cases[] = {
    {{"kob", &cube::main, "NOINFO", "", 3.5}, 2.5},        {{"kob", &cube::main, "NOINFO", "", 4.5}, 3.0},
    {{"kob2", &quick::main, nullptr, "", 3.0}, 1.15},      {{"kob2", &quick::main, nullptr, "0.5:x", 24.0}, 20.0},
    {{"kob2", &quick::main, "N", "1:x,30:y", 62.0}, 60.0},
};

TEST(Start_at, ObserversSeeTheUnbrokenRunFromTheStartTimeOn) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program.name) + " from " + std::to_string(c.start_s) + " s");
        const auto start_ns = static_cast<std::int64_t>(c.start_s * 1e9);
        const Run_log whole = run(c, std::nullopt, "_whole");
        const Run_log late = run(c, start_ns, "_late");

        ASSERT_FALSE(late.log.frames.empty());
        const Frame& first = late.log.frames.front();
        // Shown at the first access from the start time on.
        EXPECT_GE(first.t_ns, start_ns);
        EXPECT_LT(first.t_ns, start_ns + 1'000'000);

        // The picture is the one the unbroken run shows at that time.
        const auto shown = std::find_if(whole.log.frames.rbegin(), whole.log.frames.rend(),
                                        [&](const Frame& f) { return f.t_ns <= first.t_ns; });
        ASSERT_NE(shown, whole.log.frames.rend());
        EXPECT_EQ(first.digest, shown->digest);
        EXPECT_EQ(first.number, shown->number);
        EXPECT_EQ(first.drawn_ns, shown->drawn_ns);

        // Then every frame as the unbroken run has it.
        const std::vector<Frame> whole_after(shown.base(), whole.log.frames.end());
        const std::vector<Frame> late_after(late.log.frames.begin() + 1, late.log.frames.end());
        EXPECT_EQ(late_after, whole_after);
        EXPECT_FALSE(whole_after.empty()) << "the case shows nothing after its start";

        // The tone sounding at the start (if any), then every change.
        std::vector<Tone> expected_tones;
        double sounding_hz = 0.0;
        for (const Tone& t : whole.log.tones)
            if (t.t_ns <= first.t_ns) sounding_hz = t.freq_hz;
        if (sounding_hz != 0.0) expected_tones.push_back({first.t_ns, sounding_hz});
        for (const Tone& t : whole.log.tones)
            if (t.t_ns > first.t_ns) expected_tones.push_back(t);
        EXPECT_EQ(late.log.tones, expected_tones);

        EXPECT_EQ(late.log.exit, whole.log.exit);
        EXPECT_EQ(late.trace, whole.trace) << "the trace is the whole run's";
        EXPECT_FALSE(late.trace.empty());
    }
}

// The tone at the start: KOB2's tune sounds at most times of its song.
TEST(Start_at, TheToneSoundingAtTheStartIsHeardFromIt) {
    const Case c{{"kob2", &quick::main, nullptr, "0.5:x", 21.0}, 0.0};
    const Run_log whole = run(c, std::nullopt, "_tune");
    // A time inside a note of the tune: half way between two changes with
    // a tone between them.
    std::optional<std::int64_t> inside_note;
    for (std::size_t i = 0; i + 1 < whole.log.tones.size(); ++i) {
        const Tone& t = whole.log.tones[i];
        if (t.t_ns > 5'000'000'000 && t.freq_hz > 0.0 && whole.log.tones[i + 1].t_ns - t.t_ns > 20'000'000) {
            inside_note = (t.t_ns + whole.log.tones[i + 1].t_ns) / 2;
            break;
        }
    }
    ASSERT_TRUE(inside_note.has_value()) << "KOB2 sounds no note after its info screen";
    const Run_log late = run(c, inside_note, "_tune_late");
    ASSERT_FALSE(late.log.tones.empty());
    EXPECT_GT(late.log.tones.front().freq_hz, 0.0);
    EXPECT_GE(late.log.tones.front().t_ns, *inside_note);
    EXPECT_LT(late.log.tones.front().t_ns, *inside_note + 1'000'000);
}

// A host turn that sleeps for a small part of what it is asked, noting the
// machine time of each wait.
class Noting_turn : public Host_turn {
public:
    void sleep_ns(std::int64_t ns) override {
        if (machine == nullptr) return;
        if (ns > 0)
            waits_at_ns.push_back(machine->now_ns());
        else
            ++plain_turns;
        Machine_clock::sleep_ns(std::min<std::int64_t>(ns, 1'000'000));
    }
    Real_clock_pacing pacing() const override { return {}; }

    Machine* machine = nullptr;
    std::vector<std::int64_t> waits_at_ns;
    int plain_turns = 0;
};

// With the real clock the machine gets to the start without one wait
// (only the host's turns to take its input), shows there what the
// deterministic run shows, and is paced from there on.
TEST(Start_at, TheRealClockRunsAheadWithoutWaitingThenPaces) {
    const Case c{{"kob2", &quick::main, nullptr, "0.5:x", 20.3}, 20.0};
    const auto start_ns = static_cast<std::int64_t>(c.start_s * 1e9);
    const Run_log whole = run(c, std::nullopt, "_virtual");

    Noting_turn turn;
    Machine_config config = demo_program::machine_config(c.program);
    config.clock = Clock_kind::real;
    config.start_at_ns = start_ns;
    config.host_turn = &turn;
    Log log;
    Machine machine(config);
    turn.machine = &machine;
    machine.add_observer(&log);
    EXPECT_TRUE(machine.clock().running_ahead());
    EXPECT_EQ(machine.clock().kind(), Clock_kind::virtual_time);
    demo_program::run(machine, c.program);

    EXPECT_FALSE(machine.clock().running_ahead());
    EXPECT_EQ(machine.clock().kind(), Clock_kind::real);
    ASSERT_FALSE(turn.waits_at_ns.empty()) << "the run after the start was not paced";
    EXPECT_GE(*std::min_element(turn.waits_at_ns.begin(), turn.waits_at_ns.end()), start_ns)
        << "the machine waited for the host before the start";
    EXPECT_GT(turn.plain_turns, 0) << "the host had no turn on the way";

    ASSERT_FALSE(log.frames.empty());
    const Frame& first = log.frames.front();
    EXPECT_GE(first.t_ns, start_ns);
    const auto shown = std::find_if(whole.log.frames.rbegin(), whole.log.frames.rend(),
                                    [&](const Frame& f) { return f.t_ns <= first.t_ns; });
    ASSERT_NE(shown, whole.log.frames.rend());
    EXPECT_EQ(first.digest, shown->digest);
}

// An end before the start time is shown: the picture shown last and what
// the end itself presents, as the unbroken run has them.
TEST(Start_at, AnEndBeforeTheStartShowsTheLastPicture) {
    const Case c{{"kob", &cube::main, "NOINFO", "", 2.0}, 0.0};
    const Run_log whole = run(c, std::nullopt, "_short");
    const Run_log late = run(c, 50'000'000'000, "_after_end");
    ASSERT_FALSE(whole.log.frames.empty());
    ASSERT_FALSE(late.log.frames.empty());
    ASSERT_LE(late.log.frames.size(), 2u);
    const std::vector<Frame> tail(whole.log.frames.end() - static_cast<std::ptrdiff_t>(late.log.frames.size()),
                                  whole.log.frames.end());
    EXPECT_EQ(late.log.frames.back(), tail.back());
    EXPECT_EQ(late.log.frames.front().digest, tail.front().digest);
    EXPECT_EQ(late.log.exit, whole.log.exit);
}

} // namespace

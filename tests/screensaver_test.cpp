// KOB as an XScreenSaver hack: drawing into a given X window (and
// following its size), ending on SIGTERM and when the window goes away,
// and the installed files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kob/cube.h"
#include "window_expect.h"
#include "x_display.h"

using namespace platform::pc;
using namespace window_expect;
using namespace test_wait;

namespace {

const std::string bin_dir = std::string(KOB_BINARY_DIR) + "/bin/";

// The process id keeps the files of test runs going on at the same time apart.
std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "screensaver_" + std::to_string(::getpid()) + "_" + name;
}

std::string hex_id(Window w) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", w);
    return text;
}

// Has to match the KOB_PAUSE_AT=1.5 given to the started programs: expected() stops its own run at
// this time, and the two pictures are compared.
constexpr double pause_s = 1.5;

class Screensaver_test : public ::testing::Test {
protected:
    // Without Xvfb the tests are skipped, but with Xvfb and no import they fail. A skip or a fatal
    // failure here keeps the test body from running, so the bodies can use x_ without a check.
    void SetUp() override {
        if (!x_test::have_tool("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x_test::have_tool("import")) << "ImageMagick's import is needed for the screenshots";
        x_ = std::make_unique<x_test::Xvfb>(1024, 768);
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
    }
    std::vector<std::string> env(std::vector<std::string> extra) {
        extra.push_back(x_->env());
        extra.push_back("SDL_AUDIODRIVER=dummy");
        extra.push_back(std::string("LSAN_OPTIONS=suppressions=") + KOB_SOURCE_DIR + "/tests/lsan_suppressions.txt");
        return extra;
    }
    static const Screen_state& expected() {
        // Made at the first call and kept for the whole process, as the tests that compare
        // pictures need the same moment. The reference comes from running cube::main inside the
        // test, not from a stored picture.
        static const Screen_state state = state_at_pause(&cube::main, {"kob", "NOINFO"}, pause_s, "");
        return state;
    }
    // The paused flag, letterboxed 4:3 in the window's current size, once
    // the hack has drawn it there.
    void expect_flag_in(Window w) {
        // Guards the reference itself: a blank expected picture would match a window in which
        // nothing was drawn.
        ASSERT_EQ(expected().mode, 0x13);
        ASSERT_GT(count_nonzero(expected().vram), 100);
        int width = 0, height = 0;
        x_->size_of(w, width, height);
        const Rect r = letterbox(width, height, {4, 3});
        // Stays -1 if no screenshot ever had the right size, so the last check cannot pass without
        // a comparison. Shots of another size are passed over, as they may show the window before
        // a resize took effect.
        int mismatches = -1;
        std::string first;
        const auto shot = x_->wait_for_picture(w, 15s, [&](const x_test::Xvfb::Image& s) {
            if (s.width != width || s.height != height) return false;
            mismatches = graphics_mismatches(s, expected(), r, first);
            return mismatches == 0;
        });
        ASSERT_EQ(shot.width, width);
        ASSERT_EQ(shot.height, height);
        EXPECT_EQ(mismatches, 0) << width << "x" << height << ": " << first;
    }
    std::unique_ptr<x_test::Xvfb> x_;
};

// The program's own end; `status_wanted` is 128 + the signal's number after a signal.
void expect_clean_exit(x_test::Process& p, Clock::duration within, const char* what, int status_wanted) {
    const Clock::time_point start = Clock::now();
    // Waits 2 s longer than allowed, so a program that ends a little late is reported with its
    // time, and only one that goes on beyond that counts as still running.
    const auto status = p.wait(within + 2s);
    ASSERT_TRUE(status) << what << ": still running";
    const Clock::duration took = Clock::now() - start;
    EXPECT_LE(took, within) << what << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                            << " ms";
    // The program has to catch the signal and exit by itself: a process killed by SIGTERM fails
    // WIFEXITED, while 128 + 15 = 143 is here an ordinary exit status.
    EXPECT_TRUE(WIFEXITED(*status)) << what;
    EXPECT_EQ(WEXITSTATUS(*status), status_wanted) << what;
}

TEST_F(Screensaver_test, WindowIdDrawsTheFlagInThatWindowAndFollowsItsSize) {
    const Window w = x_->create_window(640, 400);
    // With the virtual clock paused at 1.5 s the picture stands still, so one reference serves all
    // three sizes.
    x_test::Process kob({bin_dir + "kob", "--window-id", hex_id(w)}, env({"KOB_CLOCK=virtual", "KOB_PAUSE_AT=1.5"}),
                        temp_path("id.log"));
    expect_flag_in(w); // 533x400 between bars left and right
    // A fatal failure in expect_flag_in returns only from that helper, so the test checks for
    // itself that the program still runs before going on.
    ASSERT_TRUE(kob.running());
    x_->resize(w, 800, 300);
    expect_flag_in(w); // 400x300 in the middle
    x_->resize(w, 300, 500);
    expect_flag_in(w); // 300x225, bars above and below
    int width = 0, height = 0;
    x_->size_of(w, width, height);
    EXPECT_EQ(width, 300) << "the hack must not resize its window";
    EXPECT_EQ(height, 500);
    kob.signal(SIGTERM);
    expect_clean_exit(kob, 1s, "SIGTERM while paused", 128 + SIGTERM);
}

TEST_F(Screensaver_test, InstalledHackDrawsIntoXscreensaverWindowAndEndsOnSigterm) {
    const std::string prefix = temp_path("prefix");
    std::filesystem::remove_all(prefix);
    const std::string install =
        "cmake --install '" + std::string(KOB_BINARY_DIR) + "' --prefix '" + prefix + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    for (const char* file : {"bin/kob", "bin/kob2", "libexec/xscreensaver/kob", "share/xscreensaver/config/kob.xml",
                             "share/man/man6/kob.6", "share/man/man6/kob2.6", "share/applications/kob.desktop",
                             "share/applications/kob2.desktop"})
        EXPECT_TRUE(std::filesystem::exists(prefix + "/" + file)) << file;
    for (const char* program : {"bin/kob", "bin/kob2", "libexec/xscreensaver/kob"})
        EXPECT_EQ(::access((prefix + "/" + program).c_str(), X_OK), 0) << program;
    std::ifstream xml(prefix + "/share/xscreensaver/config/kob.xml");
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::string entry((std::istreambuf_iterator<char>(xml)), std::istreambuf_iterator<char>());
    EXPECT_NE(entry.find("<screensaver name=\"kob\""), std::string::npos);
    EXPECT_NE(entry.find("<command arg=\"--root\"/>"), std::string::npos);

    // The installed hack, as XScreenSaver starts it (decimal window id).
    const Window w = x_->create_window(512, 512);
    const std::string trace = temp_path("root.jsonl");
    x_test::Process kob({prefix + "/libexec/xscreensaver/kob", "--root"},
                        env({"XSCREENSAVER_WINDOW=" + std::to_string(w), "KOB_CLOCK=virtual", "KOB_PAUSE_AT=1.5",
                             "KOB_TRACE=" + trace}),
                        temp_path("root.log"));
    expect_flag_in(w);
    ASSERT_TRUE(kob.running());
    kob.signal(SIGTERM);
    expect_clean_exit(kob, 1s, "SIGTERM", 128 + SIGTERM);
    const auto lines = read_trace(trace);
    ASSERT_FALSE(lines.empty());
    // No info screen: the only key read is the ESC that SIGTERM pressed.
    for (const auto& l : lines)
        if (l.at("event") == "key_read") {
            EXPECT_EQ(l.at("code"), "27");
        }
    // The exit line must come last, with 143 = 128 + 15 for SIGTERM, the same status that
    // expect_clean_exit saw from outside.
    EXPECT_EQ(lines.back().at("event"), "exit");
    EXPECT_EQ(lines.back().at("mode"), "3");
    EXPECT_EQ(lines.back().at("status"), "143");
    EXPECT_EQ(lines.back().at("signal"), "15");
    std::filesystem::remove_all(prefix);
}

TEST_F(Screensaver_test, RootWithoutXscreensaverWindowDrawsOnTheRootWindow) {
    // No XSCREENSAVER_WINDOW is added here, so -root has to fall back to id 0, the root window.
    x_test::Process kob({bin_dir + "kob", "-root"}, env({"KOB_CLOCK=virtual", "KOB_PAUSE_AT=1.5"}),
                        temp_path("bare.log"));
    expect_flag_in(DefaultRootWindow(x_->display()));
    ASSERT_TRUE(kob.running());
    kob.signal(SIGTERM);
    expect_clean_exit(kob, 1s, "SIGTERM", 128 + SIGTERM);
}

TEST_F(Screensaver_test, RunningHackEndsWhenItsWindowGoesAwayOrOnSigterm) {
    // Both endings go through ESC but differ in status: 0 when the window is destroyed, 143 after
    // SIGTERM.
    for (const bool destroy : {false, true}) {
        const Window w = x_->create_window(400, 300);
        const std::string trace = temp_path(destroy ? "destroyed.jsonl" : "sigterm.jsonl");
        std::filesystem::remove(trace); // what is waited for below is this run's trace
        // Neither KOB_CLOCK nor KOB_PAUSE_AT is added, so the program is ended in the middle of
        // its animation. The wait below also stops if the program dies, so an early exit does not
        // cost the full 15 s.
        x_test::Process kob({bin_dir + "kob", "-window-id", std::to_string(w)}, env({"KOB_TRACE=" + trace}),
                            temp_path("end.log"));
        // Real clock: the flag is waving.
        EXPECT_TRUE(wait_for(
            15s, [&] { return events_written(trace, "frame") > 30 || !kob.running(); }, 20ms))
            << "the flag was not waving";
        ASSERT_TRUE(kob.running());
        if (destroy)
            x_->destroy(w);
        else
            kob.signal(SIGTERM);
        expect_clean_exit(kob, 1s, destroy ? "window destroyed" : "SIGTERM", destroy ? 0 : 128 + SIGTERM);
        const auto lines = read_trace(trace);
        ASSERT_FALSE(lines.empty());
        bool esc_read = false;
        int frames = 0;
        for (const auto& l : lines) {
            esc_read = esc_read || (l.at("event") == "key_read" && l.at("code") == "27");
            frames += l.at("event") == "frame";
        }
        EXPECT_GT(frames, 30) << "the flag was not waving";
        EXPECT_TRUE(esc_read) << "the program did not end through ESC";
        EXPECT_EQ(lines.back().at("event"), "exit");
        EXPECT_EQ(lines.back().at("mode"), "3");
        // In the other round the window is already gone, and its id must not be destroyed twice.
        if (!destroy) x_->destroy(w);
    }
}

} // namespace

// KOB as an XScreenSaver hack: the command-line forms, drawing into a
// given X window (and following its size), ending on SIGTERM and when the
// window goes away, and the installed files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kob/cube.h"
#include "platform/hosts/screensaver/screensaver_args.h"
#include "window_expect.h"
#include "x_display.h"

using namespace platform;
using namespace window_expect;

namespace {

// ---------------------------------------------------------------------------
// Command lines

struct Args_case {
    std::vector<const char*> args; // after the program name
    const char* xscreensaver_window;
    std::optional<unsigned long> window; // none: KOB's own command line
};

TEST(ScreensaverArgs, OnlyTheScreenSaverFormsSelectAWindow) {
    const Args_case cases[] = {
        {{"--root"}, nullptr, 0UL},
        {{"-root"}, nullptr, 0UL},
        {{"--root"}, "0x1a00003", 0x1a00003UL},
        {{"--root"}, "27262979", 27262979UL},
        {{"-root"}, "0X2C", 0x2CUL},
        {{"--root"}, "junk", 0UL},
        {{"--root"}, "", 0UL},
        {{"--window-id", "0x400007"}, nullptr, 0x400007UL},
        {{"-window-id", "4194311"}, "0x99", 4194311UL},
        {{"--root", "--window-id", "0x400007"}, "0x99", 0x400007UL},
        {{"--window-id", "0x1", "-window-id", "0x2"}, nullptr, 0x2UL},
        {{}, "0x400007", std::nullopt},
        {{"NOINFO"}, "0x400007", std::nullopt},
        {{"--root", "NOINFO"}, nullptr, std::nullopt},
        {{"--window-id"}, nullptr, std::nullopt},
        {{"--window-id", "0x"}, nullptr, std::nullopt},
        {{"--window-id", "12ab"}, nullptr, std::nullopt},
        {{"--window-id", "-5"}, nullptr, std::nullopt},
        {{"--window-id", "0"}, nullptr, std::nullopt},
        {{"--window-id=0x400007"}, nullptr, std::nullopt},
        {{"---root"}, nullptr, std::nullopt},
        {{"--ROOT"}, nullptr, std::nullopt},
        {{"root"}, nullptr, std::nullopt},
    };
    for (const Args_case& c : cases) {
        std::vector<const char*> argv{"kob"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const char* a : argv) shown += std::string(a) + " ";
        shown += c.xscreensaver_window ? std::string("XSCREENSAVER_WINDOW=") + c.xscreensaver_window : "";
        EXPECT_EQ(screensaver_window(static_cast<int>(argv.size()), argv.data(), c.xscreensaver_window), c.window) << shown;
    }
}

TEST(ScreensaverArgs, WindowIdsAreHexadecimalOrDecimal) {
    const std::pair<const char*, std::optional<unsigned long>> cases[] = {
        {"0x1a00003", 0x1a00003UL}, {"0XABCDEF", 0xABCDEFUL}, {"123", 123UL},   {"0010", 10UL},
        {"", std::nullopt},         {"0x", std::nullopt},     {" 12", std::nullopt}, {"+12", std::nullopt},
        {"12 ", std::nullopt},      {"0x-1", std::nullopt},   {"0", std::nullopt}, {"0x0", std::nullopt},
        {"99999999999999999999999", std::nullopt}, {"0x1FFFFFFF", 0x1FFFFFFFUL}, {"536870911", 536870911UL},
        {"0x20000000", std::nullopt}, {"0x10000050d", std::nullopt}, {"536870912", std::nullopt},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(parse_x_window_id(text), id) << '"' << text << '"';
    EXPECT_EQ(parse_x_window_id(nullptr), std::nullopt);
}

TEST(ScreensaverArgs, AWindowIdBeyondTwentyNineBitsIsRefusedNotTruncated) {
    for (const char* id : {"0x10000050d", "536870912", "99999999999999999999"}) {
        const char* argv[] = {"kob", "--window-id", id};
        try {
            screensaver_window(3, argv, nullptr);
            ADD_FAILURE() << id << " was accepted";
        } catch (const Screensaver_args_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(id), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    // The environment's value is no command line: one out of range is ignored like any other junk.
    const char* argv[] = {"kob", "--root"};
    EXPECT_EQ(screensaver_window(2, argv, "0x10000050d"), 0UL);
}

// ---------------------------------------------------------------------------
// Under Xvfb

const std::string bin_dir = std::string(KOB_BINARY_DIR) + "/bin/";

std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "screensaver_" + std::to_string(::getpid()) + "_" + name;
}

std::string hex_id(Window w) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", w);
    return text;
}

constexpr double pause_s = 1.5;

class Screensaver_test : public ::testing::Test {
protected:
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
        static const Screen_state state = state_at_pause(&cube::main, {"kob", "NOINFO"}, pause_s, "");
        return state;
    }
    // The paused flag, letterboxed 4:3 in the window's current size.
    void expect_flag_in(Window w) {
        int width = 0, height = 0;
        x_->size_of(w, width, height);
        const auto shot = x_->stable_screenshot(w, 10);
        ASSERT_EQ(shot.width, width);
        ASSERT_EQ(shot.height, height);
        const Window_rect r = letterbox(width, height, {4, 3});
        ASSERT_EQ(expected().mode, 0x13);
        ASSERT_GT(count_nonzero(expected().vram), 100);
        std::string first;
        EXPECT_EQ(graphics_mismatches(shot, expected(), r, first), 0) << width << "x" << height << ": " << first;
    }
    std::unique_ptr<x_test::Xvfb> x_;
};

// The program's own end; `status` is 128 + the signal's number after a signal.
void expect_clean_exit(x_test::Process& p, double within_s, const char* what, int status_wanted) {
    const double start = x_test::now_s();
    const auto status = p.wait(within_s + 2);
    ASSERT_TRUE(status) << what << ": still running";
    EXPECT_LE(x_test::now_s() - start, within_s) << what;
    EXPECT_TRUE(WIFEXITED(*status)) << what;
    EXPECT_EQ(WEXITSTATUS(*status), status_wanted) << what;
}

TEST_F(Screensaver_test, WindowIdDrawsTheFlagInThatWindowAndFollowsItsSize) {
    const Window w = x_->create_window(640, 400);
    x_test::Process kob({bin_dir + "kob", "--window-id", hex_id(w)}, env({"KOB_CLOCK=virtual", "KOB_PAUSE_AT=1.5"}),
                        temp_path("id.log"));
    x_test::sleep_ms(2500);
    ASSERT_TRUE(kob.running());
    expect_flag_in(w); // 533x400 between bars left and right
    x_->resize(w, 800, 300);
    x_test::sleep_ms(400);
    expect_flag_in(w); // 400x300 in the middle
    x_->resize(w, 300, 500);
    x_test::sleep_ms(400);
    expect_flag_in(w); // 300x225, bars above and below
    int width = 0, height = 0;
    x_->size_of(w, width, height);
    EXPECT_EQ(width, 300) << "the hack must not resize its window";
    EXPECT_EQ(height, 500);
    kob.signal(SIGTERM);
    expect_clean_exit(kob, 1.0, "SIGTERM while paused", 128 + SIGTERM);
}

TEST_F(Screensaver_test, InstalledHackDrawsIntoXscreensaverWindowAndEndsOnSigterm) {
    const std::string prefix = temp_path("prefix");
    std::filesystem::remove_all(prefix);
    const std::string install = "cmake --install '" + std::string(KOB_BINARY_DIR) + "' --prefix '" + prefix + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    for (const char* file : {"bin/kob", "bin/kob2", "libexec/xscreensaver/kob", "share/xscreensaver/config/kob.xml",
                             "share/man/man6/kob.6", "share/man/man6/kob2.6", "share/applications/kob.desktop",
                             "share/applications/kob2.desktop"})
        EXPECT_TRUE(std::filesystem::exists(prefix + "/" + file)) << file;
    for (const char* program : {"bin/kob", "bin/kob2", "libexec/xscreensaver/kob"})
        EXPECT_EQ(::access((prefix + "/" + program).c_str(), X_OK), 0) << program;
    std::ifstream xml(prefix + "/share/xscreensaver/config/kob.xml");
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
    x_test::sleep_ms(2500);
    ASSERT_TRUE(kob.running());
    expect_flag_in(w);
    kob.signal(SIGTERM);
    expect_clean_exit(kob, 1.0, "SIGTERM", 128 + SIGTERM);
    const auto lines = read_trace(trace);
    ASSERT_FALSE(lines.empty());
    // No info screen: the only key read is the ESC that SIGTERM pressed.
    for (const auto& l : lines)
        if (l.at("event") == "key_read") {
            EXPECT_EQ(l.at("code"), "27");
        }
    EXPECT_EQ(lines.back().at("event"), "exit");
    EXPECT_EQ(lines.back().at("mode"), "3");
    EXPECT_EQ(lines.back().at("status"), "0");
    std::filesystem::remove_all(prefix);
}

TEST_F(Screensaver_test, RootWithoutXscreensaverWindowDrawsOnTheRootWindow) {
    x_test::Process kob({bin_dir + "kob", "-root"}, env({"KOB_CLOCK=virtual", "KOB_PAUSE_AT=1.5"}), temp_path("bare.log"));
    x_test::sleep_ms(2500);
    ASSERT_TRUE(kob.running());
    expect_flag_in(DefaultRootWindow(x_->display()));
    kob.signal(SIGTERM);
    expect_clean_exit(kob, 1.0, "SIGTERM", 128 + SIGTERM);
}

TEST_F(Screensaver_test, RunningHackEndsWhenItsWindowGoesAwayOrOnSigterm) {
    for (const bool destroy : {false, true}) {
        const Window w = x_->create_window(400, 300);
        const std::string trace = temp_path("end.jsonl");
        x_test::Process kob({bin_dir + "kob", "-window-id", std::to_string(w)}, env({"KOB_TRACE=" + trace}),
                            temp_path("end.log"));
        x_test::sleep_ms(1500); // real clock: the flag is waving
        ASSERT_TRUE(kob.running());
        if (destroy)
            x_->destroy(w);
        else
            kob.signal(SIGTERM);
        expect_clean_exit(kob, 1.0, destroy ? "window destroyed" : "SIGTERM", destroy ? 0 : 128 + SIGTERM);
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
        if (!destroy) x_->destroy(w);
    }
}

} // namespace

// The Windows build's window host, run under Wine on a virtual X display:
// the picture pixel for pixel against the screen state the same program
// presents on this build's machine, ESC and closing the window ending the
// run. WINDOWS_BIN_DIR names the folder of the Windows programs (with the
// console font beside them), WINE_TEST_PREFIX the Wine prefix to run them
// in (scripts/test-windows sets both); without them the tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/picture/console_font.h"
#include "platform/picture/render.h"
#include "platform/hosts/window/window_layout.h"
#include "window_expect.h"
#include "x_display.h"

using namespace platform::picture;
using namespace platform::hosts;
using namespace window_expect;

namespace {

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "wine_window_" + std::to_string(::getpid()) + "_" + name;
}

// Window pixels that differ from `picture` enlarged into `r` (black outside it).
int mismatches(const x_test::Xvfb::Image& shot, const Rgb_image& picture, Rect r, std::string& first) {
    int bad = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            Rgb want = 0;
            if (r.contains(x, y))
                want = picture.at(sample(x - r.x, picture.width, r.width), sample(y - r.y, picture.height, r.height));
            if (shot.at(x, y) != want && bad++ == 0) {
                std::ostringstream o;
                o << "first at (" << x << ", " << y << "): 0x" << std::hex << shot.at(x, y) << " instead of 0x" << want;
                first = o.str();
            }
        }
    }
    return bad;
}

class Wine_window_test : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = environment("WINDOWS_BIN_DIR");
        prefix_ = environment("WINE_TEST_PREFIX");
        if (bin_.empty() || prefix_.empty()) GTEST_SKIP() << "WINDOWS_BIN_DIR and WINE_TEST_PREFIX are not set";
        ASSERT_TRUE(x_test::have_tool("Xvfb"));
        ASSERT_TRUE(x_test::have_tool("wine"));
        ASSERT_TRUE(x_test::have_tool("import")) << "ImageMagick's import is needed for the screenshots";
        x_ = std::make_unique<x_test::Xvfb>(1280, 1024);
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
    }
    std::unique_ptr<x_test::Process> start(const char* program, std::vector<std::string> args,
                                           std::vector<std::string> settings, const std::string& log) {
        settings.push_back(x_->env());
        settings.push_back("WINEPREFIX=" + prefix_);
        settings.push_back("WINEDEBUG=-all");
        // No sound driver: the host's one warning, none of ALSA's.
        settings.push_back("WINEDLLOVERRIDES=mscoree,mshtml,winealsa.drv,winepulse.drv=");
        args.insert(args.begin(), {"/usr/bin/env", "wine", bin_ + "/" + program + ".exe"});
        return std::make_unique<x_test::Process>(args, settings, temp_path(log));
    }
    // The picture in the window at the paused state, compared whole.
    void expect_paused_picture(const char* program, std::vector<std::string> args, Program_main main, double pause_s) {
        const std::string title = std::string(program) + " (paused)";
        std::ostringstream pause;
        pause << "KOB_PAUSE_AT=" << pause_s;
        auto run = start(program, args, {"KOB_CLOCK=virtual", pause.str()}, std::string(program) + ".log");
        const auto window = x_->find_window(title, 60s);
        ASSERT_TRUE(window) << "no window titled \"" << title << "\"";
        int width = 0, height = 0;
        x_->size_of(*window, width, height);
        // A whole multiple of the picture at 4:3, as large as fits the screen
        // with the window's frame.
        EXPECT_EQ(width % 320, 0) << width;
        EXPECT_EQ(width * 3, height * 4) << width << "x" << height;
        EXPECT_GE(width, 960);

        args.insert(args.begin(), program);
        const platform::pc::Screen_state state = state_at_pause(main, args, pause_s, "");
        Screen_renderer renderer;
        const Console_font font = Console_font::load("");
        renderer.update(state, font);
        const Rgb_image& picture = renderer.picture();
        const Rect r = letterbox(width, height, window_picture_shape(picture.width, picture.height, Aspect::classic));
        int bad = -1;
        std::string first;
        const auto shot = x_->wait_for_picture(*window, 20s, [&](const x_test::Xvfb::Image& s) {
            if (s.width != width || s.height != height) return false;
            bad = mismatches(s, picture, r, first);
            return bad == 0;
        });
        ASSERT_EQ(shot.width, width);
        EXPECT_EQ(bad, 0) << first;
        x_->send_delete(*window);
        const auto status = run->wait(20s);
        ASSERT_TRUE(status) << program << " did not end after its window was closed";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }

    std::string bin_;
    std::string prefix_;
    std::unique_ptr<x_test::Xvfb> x_;
};

TEST_F(Wine_window_test, KobFlagMatchesTheScreenStatePixelForPixelAndClosingEndsItWithStatusZero) {
    expect_paused_picture("kob", {"NOINFO"}, &cube::main, 1.5);
}

TEST_F(Wine_window_test, Kob2InfoScreenMatchesTheScreenStatePixelForPixelAndClosingEndsItWithStatusZero) {
    expect_paused_picture("kob2", {}, &quick::main, 1.0);
}

TEST_F(Wine_window_test, EscEndsKobWithStatusZero) {
    if (!x_test::have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    auto run = start("kob", {"NOINFO"}, {"KOB_CLOCK=virtual", "KOB_PAUSE_AT=0.5"}, "esc.log");
    const auto window = x_->find_window("kob (paused)", 60s);
    ASSERT_TRUE(window);
    XSetInputFocus(x_->display(), *window, RevertToParent, CurrentTime);
    XSync(x_->display(), False);
    // Pause resumes; ESC then ends the flag.
    const std::string command = "DISPLAY=" + x_->env().substr(8) + " xdotool key --delay 100 Pause Escape";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto status = run->wait(20s);
    ASSERT_TRUE(status) << "kob did not end on ESC";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

} // namespace

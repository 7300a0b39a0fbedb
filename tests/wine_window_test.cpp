// The Windows build's window host, run under Wine on a virtual X display:
// the picture pixel for pixel against the screen state the same program
// presents on this build's machine, ESC and closing the window ending the
// run. WINDOWS_BIN_DIR names the folder of the Windows programs (with the
// console font beside them), WINE_TEST_PREFIX the Wine prefix to run them
// in (scripts/test-windows sets both); without them the tests are skipped.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/picture/composed_picture.h"
#include "platform/picture/console_font.h"
#include "platform/picture/render.h"
#include "platform/hosts/window/window_layout.h"
#include "png_file.h"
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
                                           std::vector<std::string> settings, const std::string& log,
                                           const std::string& directory = "") {
        settings.push_back(x_->env());
        settings.push_back("WINEPREFIX=" + prefix_);
        settings.push_back("WINEDEBUG=-all");
        // No sound driver: the host's one warning, none of ALSA's.
        settings.push_back("WINEDLLOVERRIDES=mscoree,mshtml,winealsa.drv,winepulse.drv=");
        args.insert(args.begin(), {"/usr/bin/env", "wine", bin_ + "/" + program + ".exe"});
        return std::make_unique<x_test::Process>(args, settings, temp_path(log), directory);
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

// F12 while paused saves the state shown as a PNG (through the Windows
// Imaging Component) in the current folder, the picture the other hosts
// save with its pixel shape; Pause resumes, and ESC ends the run.
TEST_F(Wine_window_test, F12SavesTheShownStateAsPngAndEscEndsKobWithStatusZero) {
    if (!x_test::have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const std::string directory = temp_path("keys");
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    auto run = start("kob", {"NOINFO"}, {"KOB_CLOCK=virtual", "KOB_PAUSE_AT=1.0"}, "keys.log", directory);
    const auto window = x_->find_window("kob (paused)", 60s);
    ASSERT_TRUE(window);
    XSetInputFocus(x_->display(), *window, RevertToParent, CurrentTime);
    XSync(x_->display(), False);
    auto type = [&](const char* keys) {
        const std::string command = "DISPLAY=" + x_->env().substr(8) + " xdotool key --delay 100 " + keys;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    type("F12");
    const platform::pc::Screen_state state = state_at_pause(&cube::main, {"kob", "NOINFO"}, 1.0, "");
    char name[32];
    std::snprintf(name, sizeof name, "/kob-0.%03lld.png", static_cast<long long>(state.t_ns / 1'000'000));
    const std::string shot = directory + name;
    ASSERT_TRUE(test_wait::wait_for(
        20s, [&] { return png_file::complete(shot); }, 20ms))
        << "F12 made no screenshot " << shot;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << image.message;
    ASSERT_EQ(image.width, static_cast<unsigned>(composed_width));
    ASSERT_EQ(image.height, static_cast<unsigned>(composed_height));
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) << image.message;
    std::vector<std::uint32_t> want;
    compose_rgb(state, Console_font::load(""), want);
    int bad = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::uint32_t got = static_cast<std::uint32_t>(bytes[3 * i]) << 16 |
                                  static_cast<std::uint32_t>(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
        bad += got != want[i];
    }
    EXPECT_EQ(bad, 0) << "screenshot pixels that differ from the state shown";
    // One pHYs chunk, right after the header: 6 pixels across to 5 down.
    std::ifstream in(shot, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string phys("\0\0\0\x09pHYs\0\0\0\x06\0\0\0\x05\0", 17);
    EXPECT_EQ(file.find("pHYs"), std::size_t{8 + 25 + 4});
    EXPECT_EQ(file.compare(8 + 25, phys.size(), phys), 0);
    EXPECT_EQ(file.find("pHYs", 8 + 25 + 8), std::string::npos);
    ASSERT_GE(file.size(), std::size_t{8 + 25 + 21});
    const auto* chunk = reinterpret_cast<const Bytef*>(file.data() + 8 + 25);
    const uLong crc = crc32(0, chunk + 4, 13);
    EXPECT_EQ(crc, uLong{chunk[17]} << 24 | uLong{chunk[18]} << 16 | uLong{chunk[19]} << 8 | chunk[20]) << "pHYs's CRC";

    type("Pause");
    EXPECT_TRUE(x_->wait_for_title(*window, "kob", 10s)) << "Pause did not resume the machine";
    type("Escape");
    const auto status = run->wait(20s);
    ASSERT_TRUE(status) << "kob did not end on ESC";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::filesystem::remove_all(directory);
}

} // namespace

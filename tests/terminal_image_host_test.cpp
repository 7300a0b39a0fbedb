// The terminal host with images, as a person sees it: xterm (sixel) and
// kitty under a virtual X display show both demos at a paused machine
// time, and the picture read back from a screenshot is the rendered screen
// state, enlarged and centred. Through a pseudo-terminal that answers as
// kitty or as a sixel terminal, every way out deletes the images and
// restores the terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "kob/cube.h"
#include "kob2/quick.h"
#include "terminal_end.h"
#include "window_expect.h"
#include "x_display.h"

namespace {

using namespace platform::pc;
using namespace std::chrono_literals;

const std::string bin_dir = std::string(KOB_BINARY_DIR) + "/bin/";
constexpr std::uint32_t terminal_background = 0x204060; // in no demo's palette

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool close_to(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Where the picture is in a screenshot: the box of everything that is not
// the terminal's background.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};
Box picture_box(const x_test::Xvfb::Image& shot) {
    Box b{shot.width, shot.height, -1, -1};
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) != terminal_background) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Differences between the box and mode 13h at a 4:3 whole-number scale.
std::string compare_picture(const x_test::Xvfb::Image& shot, const Box& box, const Screen_state& s, int tolerance) {
    if (box.width() % 320 != 0 || box.height() * 4 != box.width() * 3)
        return "picture of " + std::to_string(box.width()) + "x" + std::to_string(box.height());
    int bad = 0;
    std::string first;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const int column = x * 320 / box.width();
            const int row = window_expect::sample(y, 200, box.height());
            const platform::picture::Rgb want =
                platform::picture::dac_rgb(s.dac, s.vram[static_cast<std::size_t>(row * 320 + column)]);
            const platform::picture::Rgb got = shot.at(box.x0 + x, box.y0 + y);
            if (!close_to(got, want, tolerance) && bad++ == 0) {
                std::ostringstream o;
                o << "first at (" << x << ", " << y << "): 0x" << std::hex << got << " instead of 0x" << want;
                first = o.str();
            }
        }
    return bad == 0 ? "" : std::to_string(bad) + " pixels differ, " + first;
}

struct Demo {
    const char* program;
    platform::hosts::Program_main main;
    const char* argument;
    double pause_s;
};
const Demo demos[] = {{"kob", &cube::main, "NOINFO", 1.5}, {"kob2", &quick::main, "N", 6.0}};

class Terminal_emulator_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_test::have_tool("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x_test::have_tool("import")) << "ImageMagick's import is needed for the screenshots";
        x_ = std::make_unique<x_test::Xvfb>(1100, 900);
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
    }

    // Runs `terminal_args` + the demo on the display until its window shows
    // the picture of the pause, then checks it.
    void expect_picture(const std::vector<std::string>& terminal_args, const std::string& title, const Demo& demo,
                        int tolerance, std::vector<std::string> env) {
        SCOPED_TRACE(demo.program);
        std::vector<std::string> args = terminal_args;
        args.push_back(bin_dir + demo.program);
        args.push_back(demo.argument);
        env.push_back(x_->env());
        env.push_back("KOB_HOST=terminal");
        env.push_back("KOB_CLOCK=virtual");
        env.push_back("KOB_PAUSE_AT=" + std::to_string(demo.pause_s));
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.push_back(std::string("LSAN_OPTIONS=suppressions=") + KOB_SOURCE_DIR + "/tests/lsan_suppressions.txt");
        const std::string log = ::testing::TempDir() + "terminal_image_host_" + std::to_string(::getpid()) + ".log";
        x_test::Process terminal(args, env, log);
        const Screen_state expected =
            window_expect::state_at_pause(demo.main, {demo.program, demo.argument}, demo.pause_s, "");
        ASSERT_EQ(expected.mode, 0x13);
        const auto window = x_->find_window(title, 30s);
        ASSERT_TRUE(window) << "no window titled " << title << ": " << read_text(log);
        // The picture is there once a screenshot matches, or the time is up.
        std::string mismatch = "no picture";
        Box box;
        x_->wait_for_picture(*window, 30s, [&](const x_test::Xvfb::Image& shot) {
            if (!terminal.running()) {
                mismatch = "the terminal ended";
                return true; // nothing more to wait for
            }
            box = picture_box(shot);
            mismatch = box.x1 < 0 ? "no picture" : compare_picture(shot, box, expected, tolerance);
            return mismatch.empty();
        });
        EXPECT_EQ(mismatch, "") << read_text(log);
        EXPECT_EQ(box.width(), 960) << "the largest whole scale that fits";
    }
    std::unique_ptr<x_test::Xvfb> x_;
};

// Also with sixel scrolling off (the sixel display mode set), where every
// image goes to the top left unless the program resets the mode.
TEST_F(Terminal_emulator_test, XtermShowsBothDemosAsSixel) {
    if (!x_test::have_tool("xterm")) GTEST_SKIP() << "xterm is not installed";
    for (const char* scrolling : {"true", "false"}) {
        SCOPED_TRACE(std::string("sixelScrolling: ") + scrolling);
        for (const Demo& demo : demos)
            expect_picture({"/usr/bin/env", "xterm", "-ti", "vt340", "-T", "kobxterm", "-geometry", "170x62+0+0", "-bg",
                            "#204060", "-fg", "#204060", "-xrm", "XTerm*internalBorder: 0", "-xrm",
                            std::string("XTerm*sixelScrolling: ") + scrolling, "-e"},
                           "kobxterm", demo, 3, {"KOB_GRAPHICS=sixel"});
    }
}

TEST_F(Terminal_emulator_test, KittyShowsBothDemosWithItsProtocol) {
    if (!x_test::have_tool("kitty")) GTEST_SKIP() << "kitty is not installed";
    const std::string config_dir = ::testing::TempDir() + "kitty-config-" + std::to_string(::getpid());
    std::filesystem::create_directories(config_dir);
    for (const Demo& demo : demos)
        expect_picture({"/usr/bin/env", "kitty",
                        "--config",     "NONE",
                        "--title",      "kobkitty",
                        "-o",           "linux_display_server=x11",
                        "-o",           "window_padding_width=0",
                        "-o",           "background=#204060",
                        "-o",           "foreground=#204060",
                        "-o",           "cursor=#204060",
                        "-o",           "initial_window_width=1080",
                        "-o",           "initial_window_height=880",
                        "-o",           "remember_window_size=no",
                        "-o",           "placement_strategy=top-left"},
                       "kobkitty", demo, 0,
                       {"KOB_GRAPHICS=kitty", "LIBGL_ALWAYS_SOFTWARE=1", "KITTY_CONFIG_DIRECTORY=" + config_dir,
                        "KITTY_DISABLE_WAYLAND=1"});
    std::filesystem::remove_all(config_dir);
}

// A demo on a pseudo-terminal whose other end answers as kitty or as a
// sixel terminal and reads everything the program sends.
class Fake_terminal {
public:
    static constexpr winsize usual_size{46, 120, 960, 736};

    Fake_terminal(const std::string& program, const std::string& argument, const std::string& answers,
                  const std::vector<std::string>& env, winsize ws = usual_size)
        : answers_(answers) {
        stderr_path_ = ::testing::TempDir() + "fake_terminal_" + std::to_string(::getpid()) + ".err";
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            const int fd = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::dup2(fd, 2);
            ::setenv("KOB_HOST", "terminal", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("TERM", "xterm-256color", 1);
            ::unsetenv("TMUX");
            ::unsetenv("STY");
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            const std::string path = bin_dir + program;
            ::execl(path.c_str(), path.c_str(), argument.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::tcgetattr(master_, &before_);
    }
    ~Fake_terminal() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }

    // Reads and answers until `done` holds for what was sent, or the time is up.
    bool pump_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done(sent)) return true;
            pollfd p{master_, POLLIN, 0};
            if (master_ >= 0 && ::poll(&p, 1, 20) > 0) {
                char buffer[65536];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n <= 0) {
                    closed_ = true; // the program's side of the terminal is closed, all it sent read
                    return done(sent);
                }
                sent.append(buffer, static_cast<std::size_t>(n));
            }
            for (std::size_t at; (at = sent.find("\x1b[c", answered_)) != std::string::npos;) {
                answered_ = at + 3;
                if (::write(master_, answers_.data(), answers_.size()) < 0) return false;
            }
        }
        return done(sent);
    }
    void type(const std::string& keys) {
        if (::write(master_, keys.data(), keys.size()) < 0) ADD_FAILURE() << "cannot type";
    }
    void signal(int sig) { ::kill(pid_, sig); }
    // The terminal closes, as a window does: the kernel hangs up the
    // program's side and sends SIGHUP and SIGCONT to the program, which
    // leads the session.
    void hang_up() {
        ::close(master_);
        master_ = -1;
        closed_ = true;
    }
    // The terminal takes a new size: the program gets SIGWINCH.
    void resize(winsize ws) {
        if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) ADD_FAILURE() << "cannot resize";
    }
    // Bytes the program sent that nobody has read yet.
    int unread_bytes() const {
        int n = 0;
        return ::ioctl(master_, FIONREAD, &n) == 0 ? n : -1;
    }
    // The exit status once the program ended, reading nothing meanwhile.
    std::optional<int> wait_for_exit_unread(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else
                std::this_thread::sleep_for(10ms);
        }
        if (!status_) return std::nullopt;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
    }
    // The most memory the program has used so far, in KiB (VmHWM).
    long peak_memory_kb() const {
        std::istringstream status(read_text("/proc/" + std::to_string(pid_) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }
    // The exit status once the program ended, reading all it sends meanwhile.
    std::optional<int> wait_for_exit() {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!status_ && std::chrono::steady_clock::now() < end) {
            pump_until([](const std::string&) { return false; }, 20ms);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        }
        if (!status_) return std::nullopt;
        // What the program sent before it ended, up to the end of its stream.
        pump_until([this](const std::string&) { return closed_; }, 5s);
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
    }
    // The terminal's modes are as they were before the program.
    void expect_restored() const {
        termios now{};
        ::tcgetattr(master_, &now);
        EXPECT_TRUE(now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
                    now.c_lflag == before_.c_lflag && now.c_cflag == before_.c_cflag)
            << "terminal modes differ";
    }
    std::string stderr_text() const { return read_text(stderr_path_); }

    std::string sent;

private:
    std::string answers_;
    std::size_t answered_ = 0;
    int master_ = -1;
    bool closed_ = false;
    pid_t pid_ = -1;
    std::optional<int> status_;
    termios before_{};
    std::string stderr_path_;
};

const std::string kitty_answers = "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c";
// With the sixel display mode set, as xterm has it with sixelScrolling off.
const std::string sixel_answers = "\x1b[?1;0;256S\x1b[?2;0;4096;4096S\x1b[?80;1$y\x1b[?63;1;4c";
const std::string kitty_delete = "\x1b_Ga=d,d=I,i=3170,q=2\x1b\\";
const std::string leave = "\x1b[?1049l";

struct Exit_case {
    const char* name;
    const char* keys;  // typed, or empty
    int signal_number; // sent, or 0
    int status;
};

TEST(TerminalImageExit, EveryWayOutDeletesTheImageAndRestoresTheTerminal) {
    const Exit_case exits[] = {{"ESC", "\x1b", 0, 0},
                               {"Ctrl+C", "\x03", 0, 128 + SIGINT},
                               {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
                               {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
                               {"SIGINT", "", SIGINT, 128 + SIGINT}};
    for (const bool kitty : {true, false}) {
        for (const Exit_case& e : exits) {
            SCOPED_TRACE(std::string(kitty ? "kitty, " : "sixel, ") + e.name);
            Fake_terminal t("kob2", "N", kitty ? kitty_answers : sixel_answers, {});
            const std::string image = kitty ? "\x1b_Ga=T" : "\x1bP9;1;0q";
            ASSERT_TRUE(t.pump_until([&](const std::string& s) { return s.find(image) != std::string::npos; }))
                << "no image; " << t.stderr_text();
            if (*e.keys != '\0') t.type(e.keys);
            if (e.signal_number != 0) t.signal(e.signal_number);
            ASSERT_NO_FATAL_FAILURE(EXPECT_TERMINAL_ENDED(t, e.status));
            const std::size_t left = t.sent.rfind(leave);
            ASSERT_NE(left, std::string::npos) << "the main screen never came back";
            // The image goes before the main screen comes back, and nothing
            // is drawn after it.
            const std::size_t last_image = std::max(t.sent.rfind(image), t.sent.rfind(kitty ? "\x1b_Ga=f" : "\x1bP"));
            const std::size_t gone = kitty ? t.sent.rfind(kitty_delete) : t.sent.rfind("\x1b[2J");
            ASSERT_NE(gone, std::string::npos);
            EXPECT_GT(gone, last_image);
            EXPECT_LT(gone, left);
            EXPECT_EQ(t.sent.find("\x1b_G", left), std::string::npos);
            EXPECT_EQ(t.sent.find("\x1bP", left), std::string::npos);
            EXPECT_NE(t.sent.find("\x1b[?25h", gone), std::string::npos) << "cursor left hidden";
            if (!kitty) {
                // Images at the cursor while the program runs; the mode as it was afterwards.
                const std::size_t at_cursor = t.sent.find("\x1b[?80l");
                ASSERT_NE(at_cursor, std::string::npos) << "the sixel display mode was never reset";
                EXPECT_LT(at_cursor, t.sent.find(image));
                const std::size_t back = t.sent.rfind("\x1b[?80h");
                ASSERT_NE(back, std::string::npos) << "the sixel display mode was not given back";
                EXPECT_GT(back, last_image);
                EXPECT_LT(back, left);
            }
        }
    }
}

// A hang-up (the terminal closed) ends the run as SIGHUP does, status 129,
// with the recordings completed and the trace's exit line saying so,
// although the SIGCONT that comes with it finds no terminal to take again.
TEST(TerminalImageExit, AHangUpEndsAsSighupWithTheRecordingsComplete) {
    const std::string dir = ::testing::TempDir() + "hang_up_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string wav = dir + "/kob2.wav";
    const std::string trace = dir + "/kob2.jsonl";
    for (const bool kitty : {true, false}) {
        SCOPED_TRACE(kitty ? "kitty" : "sixel");
        std::filesystem::remove(wav);
        std::filesystem::remove(trace);
        Fake_terminal t("kob2", "N", kitty ? kitty_answers : sixel_answers, {"KOB_WAV=" + wav, "KOB_TRACE=" + trace});
        ASSERT_TRUE(t.pump_until([&](const std::string& s) {
            return s.find(kitty ? "\x1b_Ga=T" : "\x1bP9;1;0q") != std::string::npos;
        })) << t.stderr_text();
        t.hang_up();
        const std::optional<int> status = t.wait_for_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 128 + SIGHUP);
        EXPECT_EQ(t.stderr_text(), "");
        const std::string sound = read_text(wav);
        ASSERT_GE(sound.size(), 44u);
        const std::uint32_t riff_size = static_cast<unsigned char>(sound[4]) |
                                        static_cast<unsigned char>(sound[5]) << 8 |
                                        static_cast<unsigned char>(sound[6]) << 16 |
                                        static_cast<std::uint32_t>(static_cast<unsigned char>(sound[7])) << 24;
        EXPECT_EQ(riff_size, sound.size() - 8) << "the WAV was not completed";
        const std::string lines = read_text(trace);
        const std::size_t last = lines.rfind('\n', lines.size() - 2);
        const std::string exit_line = lines.substr(last == std::string::npos ? 0 : last);
        EXPECT_NE(exit_line.find("\"exit\""), std::string::npos) << "no exit line";
        EXPECT_NE(exit_line.find("\"status\":129,\"signal\":1}"), std::string::npos) << exit_line;
    }
    std::filesystem::remove_all(dir);
}

// A terminal that stops reading holds nothing up: the program ends on a
// quit signal or on a scripted ESC, with the terminal modes restored, and
// it queues no frames meanwhile (its memory stays that of one).
TEST(TerminalImageExit, ATerminalThatStopsReadingCannotHoldTheProgram) {
    const struct {
        const char* name;
        int signal_number; // sent once the terminal is full, or 0
        const char* keys;
        int status;
    } cases[] = {{"SIGTERM", SIGTERM, "", 128 + SIGTERM},
                 {"SIGINT", SIGINT, "", 128 + SIGINT},
                 {"SIGHUP", SIGHUP, "", 128 + SIGHUP},
                 {"a scripted ESC", 0, "KOB_KEYS=3:ESC", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env = {"KOB_GRAPHICS=blocks"};
        if (*c.keys != '\0') env.push_back(c.keys);
        Fake_terminal t("kob", "NOINFO", "", env);
        // Full once what it holds stops growing.
        int unread = -1;
        int same = 0;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (same < 20 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            const int now = t.unread_bytes();
            same = now > 0 && now == unread ? same + 1 : 0;
            unread = now;
        }
        ASSERT_EQ(same, 20) << "the terminal never filled";
        if (c.signal_number != 0) t.signal(c.signal_number);
        const long peak_kb = t.peak_memory_kb();
        const std::optional<int> status = t.wait_for_exit_unread(15s);
        ASSERT_TRUE(status.has_value()) << "the program waits for the terminal";
        EXPECT_EQ(*status, c.status) << t.stderr_text();
        t.expect_restored();
        EXPECT_LT(peak_kb, 256 * 1024);
    }
}

// What the terminal reports about its size sets no more memory than the
// largest picture needs: a pty of 65535x65535 cells and pixels, a reply of
// 20000x20000 pixels, then a storm of size changes between huge and small.
TEST(TerminalImageSizes, HugeReportedSizesKeepMemoryFlat) {
    const struct {
        const char* name;
        std::string answers;
        winsize start;
        std::string image; // the largest picture, at 8 times
    } cases[] = {
        {"kitty, a huge pty", kitty_answers, {65535, 65535, 65535, 65535}, "s=2560,v=1920"},
        {"sixel, a huge pty", sixel_answers, {65535, 65535, 65535, 65535}, "\"1;1;2560;"},
        {"kitty, a huge reply", "\x1b[4;20000;20000t" + kitty_answers, {40, 120, 0, 0}, "s=2560,v=1920"},
    };
    const winsize storm[] = {{65535, 65535, 65535, 65535}, {25, 80, 640, 400},  {40, 120, 65535, 65535},
                             {65535, 65535, 8, 16},        {46, 120, 960, 736}, {1, 1, 65535, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fake_terminal t("kob", "NOINFO", c.answers, {}, c.start);
        ASSERT_TRUE(t.pump_until([&](const std::string& s) { return s.find(c.image) != std::string::npos; }))
            << "no picture at 8 times; " << t.stderr_text();
        for (int i = 0; i < 300; ++i) {
            t.resize(storm[i % std::size(storm)]);
            t.pump_until([](const std::string&) { return false; }, 2ms);
        }
        t.resize(c.start);
        const std::size_t now = t.sent.size();
        ASSERT_TRUE(t.pump_until([&](const std::string& s) { return s.find(c.image, now) != std::string::npos; }))
            << "no picture after the storm; " << t.stderr_text();
        const long peak_kb = t.peak_memory_kb();
        EXPECT_GT(peak_kb, 0);
        EXPECT_LT(peak_kb, 512 * 1024) << "peak memory";
        std::printf("%s: peak memory %ld KiB\n", c.name, peak_kb);
        t.type("\x1b");
        const std::optional<int> status = t.wait_for_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << t.stderr_text();
        t.expect_restored();
    }
}

// A protocol asked for that the terminal lacks: one line, status 2, and
// the terminal as it was.
TEST(TerminalImageExit, AMissingProtocolStopsWithStatusTwo) {
    Fake_terminal t("kob", "NOINFO", sixel_answers, {"KOB_GRAPHICS=kitty"});
    EXPECT_TERMINAL_ENDED(t, 2);
    EXPECT_EQ(t.stderr_text(), "kob: KOB_GRAPHICS=kitty: the terminal does not show the kitty graphics protocol\n");
    EXPECT_EQ(t.sent.find("\x1b_Ga=T"), std::string::npos);
}

} // namespace

// Both demos in a real terminal: a private tmux server runs them with the
// terminal host, its panes are read back with capture-pane, keys are typed
// with send-keys, and signals are sent to the program. After every way
// out the terminal must be as it was: the same stty modes, the main
// screen, the cursor shown, autowrap on, colours reset.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/record/screenshot.h"
#include "png_file.h"
#include "terminal_end.h"
#include "wait_until.h"
#include "text_file.h"

namespace {

namespace fs = std::filesystem;
using namespace test_wait;

const std::string upper_half = "\u2580";
const std::string lower_half = "\u2584";

std::string run_command(const std::string& command) {
    std::string out;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
    return out;
}

bool tmux_available() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

using test_files::read_file;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Lines of a capture, escape sequences left in or taken out.
using test_files::lines_of;

std::string strip_escapes(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            i += 2;
            while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7E)) ++i;
            continue;
        }
        out += line[i];
    }
    return out;
}

// One program in a pane of its own tmux server.
class Pane {
public:
    // `env`: variables for the program, after COLORTERM=truecolor (tmux
    // shows 24-bit colour). `tmux_config`: lines of the server's
    // configuration file.
    Pane(int columns, int rows, const std::string& program, const std::string& args, const std::string& env = "",
         const std::string& tmux_config = "")
        : alternate_screen_(tmux_config.find("alternate-screen off") == std::string::npos) {
        static int serial = 0;
        socket_ = "kobterm-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        dir_ = fs::temp_directory_path() / socket_;
        fs::create_directories(dir_);
        const std::string d = dir_.string();
        const std::string binary = std::string(KOB_BINARY_DIR) + "/bin/" + program;
        // The pane stays open after the program, for the test to look at,
        // until the test lets go of this pipe (or ends).
        const std::string hold = (dir_ / "hold").string();
        if (::mkfifo(hold.c_str(), 0600) == 0) hold_fd_ = ::open(hold.c_str(), O_RDWR | O_CLOEXEC);
        // The inner shell writes its pid and becomes the program, so that
        // signals reach the program itself.
        std::ofstream script(dir_ / "run.sh");
        script << "echo BEFORE\n"
               << "stty -g > " << d << "/before\n"
               << "env KOB_HOST=terminal COLORTERM=truecolor " << env << " sh -c 'echo $$ > " << d
               << "/pid; exec \"$0\" \"$@\"' " << binary << " " << args << " 2> " << d << "/stderr\n"
               << "status=$?\n"
               << "stty -g > " << d << "/after\n"
               << "echo $status > " << d << "/status.tmp && mv " << d << "/status.tmp " << d << "/status\n"
               << "echo DONE\n"
               << "exec cat " << hold << " > /dev/null\n";
        script.close();
        std::ofstream(dir_ / "tmux.conf") << tmux_config;
        tmux("new-session -d -c " + quoted(d) + " -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
             quoted("sh " + (dir_ / "run.sh").string()));
    }
    ~Pane() {
        tmux("kill-server");
        if (hold_fd_ >= 0) ::close(hold_fd_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    std::string tmux(const std::string& args) const {
        // Unset TMUX: the tests may themselves run inside tmux.
        return run_command("env -u TMUX tmux -L " + socket_ + " -f " + quoted((dir_ / "tmux.conf").string()) + " " +
                           args + " 2>/dev/null");
    }
    std::string capture(bool with_escapes) const {
        return tmux(std::string("capture-pane -p") + (with_escapes ? " -e" : ""));
    }
    std::string format(const std::string& f) const { return tmux("display-message -p " + quoted(f)); }
    void keys(const std::string& k) const { tmux("send-keys " + k); }

    // Waits until `done` holds for the pane's text (escapes left in).
    bool wait_for(const std::function<bool(const std::string&)>& done, Clock::duration limit = 15s) const {
        return test_wait::wait_for(
            limit, [&] { return done(capture(true)); }, 50ms);
    }
    bool wait_for_text(const std::string& text) const {
        return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    bool wait_for_graphics() const {
        return wait_for([](const std::string& s) {
            return s.find(upper_half) != std::string::npos || s.find(lower_half) != std::string::npos;
        });
    }

    // The shell writes the pid and its line end in one write.
    pid_t program_pid() const {
        std::string pid;
        if (!test_wait::wait_for(
                5s,
                [&] {
                    pid = read_file(dir_ / "pid");
                    return pid.find('\n') != std::string::npos;
                },
                20ms))
            return -1;
        return static_cast<pid_t>(std::stol(pid));
    }

    // The program's exit status once the script has seen it end (the
    // status file appears by a rename, whole).
    std::optional<int> wait_for_exit(Clock::duration limit = 15s) const {
        if (!test_wait::wait_for(
                limit, [&] { return fs::exists(dir_ / "status"); }, 50ms))
            return std::nullopt;
        wait_for_text("DONE");
        return std::stoi(read_file(dir_ / "status"));
    }

    std::string stderr_text() const { return read_file(dir_ / "stderr"); }
    // The directory the program runs in.
    const fs::path& directory() const { return dir_; }

    // Everything a program may change in the terminal is as it was. A
    // terminal without an alternate screen is left cleared.
    void expect_restored() const {
        const std::string before = read_file(dir_ / "before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(read_file(dir_ / "after"), before) << "stty modes differ";
        EXPECT_EQ(format("#{alternate_on}"), "0\n") << "still on the alternate screen";
        EXPECT_EQ(format("#{cursor_flag}"), "1\n") << "cursor hidden";
        EXPECT_EQ(format("#{wrap_flag}"), "1\n") << "autowrap off";
        EXPECT_EQ(format("#{keypad_cursor_flag}"), "0\n") << "application cursor keys left on";
        // The main screen is as the shell left it, and the line it wrote
        // afterwards carries no colour.
        const std::vector<std::string> lines = lines_of(capture(true));
        const std::vector<std::string> want =
            alternate_screen_ ? std::vector<std::string>{"BEFORE", "DONE"} : std::vector<std::string>{"DONE"};
        ASSERT_GE(lines.size(), want.size());
        for (std::size_t y = 0; y < want.size(); ++y)
            EXPECT_EQ(lines[y], want[y]) << "row " << y << ": colours not reset, or the cursor elsewhere";
        for (std::size_t y = want.size(); y < lines.size(); ++y) EXPECT_EQ(strip_escapes(lines[y]), "") << "row " << y;
    }

private:
    bool alternate_screen_; // off in the tmux configuration: the terminal has none
    std::string socket_;
    fs::path dir_;
    int hold_fd_ = -1;
};

class Terminal_host : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    }
};

// The line of the capture that contains `text`.
std::string line_with(const std::string& capture, const std::string& text) {
    for (const std::string& line : lines_of(capture))
        if (strip_escapes(line).find(text) != std::string::npos) return line;
    return {};
}

// The last foreground colour set before `text` on `line` (its escape sequence).
std::string foreground_before(const std::string& line, const std::string& text) {
    const std::size_t at = line.find(text);
    if (at == std::string::npos) return "(no " + text + ")";
    const std::size_t set = line.rfind("\x1b[38;", at);
    if (set == std::string::npos) return "(no colour)";
    return line.substr(set, line.find('m', set) + 1 - set);
}

const char* const cyan = "\x1b[38;2;0;170;170m";
const char* const brown = "\x1b[38;2;170;85;0m";

TEST_F(Terminal_host, KobInfoScreenGraphicsAndEscape) {
    Pane pane(80, 25, "kob", "");
    ASSERT_TRUE(pane.wait_for_text("[ESC] when you want to quit.")) << pane.capture(false) << pane.stderr_text();
    const std::string screen = pane.capture(true);
    const std::vector<std::string> text = lines_of(pane.capture(false));
    ASSERT_GE(text.size(), 14u);
    EXPECT_EQ(text[1], "   KOB.EXE Version 2.1!");
    EXPECT_EQ(text[5], "      \u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557");
    EXPECT_EQ(text[6], "      \u2551 Quennet \u255A\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557");
    EXPECT_EQ(foreground_before(line_with(screen, "KOB.EXE Version 2.1!"), "KOB.EXE"), cyan)
        << line_with(screen, "KOB.EXE");
    const std::string form = line_with(screen, "USE THE FORM");
    EXPECT_EQ(foreground_before(form, "KOB NOINFO"), brown) << form;
    EXPECT_EQ(foreground_before(form, "TO SKIP"), cyan) << form;
    EXPECT_EQ(pane.format("#{alternate_on}"), "1\n");

    pane.keys("x");
    ASSERT_TRUE(pane.wait_for_graphics()) << pane.capture(false);
    pane.keys("Escape");
    EXPECT_TERMINAL_ENDED(pane, 0);
}

TEST_F(Terminal_host, Kob2InfoScreenGraphicsAndEscape) {
    Pane pane(80, 25, "kob2", "");
    ASSERT_TRUE(pane.wait_for_text("[ESC] when you want to quit.")) << pane.capture(false) << pane.stderr_text();
    const std::vector<std::string> text = lines_of(pane.capture(false));
    ASSERT_GE(text.size(), 10u);
    EXPECT_EQ(text[1], " Hello!  This program does some more stuff than the other");
    EXPECT_EQ(text[7], "      \u2551 Quennet \u255A\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557");
    EXPECT_EQ(text[9], "               \u255A\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255D");
    const std::string hello = line_with(pane.capture(true), "Hello!");
    EXPECT_NE(hello.find("\x1b[38;2;"), std::string::npos) << hello;

    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for_graphics()) << pane.capture(false);
    pane.keys("Escape");
    EXPECT_TERMINAL_ENDED(pane, 0);
}

// Code points of a captured line without its escape sequences.
std::u32string cells_of(const std::string& line) {
    const std::string text = strip_escapes(line);
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
        out += c;
        i += length;
    }
    return out;
}

bool is_half_block(char32_t c) { return c == U'\u2580' || c == U'\u2584'; }

// A pane larger than 320x100 cells shows the whole picture, below or to
// the right of where an 80x25 picture would end, and nothing past it.
TEST_F(Terminal_host, FullPictureInALargePane) {
    for (const char* program : {"kob", "kob2"}) {
        SCOPED_TRACE(program);
        Pane pane(330, 110, program, "");
        ASSERT_TRUE(pane.wait_for_text("[ESC] when you want to quit.")) << pane.stderr_text();
        pane.keys("x");
        const bool outside = pane.wait_for([](const std::string& s) {
            const std::vector<std::string> lines = lines_of(s);
            for (std::size_t y = 0; y < lines.size(); ++y) {
                const std::u32string cells = cells_of(lines[y]);
                for (std::size_t x = 0; x < cells.size(); ++x)
                    if (is_half_block(cells[x]) && (y >= 25 || x >= 80)) return true;
            }
            return false;
        });
        EXPECT_TRUE(outside) << "no picture outside the first 80x25 cells";
        const std::vector<std::string> lines = lines_of(pane.capture(false));
        for (std::size_t y = 0; y < lines.size(); ++y) {
            const std::u32string cells = cells_of(lines[y]);
            EXPECT_LE(cells.size(), y < 100 ? 320u : 0u) << "row " << y;
        }
        pane.keys("Escape");
        EXPECT_TERMINAL_ENDED(pane, 0);
    }
}

// Signals end the program from the info screen or the graphics, and the
// terminal comes back all the same.
TEST_F(Terminal_host, SignalsRestoreTheTerminal) {
    struct Case {
        int signal_number;
        bool in_graphics;
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGINT, false}, Case{SIGTERM, false}}) {
        SCOPED_TRACE(::strsignal(c.signal_number) +
                     std::string(c.in_graphics ? " in graphics" : " on the info screen"));
        Pane pane(80, 25, "kob2", "");
        ASSERT_TRUE(pane.wait_for_text("[ESC] when you want to quit."));
        if (c.in_graphics) {
            pane.keys("x");
            ASSERT_TRUE(pane.wait_for_graphics());
        }
        const pid_t pid = pane.program_pid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, c.signal_number), 0);
        EXPECT_TERMINAL_ENDED(pane, 128 + c.signal_number);
    }
}

// A terminal without an alternate screen (the Linux console) keeps what
// was drawn on it: the program clears it and resets the colours itself.
TEST_F(Terminal_host, WithoutAnAlternateScreen) {
    Pane pane(80, 25, "kob2", "", "", "set -g alternate-screen off\n");
    ASSERT_TRUE(pane.wait_for_text("[ESC] when you want to quit.")) << pane.stderr_text();
    pane.keys("x");
    ASSERT_TRUE(pane.wait_for_graphics()) << pane.capture(false);
    pane.keys("Escape");
    EXPECT_TERMINAL_ENDED(pane, 0);
}

// Ctrl+C is read as a key in raw mode and ends the program as SIGINT does:
// the terminal restored, status 130.
TEST_F(Terminal_host, CtrlCEndsLikeSigint) {
    Pane pane(80, 25, "kob", "NOINFO");
    ASSERT_TRUE(pane.wait_for_graphics()) << pane.capture(false) << pane.stderr_text();
    pane.keys("C-c");
    EXPECT_TERMINAL_ENDED(pane, 128 + SIGINT);
}

// A terminal made smaller than 80x25 while the program runs shows one
// line saying so, and the picture again once it is large enough.
TEST_F(Terminal_host, ShrinkingBelowTheConsoleShowsAMessage) {
    Pane pane(80, 25, "kob", "");
    ASSERT_TRUE(pane.wait_for_text("[ESC] when you want to quit.")) << pane.stderr_text();
    pane.tmux("resize-window -x 60 -y 20");
    const std::string message = "the terminal is 60x20 characters; it needs at least 80x25";
    ASSERT_TRUE(pane.wait_for([&](const std::string& s) {
        const std::vector<std::string> lines = lines_of(s);
        return !lines.empty() && lines[0] == message;
    })) << pane.capture(false);
    const std::vector<std::string> small = lines_of(pane.capture(false));
    for (std::size_t y = 1; y < small.size(); ++y) EXPECT_EQ(small[y], "") << "row " << y;
    pane.tmux("resize-window -x 80 -y 25");
    ASSERT_TRUE(pane.wait_for_text("[ESC] when you want to quit.")) << pane.capture(false);
    EXPECT_EQ(lines_of(pane.capture(false))[1], "   KOB.EXE Version 2.1!");
    pane.keys("Escape");
    EXPECT_TERMINAL_ENDED(pane, 0);
}

// F12 saves the screen as a PNG in the current directory; the program
// names the file once the terminal is back. A build without libpng says
// why there is none, and the run goes on.
TEST_F(Terminal_host, F12SavesAScreenshot) {
    Pane pane(80, 25, "kob", "NOINFO");
    ASSERT_TRUE(pane.wait_for_graphics()) << pane.capture(false) << pane.stderr_text();
    pane.keys("F12");
    auto pictures_in = [](const fs::path& directory) {
        std::vector<fs::path> pictures;
        for (const auto& entry : fs::directory_iterator(directory))
            if (entry.path().extension() == ".png") pictures.push_back(entry.path());
        return pictures;
    };
    if (!platform::record::can_save_screenshots()) {
        pane.keys("Escape"); // read after F12, in the same stream
        const std::optional<int> status = pane.wait_for_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(pictures_in(pane.directory()).empty());
        EXPECT_NE(pane.stderr_text().find("kob: screenshots need libpng, which this build was made without\n"),
                  std::string::npos)
            << pane.stderr_text();
        pane.expect_restored();
        return;
    }
    EXPECT_TRUE(wait_for(
        10s,
        [&] {
            const std::vector<fs::path> pictures = pictures_in(pane.directory());
            return !pictures.empty() && png_file::complete(pictures[0].string());
        },
        20ms))
        << "F12 made no screenshot";
    pane.keys("Escape");
    EXPECT_TERMINAL_ENDED(pane, 0);
    const std::vector<fs::path> pictures = pictures_in(pane.directory());
    ASSERT_EQ(pictures.size(), 1u) << pane.stderr_text();
    const std::string name = pictures[0].filename().string();
    EXPECT_EQ(name.rfind("kob-", 0), 0u) << name;
    EXPECT_NE(pane.stderr_text().find("kob: saved " + name + "\n"), std::string::npos) << pane.stderr_text();
    EXPECT_EQ(read_file(pictures[0]).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// Without a sound device the run warns once, after the terminal is given
// back; a run that the terminal's own checks refuse (an image protocol the
// terminal lacks) shows their one line only.
TEST_F(Terminal_host, TheSoundWarningComesAfterTheTerminalsChecks) {
    {
        Pane pane(80, 25, "kob", "NOINFO", "KOB_GRAPHICS=kitty SDL_AUDIODRIVER=kob-none");
        const std::optional<int> status = pane.wait_for_exit();
        ASSERT_TRUE(status.has_value()) << pane.capture(false);
        EXPECT_EQ(*status, 2);
        const std::vector<std::string> lines = lines_of(pane.stderr_text());
        ASSERT_EQ(lines.size(), 1u) << pane.stderr_text();
        EXPECT_EQ(lines[0].rfind("kob: KOB_GRAPHICS=kitty: ", 0), 0u) << lines[0];
        pane.expect_restored();
    }
    Pane pane(80, 25, "kob", "NOINFO", "KOB_GRAPHICS=blocks SDL_AUDIODRIVER=kob-none");
    ASSERT_TRUE(pane.wait_for_graphics()) << pane.capture(false) << pane.stderr_text();
    EXPECT_EQ(pane.stderr_text(), "") << "written onto the picture";
    pane.keys("Escape");
    const std::optional<int> status = pane.wait_for_exit();
    ASSERT_TRUE(status.has_value()) << pane.capture(false);
    EXPECT_EQ(*status, 0);
    const std::vector<std::string> lines = lines_of(pane.stderr_text());
    ASSERT_EQ(lines.size(), 1u) << pane.stderr_text();
    EXPECT_EQ(lines[0].rfind("warning: no audio device (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("running without sound"), std::string::npos) << lines[0];
    pane.expect_restored();
}

// Too small a terminal: the program says so in one line and leaves the
// terminal untouched.
TEST_F(Terminal_host, TooSmallTerminal) {
    Pane pane(79, 30, "kob", "");
    const std::optional<int> status = pane.wait_for_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_EQ(pane.stderr_text(), "kob: the terminal is 79x30 characters; it needs at least 80x25\n");
    pane.expect_restored(); // nothing was written to the terminal
}

// The palettes the terminal is asked for, and those the program chooses
// from COLORTERM and TERM (tmux's own TERM is tmux-256color).
TEST_F(Terminal_host, ColourPalettes) {
    struct Case {
        const char* env;
        const char* cyan_sgr;
    };
    for (const Case c :
         {Case{"KOB_COLORS=256", "\x1b[38;5;37m"}, Case{"KOB_COLORS=16", "\x1b[36m"},
          Case{"COLORTERM=", "\x1b[38;5;37m"}, Case{"COLORTERM=24bit", cyan}, Case{"COLORTERM= TERM=xterm", "\x1b[36m"},
          Case{"COLORTERM= TERM=linux", "\x1b[36m"}, Case{"COLORTERM= TERM=linux KOB_COLORS=24bit", cyan}}) {
        SCOPED_TRACE(c.env);
        Pane pane(80, 25, "kob", "", c.env);
        ASSERT_TRUE(pane.wait_for_text("[ESC] when you want to quit.")) << pane.stderr_text();
        const std::string line = line_with(pane.capture(true), "KOB.EXE Version 2.1!");
        // The last colour set before the text is cyan; tmux may put the
        // background's SGR and the leading blanks between the two.
        const std::size_t text = line.find("KOB.EXE");
        ASSERT_NE(text, std::string::npos) << line;
        const std::size_t sgr = line.rfind(c.cyan_sgr, text);
        ASSERT_NE(sgr, std::string::npos) << line;
        std::string between = line.substr(sgr + std::strlen(c.cyan_sgr), text - sgr - std::strlen(c.cyan_sgr));
        for (const std::string& harmless :
             {std::string("\x1b[40m"), std::string("\x1b[48;5;16m"), std::string("\x1b[48;2;0;0;0m"), std::string(" ")})
            for (std::size_t at; (at = between.find(harmless)) != std::string::npos;)
                between.erase(at, harmless.size());
        EXPECT_EQ(between, "") << line;
        pane.keys("Escape");
        EXPECT_TERMINAL_ENDED(pane, 0);
    }
}

// A terminal that cannot move its cursor is refused in one line, and left
// as it was.
TEST_F(Terminal_host, DumbTerminalIsRefused) {
    Pane pane(80, 25, "kob", "NOINFO", "TERM=dumb");
    const std::optional<int> status = pane.wait_for_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(pane.stderr_text(),
              "kob: the terminal host cannot draw on a terminal that cannot move its cursor (TERM=dumb)\n");
    pane.expect_restored();
}

} // namespace

namespace {

// The one-letter state of a process in /proc ('T': stopped), or 0.
char process_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool wait_for_state(pid_t pid, char state) {
    return test_wait::wait_for(
        15s, [&] { return process_state(pid) == state; }, 20ms);
}

} // namespace

// Ctrl+Z gives the terminal back as at the end and stops the job; once it
// is continued, the program has the terminal again: the alternate screen,
// the picture drawn anew, and keys read raw (ESC ends it at once).
TEST_F(Terminal_host, CtrlZStopsTheJobAndContinuingTakesTheTerminalAgain) {
    Pane pane(80, 25, "kob2", "");
    ASSERT_TRUE(pane.wait_for_text("[ESC] when you want to quit.")) << pane.stderr_text();
    pane.keys("x");
    ASSERT_TRUE(pane.wait_for_graphics()) << pane.capture(false);
    const pid_t pid = pane.program_pid();
    ASSERT_GT(pid, 0);

    pane.keys("C-z");
    ASSERT_TRUE(wait_for_state(pid, 'T')) << "not stopped";
    EXPECT_EQ(pane.format("#{alternate_on}"), "0\n") << "stopped on the alternate screen";
    EXPECT_EQ(pane.format("#{cursor_flag}"), "1\n") << "stopped with the cursor hidden";
    const std::string tty = pane.format("#{pane_tty}");
    const std::string modes = run_command("stty -g < " + tty.substr(0, tty.size() - 1));
    EXPECT_EQ(modes, read_file(pane.directory() / "before")) << "stopped in raw mode";

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(pane.wait_for_graphics()) << pane.capture(false);
    EXPECT_EQ(pane.format("#{alternate_on}"), "1\n");
    pane.keys("Escape");
    SCOPED_TRACE("ESC after the job went on");
    EXPECT_TERMINAL_ENDED(pane, 0);
}

// Ctrl+S resumes a machine that paused itself at KOB_PAUSE_AT: the
// scroller stands still, an ESC typed then waits, and Ctrl+S lets the
// machine run on and read it.
TEST_F(Terminal_host, CtrlSResumesAPausedMachine) {
    Pane pane(80, 25, "kob2", "N", "KOB_PAUSE_AT=1");
    ASSERT_TRUE(pane.wait_for_graphics()) << pane.capture(false) << pane.stderr_text();
    // The scroller moves every frame: a picture that holds for half a second is a paused machine.
    std::string last = pane.capture(true);
    Clock::time_point held_since = Clock::now();
    const bool frozen = test_wait::wait_for(
        15s,
        [&] {
            std::string now = pane.capture(true);
            if (now != last) {
                last = std::move(now);
                held_since = Clock::now();
            }
            return Clock::now() - held_since >= 500ms;
        },
        50ms);
    ASSERT_TRUE(frozen) << "the machine did not pause";
    pane.keys("Escape");
    EXPECT_FALSE(pane.wait_for_exit(1500ms).has_value()) << "the paused machine read ESC";
    pane.keys("C-s");
    SCOPED_TRACE("Ctrl+S resumes the machine");
    EXPECT_TERMINAL_ENDED(pane, 0);
}

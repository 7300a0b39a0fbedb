// The window host under a virtual X display: the picture pixel for pixel,
// the info screen's glyphs, the speaker through SDL's disk audio driver,
// and closing the window.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "audio_analysis.h"
#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/picture/console_font.h"
#include "platform/picture/render.h"
#include "platform/hosts/run.h"
#include "platform/hosts/window/window_layout.h"
#include "png_file.h"
#include "wait_until.h"
#include "window_expect.h"
#include "x_display.h"

using namespace platform::picture;
using namespace platform::hosts;
using namespace audio_analysis;
using namespace window_expect;
using namespace test_wait;

namespace {

const std::string bin_dir = std::string(KOB_BINARY_DIR) + "/bin/";

std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "window_host_" + std::to_string(::getpid()) + "_" + name;
}

// KOB2's melody through SDL's disk audio driver: the samples written, and
// the notes of the trace (machine time, frequency). The disk driver sleeps
// each buffer's length in whole milliseconds, a little less than the buffer
// lasts, so at its own pace it runs fast; SDL_DISKAUDIODELAY=0 lets it ask as
// fast as it can.
struct Melody_capture {
    struct Note {
        double t_s;
        double freq_hz;
    };
    std::vector<double> x;
    std::vector<Note> notes;
};

constexpr double capture_rate = 48000;

class Window_host_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_test::have_tool("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x_test::have_tool("import")) << "ImageMagick's import is needed for the screenshots";
        x_ = std::make_unique<x_test::Xvfb>(1280, 1024);
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
    }
    std::vector<std::string> env(std::vector<std::string> extra) {
        extra.push_back(x_->env());
        extra.push_back("KOB_HOST=window");
        extra.push_back("SDL_AUDIODRIVER=dummy");
        extra.push_back(std::string("LSAN_OPTIONS=suppressions=") + KOB_SOURCE_DIR + "/tests/lsan_suppressions.txt");
        return extra;
    }
    // KOB2's melody played with SDL's disk audio driver (see Melody_capture).
    void capture_melody(const std::string& name, bool own_pace, Melody_capture& capture) {
        const std::string trace = temp_path(name + ".jsonl");
        const std::string raw = temp_path(name + ".raw");
        std::vector<std::string> e =
            env({"KOB_CLOCK=virtual", "KOB_KEYS=0.3:SPACE,3.4:ESC", "KOB_TRACE=" + trace, "SDL_DISKAUDIOFILE=" + raw});
        if (!own_pace) e.push_back("SDL_DISKAUDIODELAY=0");
        for (std::string& v : e)
            if (v.rfind("SDL_AUDIODRIVER=", 0) == 0) v = "SDL_AUDIODRIVER=disk";
        x_test::Process kob2({bin_dir + "kob2"}, e, temp_path(name + ".log"));
        const auto status = kob2.wait(30s);
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

        std::ifstream in(raw, std::ios::binary);
        std::int16_t v = 0;
        while (in.read(reinterpret_cast<char*>(&v), sizeof v)) capture.x.push_back(v / 32768.0);
        ASSERT_GT(capture.x.size(), static_cast<std::size_t>(2 * capture_rate)) << "too little sound captured";
        for (const auto& l : read_trace(trace))
            if (l.at("event") == "sound")
                capture.notes.push_back({std::stod(l.at("t_us")) / 1e6, std::stod(l.at("freq_hz"))});
        ASSERT_GE(capture.notes.size(), 6u);
        std::filesystem::remove(raw);
    }
    std::unique_ptr<x_test::Xvfb> x_;
};

// ---------------------------------------------------------------------------

TEST_F(Window_host_test, KobFrameMatchesVideoMemoryThroughTheDacAtTheDefaultScale) {
    const double pause_s = 1.5;
    x_test::Process kob({bin_dir + "kob", "NOINFO"}, env({"KOB_CLOCK=virtual", "KOB_PAUSE_AT=1.5"}),
                        temp_path("kob.log"));
    // Found by its title: SDL may make its window anew while choosing a
    // renderer, so an early look can find one that goes away.
    const auto window = x_->find_window("kob (paused)", 30s);
    ASSERT_TRUE(window) << "no window titled \"kob (paused)\"";
    int width = 0, height = 0;
    x_->size_of(*window, width, height);
    // 1280x1024 takes scale 4 at 4:3: 1280x960.
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 960);

    const platform::pc::Screen_state expected = state_at_pause(&cube::main, {"kob", "NOINFO"}, pause_s, "");
    ASSERT_EQ(expected.mode, 0x13);
    ASSERT_GT(count_nonzero(expected.vram), 100) << "the flag is not drawn at the pause";
    int mismatches = -1;
    std::string first;
    const auto shot = x_->wait_for_picture(*window, 10s, [&](const x_test::Xvfb::Image& s) {
        if (s.width != width || s.height != height) return false;
        mismatches = graphics_mismatches(s, expected, Rect{0, 0, width, height}, first);
        return mismatches == 0;
    });
    ASSERT_EQ(shot.width, width);
    ASSERT_EQ(shot.height, height);
    EXPECT_EQ(mismatches, 0) << first;
    kob.signal(SIGTERM);
    const auto status = kob.wait(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM);
}

// With no window manager nobody acts on a full-screen request: the window
// keeps the size it opened at (here 1600x1200 at scale 5, centred on a
// 1920x1200 screen) while SDL takes it for the screen's size. The picture
// is laid out by the size the window really has.
TEST_F(Window_host_test, FullScreenWithoutAWindowManagerLaysThePictureOutByTheWindowsRealSize) {
    x_test::Xvfb wide(1920, 1200);
    ASSERT_TRUE(wide.ok()) << "Xvfb did not start";
    std::vector<std::string> e = env({"KOB_CLOCK=virtual", "KOB_PAUSE_AT=1.5", "KOB_FULLSCREEN=1"});
    for (std::string& v : e)
        if (v.rfind("DISPLAY=", 0) == 0) v = wide.env();
    x_test::Process kob({bin_dir + "kob", "NOINFO"}, e, temp_path("fullscreen.log"));
    const auto window = wide.find_window("kob (paused)", 30s);
    ASSERT_TRUE(window) << "no window titled \"kob (paused)\"";
    int width = 0, height = 0;
    wide.size_of(*window, width, height);
    ASSERT_GT(width, 0);
    const platform::pc::Screen_state expected = state_at_pause(&cube::main, {"kob", "NOINFO"}, 1.5, "");
    ASSERT_GT(count_nonzero(expected.vram), 100) << "the flag is not drawn at the pause";
    const Rect where = letterbox(width, height, window_picture_shape(graphics_width, graphics_height, Aspect::classic));
    int mismatches = -1;
    std::string first;
    const auto shot = wide.wait_for_picture(*window, 10s, [&](const x_test::Xvfb::Image& s) {
        if (s.width != width || s.height != height) return false;
        mismatches = graphics_mismatches(s, expected, where, first);
        return mismatches == 0;
    });
    ASSERT_EQ(shot.width, width);
    EXPECT_EQ(mismatches, 0) << "in a window of " << width << "x" << height << ": " << first;
    kob.signal(SIGTERM);
    EXPECT_TRUE(kob.wait(5s));
}

// SIGHUP (the terminal the window was started from went away) and SIGINT
// end the run as ESC does: the program restores the machine, the trace
// gets its exit line, and the status tells the signal.
TEST_F(Window_host_test, HangupAndInterruptEndTheRunAsEscDoes) {
    for (const int signal_number : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(::strsignal(signal_number));
        const std::string trace = temp_path("signal.jsonl");
        std::filesystem::remove(trace);
        x_test::Process kob({bin_dir + "kob", "NOINFO"}, env({"KOB_TRACE=" + trace}), temp_path("signal.log"));
        // The trace is written in blocks: two of them mean the flag is waving.
        const bool drawing = test_wait::wait_for(10s, [&] {
            std::error_code ignored;
            return std::filesystem::file_size(trace, ignored) >= 8192 && !ignored;
        });
        ASSERT_TRUE(drawing) << "the run did not get going";
        kob.signal(signal_number);
        const auto status = kob.wait(5s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + signal_number);
        const auto lines = read_trace(trace);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().at("event"), "exit");
        EXPECT_EQ(lines.back().at("mode"), "3");
    }
}

// Keys typed on the X keyboard (XTEST): the host keeps F12 (a screenshot)
// and Pause (here: resume) for itself; the others reach the BIOS buffer as
// the PC's character and scan codes.
TEST_F(Window_host_test, HostKeysStayInTheHostAndOtherKeysReachTheProgramAsPcKeys) {
    if (!x_test::have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const std::string directory = temp_path("keys");
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const std::string trace = temp_path("keys.jsonl");
    x_test::Process kob({bin_dir + "kob", "NOINFO"},
                        env({"KOB_CLOCK=virtual", "KOB_PAUSE_AT=1.0", "KOB_TRACE=" + trace}), temp_path("keys.log"),
                        directory);
    const auto window = x_->find_window("kob (paused)", 30s);
    ASSERT_TRUE(window);
    XSetInputFocus(x_->display(), *window, RevertToParent, CurrentTime);
    XSync(x_->display(), False);
    auto type = [&](const char* keys) {
        const std::string command = "DISPLAY=" + x_->env().substr(8) + " xdotool key --delay 50 " + keys;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    type("F12");
    // F12 saves the state shown, the last whole one by the pause time (not
    // one presented at the pause): its name carries that state's time.
    const std::int64_t shown_ms = state_at_pause(&cube::main, {"kob", "NOINFO"}, 1.0, "").t_ns / 1'000'000;
    ASSERT_LT(shown_ms, 1000);
    char name[32];
    std::snprintf(name, sizeof name, "/kob-0.%03lld.png", static_cast<long long>(shown_ms));
    const std::string shot = directory + name;
    EXPECT_TRUE(wait_for(
        10s, [&] { return png_file::complete(shot); }, 20ms))
        << "F12 made no screenshot";
    type("Pause");
    EXPECT_TRUE(x_->wait_for_title(*window, "kob", 5s)) << "Pause did not resume the machine";
    type("Left F1 a Escape");
    const auto status = kob.wait(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::vector<std::pair<std::string, std::string>> queued;
    for (const auto& l : read_trace(trace))
        if (l.at("event") == "key_queued") queued.emplace_back(l.at("code"), l.at("scan"));
    const std::vector<std::pair<std::string, std::string>> expected_keys = {
        {"0", "75"}, {"0", "59"}, {"97", "30"}, {"27", "1"}};
    EXPECT_EQ(queued, expected_keys);
    std::filesystem::remove_all(directory);
}

// At every start scale, the small ones too (whose windows the 320x200
// picture alone would make narrower than the 720-pixel text screen), each
// glyph pixel of the info screen has window pixels of its own.
TEST_F(Window_host_test, Kob2InfoScreenShowsTheConsoleFontGlyphsInTheirColoursAtEveryScale) {
    const platform::pc::Screen_state s = state_at_pause(&quick::main, {"kob2"}, 1.0, "");
    ASSERT_EQ(s.mode, 0x03);
    const Console_font font = Console_font::load("");
    // Cells: the first few that hold distinct visible characters, from
    // different rows, in whatever colours the screen uses.
    std::vector<std::pair<int, int>> cells;
    for (int row = 0; row < 25 && cells.size() < 6; ++row) {
        for (int column = 0; column < 80; ++column) {
            const byte code = s.text[2 * static_cast<std::size_t>(row * 80 + column)];
            if (code == ' ' || code == 0) continue;
            cells.emplace_back(column, row);
            break;
        }
    }
    ASSERT_GE(cells.size(), 3u) << "the info screen shows too few characters";

    const struct {
        const char* scale;
        int width, height;
    } cases[] = {{"", 1280, 960}, {"1", 720, 540}, {"2", 720, 540}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("KOB_SCALE=") + c.scale);
        std::vector<std::string> settings = {"KOB_CLOCK=virtual", "KOB_PAUSE_AT=1.0"};
        if (*c.scale != '\0') settings.push_back(std::string("KOB_SCALE=") + c.scale);
        x_test::Process kob2({bin_dir + "kob2"}, env(settings), temp_path("kob2.log"));
        const auto window = x_->find_window("kob2 (paused)", 30s);
        ASSERT_TRUE(window);
        int width = 0, height = 0;
        x_->size_of(*window, width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        const Rect r = letterbox(width, height, window_picture_shape(720, 400, Aspect::classic));
        // The window pixel at the centre of each glyph pixel's area, against
        // the font: it shows that glyph pixel only if the layout gives the
        // glyph pixel window pixels of its own.
        int dropped = 0;
        for (int sx = 0; sx < 720; ++sx)
            dropped += sample(static_cast<int>((2LL * sx + 1) * r.width / (2 * 720)), 720, r.width) != sx;
        for (int sy = 0; sy < 400; ++sy)
            dropped += sample(static_cast<int>((2LL * sy + 1) * r.height / (2 * 400)), 400, r.height) != sy;
        EXPECT_EQ(dropped, 0) << "glyph columns and rows the " << r.width << "x" << r.height
                              << " picture does not show";
        // Counts per cell: pixels lit in the font, and window pixels that
        // differ from it.
        struct Cell_check {
            int lit = 0;
            int wrong = 0;
        };
        auto check_cells = [&](const x_test::Xvfb::Image& shot) {
            std::vector<Cell_check> checks;
            for (const auto& [column, row] : cells) {
                const std::size_t cell = 2 * static_cast<std::size_t>(row * 80 + column);
                const byte code = s.text[cell];
                const byte attribute = s.text[cell + 1];
                const Rgb fg = text_colors()[attribute & 0x0F];
                const Rgb bg = text_colors()[attribute >> 4];
                Cell_check check;
                for (int gy = 0; gy < 16; ++gy) {
                    for (int gx = 0; gx < 8; ++gx) {
                        const int sx = column * 9 + gx, sy = row * 16 + gy;
                        const int x = r.x + static_cast<int>((2LL * sx + 1) * r.width / (2 * 720));
                        const int y = r.y + static_cast<int>((2LL * sy + 1) * r.height / (2 * 400));
                        const bool on = font.pixel(code, gx, gy);
                        check.lit += on;
                        check.wrong += shot.at(x, y) != (on ? fg : bg);
                    }
                }
                checks.push_back(check);
            }
            return checks;
        };
        const auto shot = x_->wait_for_picture(*window, 10s, [&](const x_test::Xvfb::Image& look) {
            if (look.width != width || look.height != height) return false;
            for (const Cell_check& check : check_cells(look))
                if (check.wrong != 0) return false;
            return true;
        });
        ASSERT_EQ(shot.width, width);
        ASSERT_EQ(shot.height, height);
        const std::vector<Cell_check> checks = check_cells(shot);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto [column, row] = cells[i];
            const int code = s.text[2 * static_cast<std::size_t>(row * 80 + column)];
            EXPECT_GT(checks[i].lit, 0) << "character " << code << " has no pixels in the font";
            EXPECT_EQ(checks[i].wrong, 0) << "cell (" << column << ", " << row << ") character " << code;
        }
        kob2.signal(SIGTERM);
        EXPECT_TRUE(kob2.wait(5s));
    }
}

TEST_F(Window_host_test, ClosingTheWindowEndsKob2ThroughEscWithTheMachineRestored) {
    const std::string trace = temp_path("close.jsonl");
    std::filesystem::remove(trace); // what is waited for below is this run's trace
    x_test::Process kob2({bin_dir + "kob2"}, env({"KOB_KEYS=0.3:SPACE", "KOB_TRACE=" + trace}), temp_path("close.log"));
    // The scroller and the melody are running.
    EXPECT_TRUE(wait_for(
        15s, [&] { return events_written(trace, "sound") > 0 || !kob2.running(); }, 20ms))
        << "the melody did not start";
    ASSERT_TRUE(kob2.running());
    const auto window = x_->find_window("kob2", 10s);
    ASSERT_TRUE(window);
    x_->send_delete(*window);
    const auto status = kob2.wait(3s);
    ASSERT_TRUE(status) << "kob2 did not end after its window was closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    const auto lines = read_trace(trace);
    ASSERT_FALSE(lines.empty());
    bool esc_read = false, sounded = false;
    for (const auto& l : lines) {
        esc_read = esc_read || (l.at("event") == "key_read" && l.at("code") == "27");
        sounded = sounded || l.at("event") == "sound";
    }
    EXPECT_TRUE(sounded) << "the melody had not started";
    EXPECT_TRUE(esc_read) << "the program did not read ESC";
    const auto& exit = lines.back();
    ASSERT_EQ(exit.at("event"), "exit");
    EXPECT_EQ(exit.at("mode"), "3");
    EXPECT_EQ(exit.at("vector8_original"), "true");
    EXPECT_EQ(exit.at("pit0_mode"), "3");
    EXPECT_EQ(exit.at("speaker_on"), "false");
    EXPECT_EQ(exit.at("status"), "0");
}

TEST_F(Window_host_test, DiskAudioCapturesKob2MelodyAtTheTracedPitchesAndTimes) {
    Melody_capture capture;
    ASSERT_NO_FATAL_FAILURE(capture_melody("audio", false, capture));
    const std::vector<double>& x = capture.x;
    const auto& notes = capture.notes;
    const double rate = capture_rate;

    // The first onset: silence before it.
    std::size_t onset = 0;
    while (onset < x.size() && std::abs(x[onset]) < 0.01) ++onset;
    ASSERT_LT(onset, x.size());
    EXPECT_GT(peak(x), 0.2);
    EXPECT_LT(peak(x), 0.3); // about -12 dBFS at the default volume
    const double offset_s = onset / rate - notes[0].t_s;

    // Each of the first notes: its pitch, measured inside its predicted span,
    // and its start where the period changes.
    const std::vector<double> crossings = upward_crossings(x);
    for (std::size_t i = 0; i + 1 < 6; ++i) {
        const double a = notes[i].t_s + offset_s, b = notes[i + 1].t_s + offset_s;
        const auto from = static_cast<std::size_t>((a + 0.015) * rate),
                   to = static_cast<std::size_t>((b - 0.015) * rate);
        ASSERT_LT(to, x.size());
        const std::vector<double> span(x.begin() + static_cast<std::ptrdiff_t>(from),
                                       x.begin() + static_cast<std::ptrdiff_t>(to));
        EXPECT_NEAR(dominant_frequency(span, rate), notes[i].freq_hz, notes[i].freq_hz * 0.005) << "note " << i;
        if (i == 0 || std::abs(notes[i].freq_hz - notes[i - 1].freq_hz) < 5) continue;
        // The first crossing from which the periods are the new note's.
        const double period = rate / notes[i].freq_hz;
        double start = -1;
        for (std::size_t c = 0; c + 3 < crossings.size(); ++c) {
            if (crossings[c] < (a - 0.05) * rate) continue;
            bool settled = true;
            for (std::size_t k = c; k < c + 3; ++k)
                settled = settled && std::abs(crossings[k + 1] - crossings[k] - period) < period * 0.02;
            if (settled) {
                start = crossings[c] / rate;
                break;
            }
        }
        EXPECT_NEAR(start, a, 0.010 + 1.0 / notes[i].freq_hz) << "onset of note " << i;
    }

    // Band-limited: the highest of the first notes has nothing 40 dB above
    // the floor away from its harmonics.
    std::size_t high = 0;
    for (std::size_t i = 0; i + 1 < notes.size() && notes[i + 1].t_s + offset_s < x.size() / rate; ++i)
        if (notes[i].freq_hz > notes[high].freq_hz) high = i;
    const auto from = static_cast<std::size_t>((notes[high].t_s + offset_s + 0.015) * rate);
    const std::vector<double> span(x.begin() + static_cast<std::ptrdiff_t>(from),
                                   x.begin() + static_cast<std::ptrdiff_t>(from + 8192));
    EXPECT_LT(off_harmonic_ratio_db(span, notes[high].freq_hz, rate), -40.0)
        << "note at " << notes[high].freq_hz << " Hz";
}

// The sound's first notes last as long as the machine played them, at the
// disk driver's own pace (a little fast: held back to real time from its
// start) and as fast as it asks: a device that runs ahead of the machine
// makes the sound hold the tone it has, lengthening the notes.
TEST_F(Window_host_test, DiskAudioFirstNotesLastTheirTracedLength) {
    for (const bool own_pace : {true, false}) {
        SCOPED_TRACE(own_pace ? "the disk driver's own pace" : "SDL_DISKAUDIODELAY=0");
        Melody_capture capture;
        ASSERT_NO_FATAL_FAILURE(capture_melody(own_pace ? "own_pace" : "no_delay", own_pace, capture));
        const std::vector<double>& x = capture.x;
        std::size_t onset = 0;
        while (onset < x.size() && std::abs(x[onset]) < 0.01) ++onset;
        ASSERT_LT(onset, x.size());
        constexpr std::size_t first_notes = 5;
        std::vector<double> periods;
        for (std::size_t i = 0; i < first_notes; ++i) periods.push_back(capture_rate / capture.notes[i].freq_hz);
        // Where each note starts: the first at the sound's onset (a fresh
        // tone fades in from there), the others where the period changes.
        std::vector<double> starts = {static_cast<double>(onset)};
        for (const double t : tone_changes(upward_crossings(x), periods, static_cast<double>(onset)))
            starts.push_back(t);
        ASSERT_EQ(starts.size(), first_notes) << "not every change between the first notes was found";
        for (std::size_t i = 0; i + 1 < first_notes; ++i) {
            const double traced_ms = (capture.notes[i + 1].t_s - capture.notes[i].t_s) * 1000;
            const double heard_ms = (starts[i + 1] - starts[i]) / capture_rate * 1000;
            // The onset is found a few samples into the fade-in.
            EXPECT_NEAR(heard_ms, traced_ms, 1.0) << "note " << i << " at " << capture.notes[i].freq_hz << " Hz";
        }
    }
}

} // namespace

namespace {

// A display number that no X server here listens on.
std::string unused_x_display() {
    for (int n = 4711;; ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
}

// Without any display SDL would fall back to a driver that shows nothing;
// a display named but unreachable is named in the message. Either way the
// run stops with status 1 and one line of ours; where the environment
// names one kind of display, that line is all (no other library's
// complaint about the kind not named).
TEST(Window_host_without_display, StopsWithOneLineAndStatusOne) {
    const std::string x = unused_x_display();
    const std::string runtime_dir = temp_path("runtime");
    std::filesystem::create_directories(runtime_dir);
    struct Case {
        std::vector<std::string> env;
        std::string line;
        bool only_line;
    };
    const Case cases[] = {
        {{"DISPLAY=", "WAYLAND_DISPLAY="},
         "kob: cannot open a window: there is no display (DISPLAY or WAYLAND_DISPLAY)",
         false},
        {{"DISPLAY=" + x, "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR="},
         "kob: cannot open a window: the X display \"" + x + "\" (DISPLAY) cannot be opened",
         true},
        {{"DISPLAY=", "WAYLAND_DISPLAY=kob-test-none", "XDG_RUNTIME_DIR=" + runtime_dir},
         "kob: cannot open a window: the Wayland display \"kob-test-none\" (WAYLAND_DISPLAY) cannot be opened",
         true},
        {{"DISPLAY=" + x, "WAYLAND_DISPLAY=kob-test-none", "XDG_RUNTIME_DIR=" + runtime_dir},
         "kob: cannot open a window: neither the Wayland display \"kob-test-none\" (WAYLAND_DISPLAY) nor the X display "
         "\"" +
             x + "\" (DISPLAY) can be opened",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env[0] + " " + c.env[1]);
        const std::string log = temp_path("nodisplay.log");
        std::vector<std::string> env = c.env;
        env.insert(env.end(), {"KOB_HOST=window", "SDL_VIDEODRIVER="});
        x_test::Process kob({bin_dir + "kob"}, env, log);
        const auto status = kob.wait(10s);
        ASSERT_TRUE(status) << "kob ran on without a display";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
        std::ifstream in(log);
        std::string line, ours, all;
        while (std::getline(in, line)) {
            all += line + "\n";
            if (line.rfind("kob: ", 0) == 0) ours += line + "\n";
        }
        EXPECT_EQ(ours, c.line + "\n");
        if (c.only_line) {
            EXPECT_EQ(all, c.line + "\n");
        }
    }
    std::filesystem::remove_all(runtime_dir);
}

} // namespace

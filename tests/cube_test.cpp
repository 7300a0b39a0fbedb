#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "content/fix.h"
#include "kob/cube.h"
#include "platform/pc/dos.h"
#include "platform/pc/key_script.h"
#include "platform/pc/machine.h"

using namespace platform::pc;

// ---------------------------------------------------------------------------
// A switch that makes the nothrow array allocation fail, to drive KOB's
// start-up without a frame buffer.

namespace {
bool g_fail_nothrow_new = false;
} // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_fail_nothrow_new) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// The grid as the program loaded it, before any run displaced a dot
// (the table is constant-initialised, so it is complete by now).
const std::vector<cube::point_type> grid_at_load(std::begin(cube::dot_flag_verts), std::end(cube::dot_flag_verts));

// The letters KOB in the 21 x 6 grid, row 0 on top.
const char* const letter_picture[6] = {
    "##..##..#####..#####.", "##.##..##...##.##..##", "####...##...##.#####.",
    "####...##...##.##..##", "##.##..##...##.##..##", "##..##..#####..#####.",
};

constexpr int window_left = 50, window_right = 319, window_top = 90, window_bottom = 179;

bool in_flag_window(std::size_t index) {
    const std::size_t column = index % 320, row = index / 320;
    return index < 64000 && column >= window_left && column <= window_right && row >= window_top &&
           row <= window_bottom;
}

// The machine the program runs on in these tests: every BIOS or DOS
// service takes one slot of 20 ms and nothing else takes time. The switch
// to mode 13h takes slot 0; then each keyboard poll (kbhit) and each key
// read (getch) takes the next slot. Without keys read, frame k polls in
// slot k, at k * 20 ms. A frame lasts longer than a 70 Hz refresh, so each
// frame is presented on its own, at its poll.
constexpr std::int64_t frame_ns = 20'000'000;

Timing frame_timing() {
    Timing t = Timing::zero();
    t.bios_call_ns = frame_ns;
    return t;
}

// A key-script item that the call in slot n finds waiting (pressed half a
// slot before it).
std::string at_slot(int n, const std::string& key) {
    char when[32];
    std::snprintf(when, sizeof when, "%.3f", static_cast<double>(n * frame_ns - frame_ns / 2) / 1e9);
    return std::string(when) + ":" + key;
}

// The displayed image of the flag at `phase`: the 126 dots drawn in index
// order, later dots over earlier ones, onto black.
std::vector<byte> flag_image(int phase) {
    std::vector<byte> image(65536, 0);
    for (const cube::point_type& dot : grid_at_load) {
        const wave_position p = wave_displacement(dot.lx, dot.ly, static_cast<std::int16_t>(phase));
        const word index = static_cast<word>(static_cast<word>(p.sy) * 320u + static_cast<word>(p.sx));
        image[index] = static_cast<byte>(dot.lt);
    }
    return image;
}

// The phase at which the grid's sx, sy were last computed, or -1 when no
// single phase explains all 126 entries.
int grid_phase() {
    int found = -1;
    for (int phase = 0; phase < NUMBER_OF_DEGREES; ++phase) {
        bool all = true;
        for (const cube::point_type& dot : cube::dot_flag_verts) {
            const wave_position p = wave_displacement(dot.lx, dot.ly, static_cast<std::int16_t>(phase));
            if (p.sx != dot.sx || p.sy != dot.sy) {
                all = false;
                break;
            }
        }
        if (all) {
            if (found != -1) return -1;
            found = phase;
        }
    }
    return found;
}

// The phase whose flag image the state's video memory holds exactly, or
// -1 when it holds none of them.
int shown_phase(const Screen_state& s) {
    for (int phase = 0; phase < NUMBER_OF_DEGREES; ++phase) {
        bool dots_match = true;
        for (const cube::point_type& dot : grid_at_load) {
            const wave_position p = wave_displacement(dot.lx, dot.ly, static_cast<std::int16_t>(phase));
            if (s.vram[static_cast<word>(static_cast<word>(p.sy) * 320u + static_cast<word>(p.sx))] == 0) {
                dots_match = false;
                break;
            }
        }
        if (!dots_match) continue;
        const std::vector<byte> image = flag_image(phase);
        if (std::equal(s.vram.begin(), s.vram.end(), image.begin())) return phase;
    }
    return -1;
}

class Recorder : public Machine_observer {
public:
    void on_frame(const Screen_state& s) override { states.push_back(s); }
    std::vector<Screen_state> states;
};

struct Kob_run {
    int status = -1;
    byte exit_mode = 0;
    std::vector<Screen_state> states;
    std::vector<std::string> trace;
    std::vector<int> keys_read;
    std::vector<int> modes_set;

    std::vector<const Screen_state*> graphics_states() const {
        std::vector<const Screen_state*> out;
        for (const Screen_state& s : states)
            if (s.mode == 0x13) out.push_back(&s);
        return out;
    }
};

int field_value(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return -1;
    return std::atoi(line.c_str() + at + key.size());
}

// Runs KOB with the given arguments and key script to its end.
// `before` runs on the machine first (to set up its start-up state).
template <class Setup>
Kob_run run_kob(const std::vector<std::string>& args, const std::string& keys, Setup before) {
    static int serial = 0;
    const std::filesystem::path trace_path =
        std::filesystem::temp_directory_path() /
        ("cube_test_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + ".jsonl");
    Kob_run run;
    {
        Machine_config config;
        config.timing = frame_timing();
        config.keys = parse_key_script(keys);
        config.quit_at_ns = 60'000'000'000; // a stuck run ends anyway
        config.trace_path = trace_path.string();
        Machine m(config);
        Recorder recorder;
        m.add_observer(&recorder);
        Machine_scope scope(m);
        before();
        std::vector<std::string> words = {"kob"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        run.status = cube::main(static_cast<int>(words.size()), argv.data());
        m.finish(run.status);
        run.exit_mode = m.vga().mode();
        run.states = std::move(recorder.states);
    }
    std::ifstream in(trace_path);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"event\":\"key_read\"") != std::string::npos)
            run.keys_read.push_back(field_value(line, "code"));
        if (line.find("\"event\":\"mode\"") != std::string::npos) run.modes_set.push_back(field_value(line, "mode"));
        run.trace.push_back(line);
    }
    in.close();
    std::filesystem::remove(trace_path);
    return run;
}

Kob_run run_kob(const std::vector<std::string>& args, const std::string& keys) {
    return run_kob(args, keys, [] {});
}

// ---------------------------------------------------------------------------
// The info screen as it must appear: (CP437 byte, attribute) per cell.

using Cells = std::array<byte, 4000>;

// UTF-8 text to CP437 bytes, for ASCII and the box characters used.
std::string cp437(const std::string& utf8) {
    static const std::pair<const char*, char> box[] = {
        {"╔", '\xC9'}, {"═", '\xCD'}, {"╗", '\xBB'}, {"║", '\xBA'}, {"╚", '\xC8'}, {"╝", '\xBC'},
    };
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        bool matched = false;
        for (const auto& [glyph, code] : box) {
            const std::string g = glyph;
            if (utf8.compare(i, g.size(), g) == 0) {
                out += code;
                i += g.size();
                matched = true;
                break;
            }
        }
        if (!matched) out += utf8[i++];
    }
    return out;
}

std::string padded57(const std::string& utf8) {
    std::string text = cp437(utf8);
    text.resize(57, ' ');
    return text;
}

struct Piece {
    std::string text; // CP437
    byte attribute;
};

Cells expected_info_screen() {
    const byte cyan = 0x03, brown = 0x06;
    const std::vector<std::vector<Piece>> rows = {
        {{padded57(""), cyan}},
        {{padded57("   KOB.EXE Version 2.1!"), cyan}},
        {{padded57(""), cyan}},
        {{padded57(""), cyan}},
        {{padded57("   KOB Dot-flag demo/screen saver coded by ..."), cyan}},
        {{padded57("      ╔═════════╗"), cyan}},
        {{padded57("      ║ Quennet ╚═════════╗"), cyan}},
        {{padded57("      ╚════════╗ Vorskane ║"), cyan}},
        {{padded57("               ╚══════════╝"), cyan}},
        {{padded57(" }:^)"), cyan}},
        {{" ", brown}},
        {{" ", brown}},
        {{" >>USE THE FORM ", cyan}, {" KOB NOINFO ", brown}, {" TO SKIP THIS INTRO-TEXT!!<<  ", cyan}},
        {{" Please strike a key and enjoy! ", brown}},
        {{" [ESC] when you want to quit. ", brown}},
    };
    Cells cells;
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07; // cleared in the start-up colour
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::size_t column = 0;
        for (const Piece& piece : rows[r])
            for (char c : piece.text) {
                cells[(r * 80 + column) * 2] = static_cast<byte>(c);
                cells[(r * 80 + column) * 2 + 1] = piece.attribute;
                ++column;
            }
    }
    return cells;
}

// One row of cells as text: "byte/attribute" per cell.
std::string describe_row(const byte* cells, int row) {
    std::string out;
    char buf[16];
    for (int c = 0; c < 80; ++c) {
        std::snprintf(buf, sizeof buf, "%02X/%X ", cells[(row * 80 + c) * 2], cells[(row * 80 + c) * 2 + 1]);
        out += buf;
    }
    return out;
}

void expect_info_screen(const byte* cells) {
    const Cells expected = expected_info_screen();
    for (int row = 0; row < 25; ++row)
        EXPECT_EQ(describe_row(cells, row), describe_row(expected.data(), row)) << "row " << row + 1;
}

bool shows_info_screen(const Screen_state& s) {
    return s.mode == 0x03 && std::equal(s.text.begin(), s.text.end(), expected_info_screen().begin());
}

bool text_is_blank(const Screen_state& s) {
    for (std::size_t i = 0; i < s.text.size(); i += 2)
        if (s.text[i] != ' ' || s.text[i + 1] != 0x07) return false;
    return true;
}

// ---------------------------------------------------------------------------

TEST(CubeGrid, HoldsTheLetterPictureAndRestPositions) {
    ASSERT_EQ(grid_at_load.size(), 126u);
    int letter_cells = 0;
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 21; ++column) {
            const cube::point_type& dot = grid_at_load[static_cast<std::size_t>(row * 21 + column)];
            const bool letter = letter_picture[row][column] == '#';
            letter_cells += letter ? 1 : 0;
            const bool st_zero = column == 12 && (row == 0 || row == 1 || row == 3);
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
            EXPECT_EQ(dot.lx, -150 + 5 * column);
            EXPECT_EQ(dot.ly, -85 + 5 * row);
            EXPECT_EQ(dot.lz, 0);
            EXPECT_EQ(dot.lt, letter ? 14 : 1);
            EXPECT_EQ(dot.sx, 0);
            EXPECT_EQ(dot.sy, 0);
            EXPECT_EQ(dot.sz, 0);
            EXPECT_EQ(dot.st, st_zero ? 0 : 1);
        }
    EXPECT_EQ(letter_cells, 77);
}

TEST(CubeInfo, WritesTheTableRowByRowAndLeavesTheCursorOnRow16) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    // Leave the console in another state: a small window, text everywhere.
    for (int i = 0; i < 25; ++i)
        cprintf("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    window(10, 5, 40, 20);
    gotoxy(7, 3);
    cube::Show_info();
    expect_info_screen(m.vga().text().data());
    EXPECT_EQ(m.console().screen_column(), 0);
    EXPECT_EQ(m.console().screen_row(), 15);
}

struct Command_line_case {
    std::vector<std::string> args;
    bool info;
};

class CubeCommandLine : public testing::TestWithParam<Command_line_case> {};

TEST_P(CubeCommandLine, ShowsTheInfoScreenUnlessGivenExactlyOneArgument) {
    const Command_line_case& c = GetParam();
    // 'a' at 0.5 s ends the info-screen wait (or is ignored by the demo);
    // ESC at 1 s ends the run.
    const Kob_run run = run_kob(c.args, "0.5:a,1.0:ESC");
    EXPECT_EQ(run.status, 0);
    const auto info = std::find_if(run.states.begin(), run.states.end(), shows_info_screen);
    const auto graphics = run.graphics_states();
    ASSERT_FALSE(graphics.empty());
    if (c.info) {
        ASSERT_NE(info, run.states.end()) << "no presented state shows the info screen";
        expect_info_screen(info->text.data());
        EXPECT_EQ(info->cursor_column, 0);
        EXPECT_EQ(info->cursor_row, 15);
        // The demo waits for the key.
        EXPECT_GT(graphics.front()->t_ns, 500'000'000);
    } else {
        for (const Screen_state& s : run.states)
            if (s.mode == 0x03) {
                EXPECT_TRUE(text_is_blank(s)) << "text written at " << s.t_ns << " ns";
            }
        EXPECT_LT(graphics.front()->t_ns, 500'000'000);
    }
    // In both cases 'a' is read and ignored, ESC ends the run.
    EXPECT_EQ(run.keys_read, (std::vector<int>{'a', 27}));
}

INSTANTIATE_TEST_SUITE_P(, CubeCommandLine,
                         testing::Values(Command_line_case{{}, true}, Command_line_case{{"NOINFO"}, false},
                                         Command_line_case{{"hello"}, false}, Command_line_case{{""}, false},
                                         Command_line_case{{"NOINFO", "x"}, true},
                                         Command_line_case{{"a", "b", "c"}, true}));

TEST(CubeRun, EscOnTheInfoScreenGivesExactlyOneFrameAtPhase1) {
    const Kob_run run = run_kob({}, "0.3:ESC");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.keys_read, std::vector<int>{27});
    EXPECT_EQ(grid_phase(), 1);
    // Entry 0 at phase 1.
    EXPECT_EQ(cube::dot_flag_verts[0].sx, -180);
    EXPECT_EQ(cube::dot_flag_verts[0].sy, -106);
    int drawn = 0;
    for (const Screen_state* s : run.graphics_states()) {
        if (std::all_of(s->vram.begin(), s->vram.end(), [](byte b) { return b == 0; })) continue;
        ++drawn;
        EXPECT_EQ(s->vram[98 * 320 + 76], 14) << "entry 0 at column 76, row 98";
        EXPECT_TRUE(std::equal(s->vram.begin(), s->vram.end(), flag_image(1).begin()));
    }
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(run.exit_mode, 0x03);
}

struct Key_case {
    const char* name;
    std::vector<std::pair<int, std::string>> keys; // (slot, key)
    int frames;
    std::vector<int> keys_read;
};

class CubeKeys : public testing::TestWithParam<Key_case> {};

TEST_P(CubeKeys, OnlyAKeyCode27EndsTheRunAndOneKeyIsReadPerFrame) {
    const Key_case& c = GetParam();
    std::string script;
    for (const auto& [slot, key] : c.keys) {
        if (!script.empty()) script += ',';
        script += at_slot(slot, key);
    }
    const Kob_run run = run_kob({"NOINFO"}, script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.keys_read, c.keys_read);
    EXPECT_EQ(grid_phase(), c.frames) << "frames drawn";
    EXPECT_EQ(run.exit_mode, 0x03);
}

// Frame k polls in slot k + (keys read before it).
INSTANTIATE_TEST_SUITE_P(, CubeKeys,
                         testing::Values(Key_case{"Esc", {{5, "ESC"}}, 5, {27}},
                                         // Read as 0 by frame 5 (its getch is slot 6), then as 27 by frame 6.
                                         Key_case{"ExtendedScan27", {{5, "EXT:27"}}, 6, {0, 27}},
                                         // 0 by frame 5, 72 by frame 6 (slot 7), ESC by frame 7 (slot 9).
                                         Key_case{"ExtendedOther", {{5, "EXT:72"}, {9, "ESC"}}, 7, {0, 72, 27}},
                                         // 'a' by frame 3, ESC by frame 8 (slot 9).
                                         Key_case{"OtherKey", {{3, "a"}, {9, "ESC"}}, 8, {'a', 27}},
                                         // Both wait at frame 4: it reads 'a', frame 5 reads ESC.
                                         Key_case{"TwoKeysTogether", {{4, "a"}, {4, "ESC"}}, 5, {'a', 27}}),
                         [](const testing::TestParamInfo<Key_case>& param) { return std::string(param.param.name); });

TEST(CubeRun, FirstFrameUsesPhase1AndThePhaseWrapsFrom255To0) {
    const struct {
        int frames;
        int phase;
    } cases[] = {{1, 1}, {2, 2}, {255, 255}, {256, 0}, {257, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames");
        const Kob_run run = run_kob({"NOINFO"}, at_slot(c.frames, "ESC"));
        EXPECT_EQ(grid_phase(), c.phase);
        const auto graphics = run.graphics_states();
        ASSERT_FALSE(graphics.empty());
        EXPECT_TRUE(
            std::equal(graphics.back()->vram.begin(), graphics.back()->vram.end(), flag_image(c.phase).begin()));
    }
    EXPECT_EQ(flag_image(0)[98 * 320 + 75], 14) << "entry 0 at phase 0: column 75, row 98";
}

TEST(CubeRun, EveryPresentedFrameShowsTheWholeFlagAtItsPhase) {
    const int frames = 300;
    const Kob_run run = run_kob({"NOINFO"}, at_slot(frames, "ESC"));
    EXPECT_EQ(grid_phase(), frames % 256);
    std::vector<int> shown;
    for (const Screen_state* s : run.graphics_states()) {
        if (std::all_of(s->vram.begin(), s->vram.end(), [](byte b) { return b == 0; })) continue; // mode switch
        // Frame k is presented at its poll (k * 20 ms) or at the next call.
        const int k = static_cast<int>(s->t_ns / frame_ns);
        const int phase = shown_phase(*s);
        ASSERT_TRUE(phase == k % 256 || phase == (k - 1) % 256)
            << "state at " << s->t_ns << " ns shows phase " << phase;
        shown.push_back(phase);
    }
    ASSERT_GT(shown.size(), 150u);
    EXPECT_EQ(shown.front(), 1);
    EXPECT_EQ(shown.back(), frames % 256);
}

TEST(CubeRun, NothingOutsideTheFlagWindowIsEverWritten) {
    // With the info screen first, and past a phase wrap (about 277 frames).
    const Kob_run run = run_kob({}, "0.1:x,6.0:ESC");
    std::vector<int> shown;
    for (const Screen_state& s : run.states) {
        for (std::size_t i = 0; i < s.vram.size(); ++i)
            if (!in_flag_window(i)) {
                ASSERT_EQ(s.vram[i], 0) << "column " << i % 320 << " row " << i / 320 << " in state " << s.number;
            }
        const bool black = std::all_of(s.vram.begin(), s.vram.end(), [](byte b) { return b == 0; });
        if (s.mode == 0x13 && !black) shown.push_back(shown_phase(s)); // black: just after the mode switch
    }
    ASSERT_GT(shown.size(), 150u);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), -1), 0) << "a state that is not a whole flag";
    int wraps = 0;
    for (std::size_t i = 1; i < shown.size(); ++i) wraps += shown[i] < shown[i - 1] ? 1 : 0;
    EXPECT_EQ(wraps, 1);
}

TEST(CubeRun, SetsTheStartUpModeAgainAtExit) {
    const Kob_run run = run_kob({"NOINFO"}, at_slot(3, "ESC"));
    EXPECT_EQ(run.modes_set, (std::vector<int>{0x13, 0x03}));
    EXPECT_EQ(run.exit_mode, 0x03);
    ASSERT_FALSE(run.trace.empty());
    EXPECT_NE(run.trace.back().find("\"event\":\"exit\""), std::string::npos);
    EXPECT_EQ(field_value(run.trace.back(), "mode"), 0x03);
    EXPECT_EQ(field_value(run.trace.back(), "status"), 0);
    // The mode comes from the BIOS data area: started in mode 13h, KOB
    // leaves the machine in mode 13h.
    const Kob_run graphics_start = run_kob({"NOINFO"}, at_slot(3, "ESC"), [] { bios_set_video_mode(0x13); });
    EXPECT_EQ(graphics_start.modes_set, (std::vector<int>{0x13, 0x13, 0x13}));
    EXPECT_EQ(graphics_start.exit_mode, 0x13);
}

TEST(CubeRun, WithoutAFrameBufferReportsItAndTouchesNothing) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    testing::internal::CaptureStderr();
    g_fail_nothrow_new = true;
    char name[] = "kob";
    char* argv[] = {name, nullptr};
    const int status = cube::main(1, argv);
    g_fail_nothrow_new = false;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0);
    EXPECT_EQ(err, "kob: cannot allocate the 64000-byte frame buffer\n");
    EXPECT_EQ(m.vga().mode(), 0x03);
    const auto& text = m.vga().text();
    for (std::size_t i = 0; i < text.size(); i += 2) ASSERT_EQ(text[i], ' ') << "no info screen";
    EXPECT_EQ(m.now_ns(), 0) << "no machine operation";
}

} // namespace

/*
 * Checks the KOB2 demo in two ways: single drawing routines run on a bare machine with zero
 * timing, and whole runs of quick::main on a machine with scripted keys. For a whole run, Kob2_run
 * plays the program to its end in its constructor, while a Recorder copies parts of the shown
 * frames and the machine writes a trace file that is read back as lines. The tests then compare
 * event times, event order and recorded pixels with images computed here from the same glyph and
 * text tables. The program keeps its state in globals, so it is reset before a whole run and after
 * a Flag_test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "content/fix.h"
#include "demo_program.h"
#include "content/letters.h"
#include "content/sound.h"
#include "content/text.h"
#include "content/verticie.h"
#include "htimer/htimer.h"
#include "kob2/quick.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"
#include "screen/screen.h"

using namespace platform::pc;

namespace {

constexpr int columns = 320;
// Row-major offset into a 320-column image: column 10 of row 18 is 18 * 320 + 10 = 5770. Columns
// are not range checked, so column 320 would land on the next row.
std::size_t at(int column, int row) { return static_cast<std::size_t>(row * columns + column); }

// ---- flag geometry ----

// Screen column and row of a flag-coordinate point.
int screen_column(std::int16_t sx) { return sx + 256; }
// The two offsets turn the centred flag coordinates into screen ones: (-181, -106) becomes column
// 75, row 98.
int screen_row(std::int16_t sy) { return sy + 204; }

// One sprite byte with its colour in both variants. Entries with colour 0 are part of the sprite
// too: they are expected to be written as 0, so 16 of the 21 entries are coloured.
struct Ball_pixel {
    int dx, dy;
    byte blue, gold;
};
// Every byte a ball sprite writes, relative to its anchor.
constexpr Ball_pixel ball_pixels[] = {
    {0, 0, 33, 43}, {1, 0, 33, 43}, {2, 0, 0, 0},                                 //
    {-1, 1, 1, 6},  {0, 1, 34, 44}, {1, 1, 30, 30}, {2, 1, 33, 43}, {3, 1, 0, 0}, //
    {-1, 2, 1, 6},  {0, 2, 9, 42},  {1, 2, 34, 44}, {2, 2, 33, 43}, {3, 2, 0, 0}, //
    {-1, 3, 1, 6},  {0, 3, 1, 6},   {1, 3, 9, 42},  {2, 3, 1, 6},   {3, 3, 0, 0}, //
    {0, 4, 1, 6},   {1, 4, 1, 6},   {2, 4, 0, 0},
};

// Both ends are inclusive, which makes the window 190 columns by 85 rows. The counting loops in
// Recorder and in the flag tests use the same four bounds and have to change with them.
bool in_flag_window(int column, int row) { return column >= 61 && column <= 250 && row >= 94 && row <= 178; }

// ---- trace ----

bool is_event(const std::string& line, const std::string& name) {
    // The quotes on both sides of the name make the match exact, so "sound" does not pick up
    // "nosound" lines. The text must have no space after the colon.
    return line.find("\"event\":\"" + name + "\"") != std::string::npos;
}

// Returns the raw text of a field up to the next comma or closing brace, so a quoted value keeps
// its quotes and one containing a comma would be cut. A missing field records a test failure and
// gives an empty string, letting the caller carry on.
std::string raw_field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const std::size_t start = line.find(key);
    if (start == std::string::npos) {
        ADD_FAILURE() << "no field " << name << " in " << line;
        return "";
    }
    const std::size_t from = start + key.size();
    // With no delimiter left, find_first_of gives npos and the huge length makes substr take the
    // rest of the line.
    return line.substr(from, line.find_first_of(",}", from) - from);
}

// strtod gives 0 for text that is no number, so true and false fields have to be compared through
// raw_field instead.
double number(const std::string& line, const std::string& name) {
    return std::strtod(raw_field(line, name).c_str(), nullptr);
}

// ---- a recorded run of KOB2 ----

struct Frame_record {
    std::int64_t t_ns = 0;
    byte mode = 0;
    std::int16_t denob = 0;
    // Stays true for frames outside mode 13h, where the window is not examined.
    bool flag_window_blank = true;
    std::vector<byte> scroller; // rows 10..18, columns 10..299, when kept
};

// These sizes describe the recorded band as well as the image built by expected_scroller; the two
// are compared index by index, so both must use them.
constexpr int scroller_rows = 9;
constexpr int scroller_columns = 290;

// Reduces a shown frame to the few facts the tests need, so that a run of thousands of frames does
// not keep whole screens. The full screen is kept just once, for the first flag frame.
class Recorder : public Machine_observer {
public:
    explicit Recorder(bool keep_scroller) : keep_scroller_(keep_scroller) {}

    void on_frame(const Screen_state& s) override {
        Frame_record f;
        f.t_ns = s.t_ns;
        f.mode = s.mode;
        // Denob is not part of the screen state, so its value is taken from the program's own
        // global at the moment of the frame.
        f.denob = quick::Denob;
        if (s.mode == 0x13) {
            // The break leaves the inner loop only; the flag in the outer condition is what ends
            // the scan after the first non-zero pixel.
            for (int r = 94; r <= 178 && f.flag_window_blank; ++r)
                for (int c = 61; c <= 250; ++c)
                    if (s.vram[at(c, r)] != 0) {
                        f.flag_window_blank = false;
                        break;
                    }
            // Appends 9 rows of 290 bytes, 2610 in total, row after row. Without keep_scroller the
            // vector stays empty, and such a frame must not be handed to first_difference.
            if (keep_scroller_)
                for (int r = 10; r < 10 + scroller_rows; ++r)
                    f.scroller.insert(f.scroller.end(), s.vram.begin() + at(10, r),
                                      s.vram.begin() + at(10, r) + scroller_columns);
            // The empty check keeps the first match, since a later frame with the same Denob would
            // otherwise replace it.
            if (f.denob == 2 && first_flag_vram.empty()) first_flag_vram.assign(s.vram.begin(), s.vram.end());
        } else if (!seen_graphics_) {
            // Overwritten by each text frame until graphics begin, so the last one before the
            // switch remains. Text frames after the return from graphics are ignored.
            info_text.assign(s.text.begin(), s.text.end());
        }
        if (s.mode == 0x13) seen_graphics_ = true;
        frames.push_back(std::move(f));
    }

    std::vector<Frame_record> frames;
    std::vector<byte> first_flag_vram; // the screen of the first frame with Denob 2
    std::vector<byte> info_text;       // text cells last shown before the graphics mode

private:
    bool keep_scroller_;
    bool seen_graphics_ = false;
};

// Settings of one run. The key script is a comma-separated list of seconds and key, such as
// "0.5:x,3:ESC"; quit_at_s bounds runs that no key ends.
struct Run_setup {
    std::vector<std::string> args; // after the program name
    std::string keys;
    double quit_at_s = 10.0;
    bool keep_scroller = false;
    byte start_mode = 0x03;
};

// The run is over once the constructor returns; after that the object is just its results. Frame
// pointers handed out by graphics_frames_from point into the recorder and last no longer than this
// object.
class Kob2_run {
public:
    explicit Kob2_run(const Run_setup& setup) : recorder(setup.keep_scroller) {
        static int serial = 0;
        // The process id keeps test processes running side by side apart, and the counter keeps
        // runs within one process apart.
        const std::string path =
            testing::TempDir() + "quick_test_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + ".jsonl";
        // Resetting before the run rather than after it leaves the program's globals readable by
        // the tests, for example quick::yesound and dot_flag_verts.
        demo_program::reset_kob2();
        {
            // The inner block destroys the scope and then the machine before the timers are
            // counted and the trace file is opened. Seconds become nanoseconds here: 2.5 gives
            // 2,500,000,000.
            Machine m({.keys = parse_key_script(setup.keys),
                       .quit_at_ns = static_cast<std::int64_t>(setup.quit_at_s * 1e9),
                       .trace_path = path});
            // The recorder is a member and the machine a local, so the observer outlives the
            // machine that calls it.
            m.add_observer(&recorder);
            Machine_scope scope(m);
            // The call names no machine, so it has to come after the scope is set up. It also has
            // to precede quick::main, which is expected to put this mode back when it ends.
            if (setup.start_mode != 0x03) bios_set_video_mode(setup.start_mode);
            std::vector<std::string> words = {"kob2"};
            words.insert(words.end(), setup.args.begin(), setup.args.end());
            // argv points into the strings of words, so words must not change after this. For the
            // argument N the program gets argc 2 and the pointers kob2, N and null; the null is
            // not counted.
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            status = quick::main(static_cast<int>(words.size()), argv.data());
            m.finish(status);
        }
        timers_left = HTimer::numTimers;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) trace.push_back(line);
        // The file goes even when checks fail later, as its lines have already been copied into
        // trace.
        std::remove(path.c_str());
    }

    std::vector<std::string> events(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& line : trace)
            if (is_event(line, name)) out.push_back(line);
        return out;
    }
    std::vector<double> times_us(const std::string& name) const {
        std::vector<double> out;
        for (const std::string& line : events(name)) out.push_back(number(line, "t_us"));
        return out;
    }
    // Index in the trace of the first line of `name` for which `pick` holds.
    template <class Pick>
    std::ptrdiff_t index_of(const std::string& name, Pick pick) const {
        // Positions in the trace give the order of events even where two share a time stamp. The
        // result is -1 when nothing matches, which callers must reckon with before indexing.
        for (std::size_t i = 0; i < trace.size(); ++i)
            if (is_event(trace[i], name) && pick(trace[i])) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    template <class Pick>
    std::ptrdiff_t last_index_of(const std::string& name, Pick pick) const {
        // The test happens before the decrement, so the body sees size - 1 down to 0 and an empty
        // trace skips the loop without the unsigned index wrapping into use.
        for (std::size_t i = trace.size(); i-- > 0;)
            if (is_event(trace[i], name) && pick(trace[i])) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    // Frames shown in mode 13h from `from_us` on.
    std::vector<const Frame_record*> graphics_frames_from(double from_us) const {
        std::vector<const Frame_record*> out;
        for (const Frame_record& f : recorder.frames)
            if (f.mode == 0x13 && static_cast<double>(f.t_ns) / 1000.0 >= from_us) out.push_back(&f);
        return out;
    }
    // Looks for the last info line at the start of any of the 25 rows. A cell is two bytes,
    // character then colour, hence the factor 2. Without a recorded text screen the answer is
    // false.
    bool info_shown() const {
        const std::string last_line = " [ESC] when you want to quit.";
        if (recorder.info_text.empty()) return false;
        for (int row = 0; row < 25; ++row) {
            std::string cells;
            for (int c = 0; c < 80; ++c)
                cells += static_cast<char>(recorder.info_text[static_cast<std::size_t>(row * 80 + c) * 2]);
            if (cells.rfind(last_line, 0) == 0) return true;
        }
        return false;
    }

    int status = -1;
    int timers_left = -1;
    std::vector<std::string> trace;
    Recorder recorder;
};

// ---- the scroller as it must look ----

// The characters in the order they enter the scroller: the greeting's
// indices 1..29, then the scroll text, round and round.
char entering(std::size_t n) {
    // Character 0 is greet_text[1] and character 28 is greet_text[29]; character 29 is text[0].
    // The last element of text is left out of the cycle, so with the period of 614 used below,
    // character 643 is text[0] again.
    if (n < 29) return greet_text[n + 1];
    return text[(n - 29) % (text_length - 1)];
}

// The visible scroller window (rows 10..18, columns 10..299) once character
// `last` (counted as by `entering`) has been drawn in the entry cell and
// the band shifted `shifts` times since.
std::vector<byte> expected_scroller(std::size_t last, int shifts) {
    std::vector<byte> image(scroller_rows * scroller_columns, 0);
    // Going 43 characters back is enough: even with no shift that cell starts at 300 - 301 = -1
    // and ends at column 6, left of the visible window. The second condition stops at the first
    // character when fewer have entered.
    for (std::size_t back = 0; back <= 43 && back <= last; ++back) {
        const std::int16_t g = glyph_index(entering(last - back));
        // A character without a glyph leaves a gap but still takes its place, because positions
        // follow from back and not from what was drawn.
        if (!has_glyph(g)) continue;
        // Cells are 8 wide but 7 apart. After 7 shifts the newest starts at column 293 and the one
        // before it at 286, so the two share column 293.
        const int left = 300 - shifts - 7 * static_cast<int>(back);
        // Glyphs fill 8 of the 9 rows. The last one, screen row 18, stays zero in the image, so a
        // stray pixel there counts as a difference.
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 8; ++i) {
                const int column = left + i;
                const std::int16_t v = letters[g].pos[k][i];
                if (v != 0 && column >= 10 && column <= 299)
                    image[static_cast<std::size_t>(k * scroller_columns + column - 10)] = static_cast<byte>(v);
            }
    }
    return image;
}

// Describes the first mismatch in screen coordinates, or gives an empty string when there is none,
// so a failed check prints the place. Index 600 is column 10 + 20 = 30, row 10 + 2 = 12. The
// recorded vector must be at least as long as the wanted one.
std::string first_difference(const std::vector<byte>& got, const std::vector<byte>& want) {
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return "column " + std::to_string(10 + i % scroller_columns) + " row " +
                   std::to_string(10 + i / scroller_columns) + ": got " + std::to_string(got[i]) + ", want " +
                   std::to_string(want[i]);
    return "";
}

// ---- Do_sphears on a bare machine ----

class Flag_test : public testing::Test {
protected:
    Flag_test() : machine_({.timing = Timing::zero()}), scope_(machine_), buffer_(screen_buffer_bytes, 0) {
        // With the positions zeroed, an entry that Do_sphears leaves alone can be told from one it
        // has displaced.
        for (point_type& p : dot_flag_verts) p.sx = p.sy = 0;
        saved_lt_ = dot_flag_verts[0].lt;
    }
    ~Flag_test() override {
        // One test overwrites the kind of entry 0 in the shared table, so it is put back here for
        // the tests that follow.
        dot_flag_verts[0].lt = saved_lt_;
        demo_program::reset_kob2();
    }

    // pixel reads the buffer that Do_sphears draws into, shown reads the screen memory it copies
    // to; the tests compare the two to check the copy.
    byte pixel(int column, int row) const { return buffer_[at(column, row)]; }
    byte shown(int column, int row) const { return machine_.vga().vram()[at(column, row)]; }

    Machine machine_;
    Machine_scope scope_;
    std::vector<byte> buffer_;
    std::int16_t saved_lt_ = 0;
};

TEST_F(Flag_test, FirstFlagFrameDrawsEntriesZeroAndOne) {
    // Denob is the number of entries drawn, so with 2 the entries from index 2 on must keep their
    // zero positions.
    quick::Denob = 2;
    quick::Do_sphears(0, buffer_.data());
    for (int i = 0; i < flag_dots; ++i) {
        const point_type& p = dot_flag_verts[i];
        if (i < 2) {
            const wave_position want = wave_displacement(p.lx, p.ly, 0);
            EXPECT_EQ(p.sx, want.sx) << "entry " << i;
            EXPECT_EQ(p.sy, want.sy) << "entry " << i;
        } else {
            EXPECT_EQ(p.sx, 0) << "entry " << i << " was displaced";
            EXPECT_EQ(p.sy, 0) << "entry " << i << " was displaced";
        }
    }
    // Two balls, 16 coloured pixels each, side by side.
    int coloured = 0;
    for (int r = 94; r <= 178; ++r)
        for (int c = 61; c <= 250; ++c) coloured += pixel(c, r) != 0 ? 1 : 0;
    // Two times 16 coloured pixels. An overlap of the two balls would make the count smaller.
    EXPECT_EQ(coloured, 32);
    for (int i = 0; i < 2; ++i) {
        const point_type& p = dot_flag_verts[i];
        for (const Ball_pixel& b : ball_pixels) {
            const int c = screen_column(p.sx) + b.dx;
            const int r = screen_row(p.sy) + b.dy;
            EXPECT_EQ(pixel(c, r), p.lt == 1 ? b.blue : b.gold) << "entry " << i << " at " << c << "," << r;
            EXPECT_EQ(shown(c, r), pixel(c, r)) << "not copied to the screen at " << c << "," << r;
        }
    }
}

TEST_F(Flag_test, EntryZeroAtPhaseZeroIsAnchoredAtColumn75Row98) {
    quick::Denob = 1;
    quick::Do_sphears(0, buffer_.data());
    EXPECT_EQ(dot_flag_verts[0].sx, -181);
    EXPECT_EQ(dot_flag_verts[0].sy, -106);
    const bool blue = dot_flag_verts[0].lt == 1;
    // These are four spots of the sprite table: the anchor, offset (-1, 1), offset (0, 4), and
    // (-1, 0), which the sprite does not have and which must therefore stay 0.
    EXPECT_EQ(pixel(75, 98), blue ? 33 : 43);
    EXPECT_EQ(pixel(74, 99), blue ? 1 : 6);
    EXPECT_EQ(pixel(75, 102), blue ? 1 : 6);
    EXPECT_EQ(pixel(74, 98), 0);
}

// The kind must be compared at its full width: 257 is 0x101, whose low byte is 1, and it still has
// to give a gold ball.
TEST_F(Flag_test, BlueBallForKindOneGoldForEveryOtherKind) {
    struct Case {
        std::int16_t lt;
        bool blue;
    } cases[] = {{1, true}, {2, false}, {14, false}, {0, false}, {-1, false}, {257, false}};
    for (const Case& c : cases) {
        dot_flag_verts[0].lt = c.lt;
        quick::Denob = 1;
        quick::Do_sphears(0, buffer_.data());
        for (const Ball_pixel& b : ball_pixels)
            EXPECT_EQ(pixel(75 + b.dx, 98 + b.dy), c.blue ? b.blue : b.gold)
                << "lt " << c.lt << " at offset " << b.dx << "," << b.dy;
    }
}

// Buffer and screen start filled with a value that no ball pixel has, so a byte that was not
// written can be recognised. They are not refilled between phases, so the later phases also show
// that the balls of the phase before are wiped.
TEST_F(Flag_test, UncoveredPixelsOfTheWindowAreClearedAndNothingOutsideIsTouched) {
    constexpr byte junk = 0x5A;
    std::fill(buffer_.begin(), buffer_.end(), junk);
    video_write(0, buffer_.data(), 64000);
    for (std::int16_t phase : {std::int16_t{0}, std::int16_t{77}, std::int16_t{255}}) {
        quick::Denob = 126;
        quick::Do_sphears(phase, buffer_.data());
        std::vector<bool> covered(screen_buffer_bytes, false);
        for (const point_type& p : dot_flag_verts)
            for (const Ball_pixel& b : ball_pixels)
                covered[at(screen_column(p.sx) + b.dx, screen_row(p.sy) + b.dy)] = true;
        // Limits the output per phase: the loops end once five faults are counted, instead of
        // reporting thousands of pixels.
        int faults = 0;
        for (int r = 0; r < 200 && faults < 5; ++r)
            for (int c = 0; c < 320 && faults < 5; ++c) {
                if (!in_flag_window(c, r)) {
                    if (pixel(c, r) != junk || shown(c, r) != junk) {
                        ADD_FAILURE() << "phase " << phase << ": outside the window at " << c << "," << r;
                        ++faults;
                    }
                    continue;
                }
                if (shown(c, r) != pixel(c, r)) {
                    ADD_FAILURE() << "phase " << phase << ": screen differs from the buffer at " << c << "," << r;
                    ++faults;
                }
                // Covered pixels are not checked for a colour, because where balls overlap the
                // value depends on the drawing order.
                if (!covered[at(c, r)] && pixel(c, r) != 0) {
                    ADD_FAILURE() << "phase " << phase << ": uncovered pixel " << c << "," << r << " holds "
                                  << int{pixel(c, r)};
                    ++faults;
                }
            }
    }
}

// ---- Put_letter ----

TEST(Put_letter, DrawsOnlyTheGlyphsPixelsIntoTheEntryCell) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    const std::string scroll_text(text);
    // Both searched characters must occur in the text, since npos would turn into position -1. The
    // chosen characters also need a glyph, as the index goes straight into letters.
    const std::int16_t cases[] = {0, 1, static_cast<std::int16_t>(scroll_text.find('.')),
                                  static_cast<std::int16_t>(scroll_text.find('^'))};
    for (std::int16_t position : cases) {
        constexpr byte under = 0x77;
        std::vector<byte> buffer(screen_buffer_bytes, under);
        quick::Put_letter(position, buffer.data());
        const std::int16_t g = glyph_index(text[position]);
        // The whole buffer is compared, so zero glyph pixels must leave the 0x77 beneath them and
        // nothing may be written outside columns 300 to 307 and rows 10 to 17.
        std::vector<byte> want(screen_buffer_bytes, under);
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 8; ++i)
                if (letters[g].pos[k][i] != 0) want[at(300 + i, 10 + k)] = static_cast<byte>(letters[g].pos[k][i]);
        EXPECT_TRUE(buffer == want) << "position " << position << " ('" << text[position] << "')";
    }
}

// ---- Show_info ----

TEST(Show_info, SecondBlockStartsBackOnRowFive) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    quick::Show_info();
    const auto& cells = m.vga().text();
    auto row_text = [&](int row) {
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(cells[static_cast<std::size_t>(row * 80 + c) * 2]);
        return s;
    };
    // Cells written keep the colour they were written in; the rest keep
    // the light grey of the cleared screen.
    auto written = [&](int row) {
        // Counts cells whose colour is no longer 0x07. This works because the info text is
        // expected in colours 3 and 6, so it would miss text written in light grey.
        int n = 0;
        for (int c = 0; c < 80; ++c) n += cells[static_cast<std::size_t>(row * 80 + c) * 2 + 1] != 0x07 ? 1 : 0;
        return n;
    };
    auto colour = [&](int row, int column) { return cells[static_cast<std::size_t>(row * 80 + column) * 2 + 1]; };

    struct Row {
        int line; // of the info text
        int length;
        byte colour;
        const char* starts;
    } rows[] = {
        {1, 57, 3, "    "},
        {2, 57, 3, " Hello!  This program does some more stuff than the other"},
        {3, 57, 3, " one.  It has some text (oh boy :) , a neater 'KOB' sign,"},
        {4, 57, 3, " and even (hold that applause) irritating noise!  :)"},
        {7, 57, 3, " If you want more information read the included doc!"},
        {8, 57, 3, " And now...this was written by....     "},
        {9, 57, 3, "      \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB "},
        {10, 57, 3, "      \xBA Quennet \xC8"},
        {11, 57, 3, "      \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB Vorskane \xBA "},
        {12, 57, 3, "               \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC "},
        {13, 70, 3, "    "},
        {14, 57, 3, " (Oh brother...)   "},
        {15, 1, 3, " "},
        {16, 1, 3, " "},
        {17, 1, 3, " "},
        {18, 64, 3, "(To kill this intro and the _anoying_ sound type 'KOB2 N'osound "},
        {19, 32, 6, " Please strike a key and enjoy! "},
        {20, 30, 6, " [ESC] when you want to quit. "},
    };
    for (int row = 0; row < 25; ++row) {
        if (row >= 18) {
            EXPECT_EQ(written(row), 0) << "row " << row + 1;
            EXPECT_EQ(row_text(row), std::string(80, ' ')) << "row " << row + 1;
            continue;
        }
        const Row& want = rows[row];
        // Line 5's tabs stay single cells: expanded to tab stops they would
        // leave line 5 reaching past line 7 on row 5.
        EXPECT_EQ(written(row), want.length) << "row " << row + 1 << " (line " << want.line << ")";
        EXPECT_EQ(row_text(row).rfind(want.starts, 0), 0u) << "row " << row + 1 << ": " << row_text(row);
        for (int c = 0; c < want.length; ++c)
            EXPECT_EQ(colour(row, c) & 0x0F, want.colour) << "row " << row + 1 << " column " << c + 1;
    }
    EXPECT_EQ(row_text(7).substr(8, 7), "Quennet");
    EXPECT_EQ(row_text(8).substr(17, 8), "Vorskane");
    // After 18 rows of text the cursor must stand at the start of the next one, which is index 18.
    EXPECT_EQ(m.console().screen_row(), 18);
    EXPECT_EQ(m.console().screen_column(), 0);
}

// ---- whole runs ----

struct Command_line_case {
    std::vector<std::string> args;
    bool info_and_melody;
};

TEST(Kob2, ArgumentBeginningWithUpperCaseNSkipsInfoAndSilencesTheMelody) {
    // The first argument alone decides, by its first character: a lower-case n does not count, and
    // an empty first argument followed by N leaves info and melody on.
    const Command_line_case cases[] = {
        {{"N"}, false}, {{"NOSOUND"}, false}, {{"Nx", "more"}, false}, {{"n"}, true},
        {{"x"}, true},  {{}, true},           {{"", "N"}, true},
    };
    for (const Command_line_case& c : cases) {
        std::string label = "args:";
        for (const std::string& a : c.args) label += " '" + a + "'";
        // The key x does not end the program, so the quit time does. Without the info screen
        // nothing waits for the key, and the mode must change before 0.5 seconds.
        Kob2_run run({.args = c.args, .keys = "0.5:x", .quit_at_s = 2.5});
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(run.timers_left, 0) << label;
        EXPECT_EQ(run.info_shown(), c.info_and_melody) << label;
        EXPECT_EQ(quick::yesound, c.info_and_melody ? 1 : 0) << label;
        const std::vector<double> sounds = run.times_us("sound");
        EXPECT_EQ(!sounds.empty(), c.info_and_melody) << label;
        const std::vector<double> modes = run.times_us("mode");
        ASSERT_FALSE(modes.empty()) << label;
        if (c.info_and_melody) {
            // Waited for the key, which was left for the first frame to read.
            EXPECT_GE(modes.front(), 500000.0) << label;
            const std::vector<double> reads = run.times_us("key_read");
            ASSERT_FALSE(reads.empty()) << label;
            ASSERT_FALSE(sounds.empty()) << label;
            // The info screen may notice the key but must not take it from the queue: the first
            // read comes after the first note.
            EXPECT_GT(reads.front(), sounds.front()) << label;
        } else {
            EXPECT_LT(modes.front(), 500000.0) << label;
        }
    }
}

// The ESC that leaves the info screen is still queued when the scroller starts, so it also ends
// the run. One note, one key read and seven frames are what a single character step leaves behind.
TEST(Kob2, EscOnTheInfoScreenEndsTheRunAfterTheGreetingAndOneCharacterStep) {
    Kob2_run run({.keys = "0.5:ESC", .quit_at_s = 30.0, .keep_scroller = true});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.timers_left, 0);
    const std::vector<double> sounds = run.times_us("sound");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(run.events("key_read").size(), 1u);
    // The greeting came first, then the pause.
    const Frame_record* before = nullptr;
    // Keeps overwriting the pointer, so it ends on the last graphics frame before the first note.
    for (const Frame_record& f : run.recorder.frames)
        if (f.mode == 0x13 && static_cast<double>(f.t_ns) / 1000.0 < sounds[0]) before = &f;
    ASSERT_NE(before, nullptr);
    // Character 28 is the last of the 29 greeting characters, and 7 shifts have moved it out of
    // the entry cell to column 293.
    EXPECT_EQ(first_difference(before->scroller, expected_scroller(28, 7)), "");
    EXPECT_GE(sounds[0] - static_cast<double>(before->t_ns) / 1000.0, 600000.0);

    EXPECT_EQ(run.graphics_frames_from(sounds[0]).size(), 7u);
    const double silence_us = run.times_us("nosound").at(0);
    // Seven frames of at least 30 ms give 210 ms as the lower limit; staying under 240 ms shows
    // that no eighth frame was waited for.
    EXPECT_GE(silence_us - sounds[0], 7 * 30000.0);
    EXPECT_LT(silence_us - sounds[0], 8 * 30000.0);
}

// Both keys are queued before the first step, which reads them in turn. The x read after the ESC
// cancels it, so a second note follows and the run lasts until the quit time.
TEST(Kob2, AKeyAfterEscInTheSameCharacterStepKeepsTheRunGoing) {
    Kob2_run run({.keys = "0.5:ESC,0.5:x", .quit_at_s = 3.0});
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> reads = run.events("key_read");
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(number(reads[0], "code"), 27);
    EXPECT_EQ(number(reads[1], "code"), 'x');
    const std::vector<double> sounds = run.times_us("sound");
    ASSERT_GE(sounds.size(), 2u);
    EXPECT_LT(number(reads[1], "t_us"), sounds[1]); // both read in the first step
    EXPECT_GE(run.times_us("exit").at(0), 3.0e6);
}

TEST(Kob2, EscDuringTheScrollerEndsTheRunAtTheEndOfItsCharacterStep) {
    Kob2_run run({.keys = "0.5:x,3:ESC", .quit_at_s = 30.0});
    EXPECT_EQ(run.status, 0);
    const std::vector<double> sounds = run.times_us("sound");
    ASSERT_FALSE(sounds.empty());
    const double last_step = sounds.back();
    const std::vector<std::string> reads = run.events("key_read");
    ASSERT_EQ(reads.size(), 2u);
    const double esc_read = number(reads[1], "t_us");
    EXPECT_GE(esc_read, 3.0e6);
    EXPECT_GT(esc_read, last_step);
    // The ESC is read after the last note began, yet that step still shows its full seven frames
    // before the sound is turned off.
    EXPECT_EQ(run.graphics_frames_from(last_step).size(), 7u);
    const double silence_us = run.times_us("nosound").at(0);
    EXPECT_GE(silence_us - last_step, 7 * 30000.0);
    EXPECT_LT(silence_us - last_step, 8 * 30000.0);
}

// Runs once from text mode and once from mode 13h, so a shut-down that simply set text mode would
// fail the second round.
TEST(Kob2, ShutDownSilencesRestoresTheStartUpModeThenGivesBackTheTimer) {
    for (byte start_mode : {byte{0x03}, byte{0x13}}) {
        Kob2_run run({.keys = "0.5:ESC", .quit_at_s = 30.0, .start_mode = start_mode});
        const std::string label = "start-up mode " + std::to_string(start_mode);
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(run.timers_left, 0) << label;
        auto any = [](const std::string&) { return true; };
        const std::ptrdiff_t last_sound = run.last_index_of("sound", any);
        const std::ptrdiff_t silence = run.index_of("nosound", any);
        // The program changes the mode on the way in as well, so the last mode event is the one
        // that restores.
        const std::ptrdiff_t restored = run.last_index_of("mode", any);
        // Channel 0 in mode 3 with count 65536 is the PC's standard timer setting of about 18.2
        // ticks a second. The first such event is taken, so one that came before the mode was
        // restored would break the order checked below.
        const std::ptrdiff_t pit = run.index_of("pit", [](const std::string& l) {
            return number(l, "channel") == 0 && number(l, "mode") == 3 && number(l, "count") == 65536;
        });
        const std::ptrdiff_t vector =
            run.index_of("vector", [](const std::string& l) { return raw_field(l, "original") == "true"; });
        const std::ptrdiff_t exit = run.index_of("exit", any);
        // An event that is absent has index -1. For the later ones this fails as the larger side
        // of a comparison below; the first of the chain needs this check of its own.
        ASSERT_GE(last_sound, 0) << label;
        ASSERT_GE(exit, 0) << label;
        EXPECT_LT(last_sound, silence) << label;
        EXPECT_LT(silence, restored) << label;
        EXPECT_EQ(number(run.trace[static_cast<std::size_t>(restored)], "mode"), start_mode) << label;
        EXPECT_LT(restored, pit) << label;
        EXPECT_LT(restored, vector) << label;
        EXPECT_LT(pit, exit) << label;
        EXPECT_LT(vector, exit) << label;
        const std::string& e = run.trace[static_cast<std::size_t>(exit)];
        EXPECT_EQ(number(e, "mode"), start_mode) << label;
        EXPECT_EQ(raw_field(e, "vector8_original"), "true") << label;
        EXPECT_EQ(number(e, "pit0_mode"), 3) << label;
        EXPECT_EQ(number(e, "pit0_count"), 65536) << label;
        EXPECT_EQ(raw_field(e, "speaker_on"), "false") << label;
    }
}

// One long run with the melody, past the end of the scroll text: about 131
// seconds of machine time, shared by the tests below.
class Kob2_long_run : public testing::Test {
protected:
    // A step takes at least 7 * 30 ms = 0.21 s, so the 616 steps the tests ask for need about
    // 129.4 s. The run is made once for the suite, and its tests only read it.
    static void SetUpTestSuite() { run_ = new Kob2_run({.keys = "0.2:x", .quit_at_s = 131.0, .keep_scroller = true}); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }

    // Start times (microseconds) of the character steps: one note each.
    static std::vector<double> steps() { return run_->times_us("sound"); }

    static Kob2_run* run_;
};

Kob2_run* Kob2_long_run::run_ = nullptr;

TEST_F(Kob2_long_run, EndsCleanly) {
    EXPECT_EQ(run_->status, 0);
    EXPECT_EQ(run_->timers_left, 0);
    // 616 is two more than the 614 characters of the scroll text, so the run is sure to include
    // the wrap to its start.
    EXPECT_GE(steps().size(), 616u);
}

TEST_F(Kob2_long_run, NotesFollowTheMelodyAndWrapAfterTheSixtyFourth) {
    const std::vector<std::string> sounds = run_->events("sound");
    ASSERT_GE(sounds.size(), 65u);
    // Fixes the period at 64 by itself; the loop below would follow soundlist_length whatever it
    // was.
    EXPECT_EQ(number(sounds[64], "requested_hz"), soundlist[0]);
    for (std::size_t i = 0; i < sounds.size(); ++i)
        ASSERT_EQ(number(sounds[i], "requested_hz"), soundlist[i % soundlist_length]) << "note " << i + 1;
}

TEST_F(Kob2_long_run, EveryFrameShowsTheScrollerOneShiftFurther) {
    const std::vector<double> t = steps();
    ASSERT_GE(t.size(), 616u);
    // Every frame from the first step on, step by step: seven frames per
    // character, the newest glyph one pixel further left in each. The
    // characters run on from the end of the scroll text to its start.
    std::size_t step = 0;
    int frame_in_step = 0;
    for (const Frame_record* f : run_->graphics_frames_from(t[0])) {
        const double f_us = static_cast<double>(f->t_ns) / 1000.0;
        // A note marks the start of a step, so a frame at or after the next note closes the
        // current step, which must have shown exactly seven frames by then.
        while (step + 1 < t.size() && f_us >= t[step + 1]) {
            ASSERT_EQ(frame_in_step, 7) << "step " << step;
            ++step;
            frame_in_step = 0;
        }
        if (step + 1 == t.size()) break; // the last step may be cut short
        ASSERT_LT(frame_in_step, 7) << "step " << step;
        ++frame_in_step;
        // Step 0 draws text[0], which is character 29. Its glyph starts at column 299 in the first
        // frame of the step and at 293 in the seventh.
        ASSERT_EQ(first_difference(f->scroller, expected_scroller(29 + step, frame_in_step)), "")
            << "step " << step << " (text[" << step % 614 << "]), frame " << frame_in_step;
    }
    // Steps count from 0, so reaching 615 means that text[0] and text[1] were checked a second
    // time, after the wrap.
    EXPECT_GE(step, 615u);
}

TEST_F(Kob2_long_run, FramesLastAtLeastThirtyMilliseconds) {
    const double first_step = steps().at(0);
    std::vector<double> drawn;
    // The trace gives modes in decimal, so 19 is mode 13h. Frames are chosen by t_us, but the
    // spacing is measured between their drawn_us values.
    for (const std::string& line : run_->events("frame"))
        if (number(line, "mode") == 19 && number(line, "t_us") >= first_step) drawn.push_back(number(line, "drawn_us"));
    ASSERT_GT(drawn.size(), 4000u);
    for (std::size_t i = 1; i < drawn.size(); ++i) {
        ASSERT_GE(drawn[i] - drawn[i - 1], 30000.0) << "frame " << i;
        ASSERT_LT(drawn[i] - drawn[i - 1], 31000.0) << "frame " << i;
    }
}

TEST_F(Kob2_long_run, FlagStartsWithTheCharacterStepOfText110AndFillsUpToAllBalls) {
    const std::vector<double> t = steps();
    // Steps 110 to 129 are then complete and show 140 frames, more than the 125 needed for Denob
    // to climb from 2 to 126.
    ASSERT_GT(t.size(), 130u);
    const double flag_step = t[110];
    std::int16_t want = 2;
    for (const Frame_record* f : run_->graphics_frames_from(0.0)) {
        const double f_us = static_cast<double>(f->t_ns) / 1000.0;
        if (f_us < flag_step) {
            ASSERT_EQ(f->denob, 1) << "at " << f_us << " us";
            ASSERT_TRUE(f->flag_window_blank) << "at " << f_us << " us";
            continue;
        }
        ASSERT_EQ(f->denob, want) << "at " << f_us << " us";
        ASSERT_FALSE(f->flag_window_blank) << "at " << f_us << " us";
        // One more ball per frame, and then the count stays at 126 for the rest of the run.
        if (want < 126) ++want;
    }
    EXPECT_EQ(want, 126);

    // The first flag frame is frame 770 of the scroller (110 steps of 7), so
    // its wave phase is 770 mod 256 = 2.
    const std::vector<byte>& screen = run_->recorder.first_flag_vram;
    ASSERT_FALSE(screen.empty());
    int coloured = 0;
    for (int r = 94; r <= 178; ++r)
        for (int c = 61; c <= 250; ++c) coloured += screen[at(c, r)] != 0 ? 1 : 0;
    EXPECT_EQ(coloured, 32);
    for (int i = 0; i < 2; ++i) {
        const point_type& p = dot_flag_verts[i];
        // The sx and sy in the table belong to a later frame by now, so the anchor is worked out
        // again from lx and ly for the phase of this frame.
        const wave_position anchor = wave_displacement(p.lx, p.ly, 2);
        EXPECT_EQ(screen[at(screen_column(anchor.sx), screen_row(anchor.sy))], p.lt == 1 ? 33 : 43) << "entry " << i;
    }
}

} // namespace

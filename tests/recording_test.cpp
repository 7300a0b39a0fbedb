// The GIF recording and the PNG screenshots: a run of KOB2 recorded in
// this process and decoded again, the GIF recorder on made-up states, the
// files the executable writes, and screenshots read back.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "expected_picture.h"
#include "kob2_recording.h"
#include "text_file.h"
#include "platform/picture/console_font.h"
#include "platform/record/gif_image.h"
#include "platform/record/gif_recorder.h"
#include "platform/pc/machine.h"
#include "platform/picture/render.h"
#include "platform/record/screenshot.h"
#include "platform/sound/speaker_synth.h"
#include "platform/pc/vga.h"
#include "platform/record/wav_recorder.h"

using namespace platform::pc;
using namespace platform::picture;
using namespace platform::sound;
using namespace platform::record;
using namespace kob2_recording;
namespace fs = std::filesystem;

namespace {

// Tests GIF recordings and PNG screenshots by decoding them with giflib and libpng and comparing
// every pixel with an independently rendered picture. One part records a run of KOB2 in this
// process, where a watcher keeps the screen states that the recorders also received; a second
// feeds made-up states straight to the recorder; a third starts the executable and examines its
// files and messages. The screenshot tests work in a temporary current directory, because the
// files are saved there by relative name.
constexpr int width = 640;
constexpr int height = 400;
constexpr std::int64_t ns_per_ms = 1'000'000;
// GIF delays count in hundredths of a second, so one unit is 10 ms of machine time.
constexpr std::int64_t ns_per_cs = 10 * ns_per_ms;

// Loaded once, at the first call, and then shared by the recorder and the expected pictures, so a
// difference in pixels can't come from two different fonts.
const Console_font& font() {
    static const Console_font f = Console_font::load("");
    return f;
}

// The 640x400 picture a state should record as: graphics doubled in both
// directions, text in 8-wide cells.
std::vector<Rgb> expected_picture(const Screen_state& state) { return expected::picture_640x400(state, font()); }

// ---- GIF decoding ----

struct Gif_frame {
    // A full 640x400 copy for each image, so that any frame can be checked without replaying the
    // earlier ones; the rectangle below tells how much of it the image itself carried.
    std::vector<Rgb> picture; // the whole screen after this image
    int delay_cs = 0;
    int disposal = 0;
    int left = 0, top = 0, w = 0, h = 0;
};

// Lets `unique_ptr` close the giflib handle on every return path of `decode_gif`. The error code
// of closing is dropped, since decoding has been judged by then.
struct Gif_closer {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Decodes every image and composes it over the ones before, as a viewer
// shows them.
std::vector<Gif_frame> decode_gif(const std::string& path) {
    int error = 0;
    std::unique_ptr<GifFileType, Gif_closer> gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif) {
        ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(error);
        return {};
    }
    // Reads all images into memory at once, which is what fills `ImageCount` and `SavedImages` for
    // the loop below.
    if (DGifSlurp(gif.get()) != GIF_OK) {
        ADD_FAILURE() << "cannot decode " << path << ": " << GifErrorString(gif->Error);
        return {};
    }
    EXPECT_EQ(gif->SWidth, width);
    EXPECT_EQ(gif->SHeight, height);
    std::vector<Gif_frame> frames;
    // Lives across the loop: each image paints only its own rectangle, and whatever it leaves
    // alone stays from the images before.
    std::vector<Rgb> canvas(static_cast<std::size_t>(width * height), 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        EXPECT_EQ(DGifSavedExtensionToGCB(gif.get(), i, &control), GIF_OK) << "image " << i << " has no control block";
        // An image's own colour table takes precedence over the file's global one, as the GIF
        // format has it.
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                // A transparent index means "unchanged": the canvas keeps the earlier pixel.
                // Without a transparent colour giflib gives -1, which no index equals.
                if (index == control.TransparentColor) continue;
                const GifColorType c = map->Colors[index];
                // Image coordinates are moved by the image's corner. With Left 20 and Top 40, the
                // pixel (1, 0) lands at 40 * 640 + 21 = 25621.
                canvas[static_cast<std::size_t>((d.Top + y) * width + d.Left + x)] =
                    (Rgb{c.Red} << 16) | (Rgb{c.Green} << 8) | Rgb{c.Blue};
            }
        }
        frames.push_back({canvas, control.DelayTime, control.DisposalMode, d.Left, d.Top, d.Width, d.Height});
    }
    return frames;
}

// ---- a recorded run of KOB2, in this process ----

struct Kob2_recording {
    Watcher watcher;
    std::string gif_path;
    std::string wav_path;
    // Starts as a text no successful run leaves, so an empty string in the tests shows that the
    // recorder was really asked after the run.
    std::string gif_error = "unset";
    std::string wav_error = "unset";
};

// KOB2 with its melody: the info screen, dismissed at 0.5 s, the greeting,
// then the scroller until ESC at `quit_s`.
std::unique_ptr<Kob2_recording> record_kob2(double quit_s, const std::string& name) {
    // The recorders live in the inner block: their errors are read after the run but before they
    // are destroyed, and both are gone before the caller opens the files. The watcher sits in the
    // result and outlives them.
    auto r = std::make_unique<Kob2_recording>();
    r->gif_path = temp_path(name + ".gif");
    r->wav_path = temp_path(name + ".wav");
    {
        Gif_recorder gif(r->gif_path, font());
        Wav_recorder wav(r->wav_path, Speaker_synth::default_volume);
        // All three listen to the same run, so the watcher's states are the reference for what the
        // GIF should hold.
        run_in_process(quit_s, {&r->watcher, &gif, &wav});
        r->gif_error = gif.error();
        r->wav_error = wav.error();
    }
    return r;
}

// Equality as a viewer would see it. In graphics mode the 320x200 = 64000 visible bytes and the
// palette count; in text mode only characters and attributes do, so a DAC change alone makes no
// new picture there.
bool same_picture(const Screen_state& a, const Screen_state& b) {
    if (a.mode != b.mode) return false;
    if (is_graphics(a)) return std::equal(a.vram.begin(), a.vram.begin() + 64000, b.vram.begin()) && a.dac == b.dac;
    return a.text == b.text;
}

// Records one 4.5 s run for the whole suite, since each test only reads the result. The static
// pointer owns it from set-up until tear-down, which also removes both files; a test must
// therefore not change or delete them.
class Kob2_recording_test : public testing::Test {
protected:
    static void SetUpTestSuite() { run_ = record_kob2(4.5, "kob2").release(); }
    static void TearDownTestSuite() {
        std::remove(run_->gif_path.c_str());
        std::remove(run_->wav_path.c_str());
        delete run_;
        run_ = nullptr;
    }
    static Kob2_recording* run_;
};

Kob2_recording* Kob2_recording_test::run_ = nullptr;

TEST_F(Kob2_recording_test, BothFilesAreCompleteUnderTheirNames) {
    EXPECT_EQ(run_->gif_error, "");
    EXPECT_EQ(run_->wav_error, "");
    EXPECT_TRUE(fs::exists(run_->gif_path));
    EXPECT_TRUE(fs::exists(run_->wav_path));
    EXPECT_TRUE(test_files::temporary_files_of(run_->gif_path).empty());
    EXPECT_TRUE(test_files::temporary_files_of(run_->wav_path).empty());
}

// Every distinct screen state is one frame showing exactly what that state
// renders to, for as long as it lasted, rounded with the error carried on.
TEST_F(Kob2_recording_test, FramesAreTheScreenStatesWithTheirDisplayTimes) {
    const std::vector<Screen_state>& states = run_->watcher.states;
    // Keeps the comparison from passing on a nearly empty run, and guarantees that `front()` below
    // has an element.
    ASSERT_GT(states.size(), 100u);
    // The states the recording should hold: each that differs from the one
    // before, unless it would be shown for no hundredth at all.
    const std::int64_t t0 = states.front().t_ns;
    // Rounds a time since the first state to the nearest hundredth. Delays are differences of
    // these rounded times, not rounded differences, so errors don't pile up: 14.3 ms gives 1 and
    // 28.6 ms gives 3, hence delays of 1 and then 2.
    auto cs = [t0](std::int64_t t) { return (t - t0 + ns_per_cs / 2) / ns_per_cs; };
    std::vector<const Screen_state*> distinct;
    for (const Screen_state& s : states)
        if (distinct.empty() || !same_picture(*distinct.back(), s)) distinct.push_back(&s);
    std::vector<const Screen_state*> shown;
    std::vector<std::int64_t> delays;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        // A picture lasts until the next different one; the last has no successor and lasts until
        // the program's exit.
        const std::int64_t end = i + 1 < distinct.size() ? distinct[i + 1]->t_ns : run_->watcher.exit_ns;
        const std::int64_t d = cs(end) - cs(distinct[i]->t_ns);
        // Leaving out a state of zero hundredths loses no time from the total. The last one is
        // kept even at zero, as no later picture takes its place.
        if (d == 0 && i + 1 < distinct.size()) continue;
        shown.push_back(distinct[i]);
        delays.push_back(d);
    }
    bool saw_text = false, saw_graphics = false;
    for (const Screen_state* s : shown) (is_graphics(*s) ? saw_graphics : saw_text) = true;
    EXPECT_TRUE(saw_text && saw_graphics) << "the run should show the info screen and the demo";

    const std::vector<Gif_frame> frames = decode_gif(run_->gif_path);
    // Has to stop the test on a mismatch, because the loop uses one index for `frames`, `shown`
    // and `delays`.
    ASSERT_EQ(frames.size(), shown.size());
    std::int64_t total_cs = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i) + " at " + std::to_string(shown[i]->t_ns / ns_per_ms) + " ms");
        EXPECT_EQ(frames[i].delay_cs, delays[i]);
        // The decoder never clears the canvas between images, so its pictures are right only if
        // every image asks to be left in place.
        EXPECT_EQ(frames[i].disposal, DISPOSE_DO_NOT);
        const std::vector<Rgb> expected = expected_picture(*shown[i]);
        const auto mismatch = std::mismatch(expected.begin(), expected.end(), frames[i].picture.begin());
        if (mismatch.first != expected.end()) {
            // Turns the offset back into coordinates: offset 1290 is pixel (10, 2), as 1290 = 2 *
            // 640 + 10.
            const std::ptrdiff_t at = mismatch.first - expected.begin();
            ADD_FAILURE() << "pixel (" << at % width << ", " << at / width << ") is " << std::hex << *mismatch.second
                          << ", should be " << *mismatch.first;
            // Later images are painted over this one, so the same wrong pixel would be reported
            // again and again.
            break;
        }
        total_cs += frames[i].delay_cs;
    }
    // The rounded times cancel in the sum, leaving just the rounded length of the whole run.
    EXPECT_EQ(total_cs, (run_->watcher.exit_ns - t0 + ns_per_cs / 2) / ns_per_cs);
    // The first image has nothing before it to build on and must cover the whole screen.
    EXPECT_EQ(frames.front().w * frames.front().h, width * height);
}

// Once the scroller runs, KOB2 draws a frame every 30 ms. The display shows
// each at the next of its 70 Hz retraces, mostly two retraces (28.6 ms)
// after the one before and now and then three: delays of mostly 3
// hundredths, averaging 30 ms.
TEST_F(Kob2_recording_test, ScrollerFramesLastThirtyMilliseconds) {
    const std::vector<Gif_frame> frames = decode_gif(run_->gif_path);
    const std::vector<Screen_state>& states = run_->watcher.states;
    // The first tone marks the start of the scroller, so without one `front()` below would be
    // invalid.
    ASSERT_FALSE(run_->watcher.tones.empty());
    const std::int64_t t0 = states.front().t_ns;
    const std::int64_t scroll_start = run_->watcher.tones.front().t_ns; // the first note comes with the first letter
    // GIF time of each frame's start; the frames until the ESC at 4.5 s.
    const std::int64_t scroll_end = 4'400 * ns_per_ms;
    std::int64_t start_cs = 0;
    std::vector<int> scroller_delays;
    // Start times only grow, so the selected frames are consecutive; this index and the number of
    // delays are enough to find them again in the last loop.
    std::size_t first_scroller_frame = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A frame's start isn't stored in a GIF; it is the sum of the delays before it, moved to
        // machine time by the first state's time.
        const std::int64_t start_ns = t0 + start_cs * ns_per_cs;
        if (start_ns > scroll_start && start_ns < scroll_end) {
            if (scroller_delays.empty()) first_scroller_frame = i;
            scroller_delays.push_back(frames[i].delay_cs);
        }
        start_cs += frames[i].delay_cs;
    }
    ASSERT_GT(scroller_delays.size(), 50u);
    const std::size_t threes = static_cast<std::size_t>(std::count(scroller_delays.begin(), scroller_delays.end(), 3));
    // More than 60 percent, in whole numbers: of 100 delays at least 61 must be 3.
    EXPECT_GT(threes * 10, scroller_delays.size() * 6) << "most scroller frames last 3 hundredths";
    long sum = 0;
    for (int d : scroller_delays) {
        EXPECT_GE(d, 2);
        EXPECT_LE(d, 5);
        sum += d;
    }
    // A hundredth is 10 ms, hence the factor: delays averaging 3.0 give 30 ms.
    const double mean_ms = 10.0 * static_cast<double>(sum) / static_cast<double>(scroller_delays.size());
    EXPECT_NEAR(mean_ms, 30.0, 0.5);
    // Frames after the first are only what changed: the scroller band and
    // the flag's window, never the whole screen.
    for (std::size_t i = first_scroller_frame; i < first_scroller_frame + scroller_delays.size(); ++i)
        EXPECT_LT(frames[i].w * frames[i].h, width * height * 3 / 4) << "frame " << i;
}

// ---- the recorder on made-up states ----

Screen_state graphics_state(std::int64_t t_ns, byte fill) {
    // A single-coloured picture: every visible pixel has the index `fill`. Two states with
    // different fills differ everywhere, and any one pixel is enough to tell them apart.
    Screen_state s;
    s.mode = 0x13;
    s.dac = Vga::default_palette;
    std::fill(s.vram.begin(), s.vram.begin() + 64000, fill);
    s.t_ns = t_ns;
    return s;
}

// Feeds the states in the order given, ends the recording at `exit_ns` and decodes the file. The
// block destroys the recorder before the file is opened for reading, and the file is removed once
// its frames are in memory.
std::vector<Gif_frame> record_states(const std::vector<Screen_state>& states, std::int64_t exit_ns,
                                     const std::string& name) {
    const std::string path = temp_path(name);
    {
        Gif_recorder gif(path, font(), 2);
        for (const Screen_state& s : states) gif.on_frame(s);
        gif.on_exit(exit_ns, 0);
        EXPECT_EQ(gif.error(), "");
    }
    std::vector<Gif_frame> frames = decode_gif(path);
    std::remove(path.c_str());
    return frames;
}

std::vector<int> delays_of(const std::vector<Gif_frame>& frames) {
    std::vector<int> d;
    for (const Gif_frame& f : frames) d.push_back(f.delay_cs);
    return d;
}

TEST(Gif_recorder, CarriesTheRoundingSoTheTotalIsExact) {
    // Frames 14.3 ms apart (one per retrace at 70 Hz) round to 1 or 2
    // hundredths in turn; the sum follows the machine time.
    std::vector<Screen_state> states;
    for (int i = 0; i < 70; ++i) states.push_back(graphics_state(Vga::frame_start_ns(i + 1), static_cast<byte>(i)));
    const std::int64_t exit_ns = Vga::frame_start_ns(71);
    const std::vector<Gif_frame> frames = record_states(states, exit_ns, "carry.gif");
    ASSERT_EQ(frames.size(), 70u);
    int total = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::int64_t start = states[i].t_ns - states[0].t_ns;
        const std::int64_t end = (i + 1 < states.size() ? states[i + 1].t_ns : exit_ns) - states[0].t_ns;
        // The same rounding as for the KOB2 run. Starts at 0, 14.3, 28.6, 42.9 and 57.2 ms round
        // to 0, 1, 3, 4 and 6, which makes the delays 1, 2, 1, 2.
        EXPECT_EQ(frames[i].delay_cs, (end + ns_per_cs / 2) / ns_per_cs - (start + ns_per_cs / 2) / ns_per_cs);
        EXPECT_TRUE(frames[i].delay_cs == 1 || frames[i].delay_cs == 2);
        total += frames[i].delay_cs;
    }
    EXPECT_EQ(total, 100); // 70 frames of 1/70 s
}

TEST(Gif_recorder, RepeatsAndUnseenStatesMakeNoFrames) {
    const std::vector<Screen_state> states = {
        graphics_state(0, 1),
        graphics_state(30 * ns_per_ms, 1), // the same picture again
        graphics_state(60 * ns_per_ms, 2),
        graphics_state(62 * ns_per_ms, 3), // replaced within the same hundredth
        graphics_state(90 * ns_per_ms, 4),
    };
    const std::vector<Gif_frame> frames = record_states(states, 120 * ns_per_ms, "repeats.gif");
    ASSERT_EQ(frames.size(), 3u);
    // The repeat at 30 ms prolongs the first picture to 60 ms: 6 hundredths. Both 60 and 62 ms
    // round to 6, so fill 2 would last for none and is left out. Fill 3 runs from 6 to 9, fill 4
    // from 9 to the exit at 12.
    EXPECT_EQ(delays_of(frames), (std::vector<int>{6, 3, 3}));
    const std::vector<Rgb> palette = {dac_rgb(Vga::default_palette, 1), dac_rgb(Vga::default_palette, 3),
                                      dac_rgb(Vga::default_palette, 4)};
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].picture[1000], palette[i]) << "frame " << i;
}

// A GIF delay holds at most 655.35 s: a longer state continues in images
// that change nothing.
TEST(Gif_recorder, SplitsDelaysLongerThanAGifDelayHolds) {
    const std::int64_t s = 1'000'000'000;
    const std::vector<Screen_state> states = {graphics_state(0, 7), graphics_state(1400 * s, 9)};
    const std::vector<Gif_frame> frames = record_states(states, 1401 * s, "long.gif");
    ASSERT_EQ(frames.size(), 4u);
    // 1400 s are 140000 hundredths: 65535 + 65535 + 8930. The second state lasts 1 s, or 100.
    EXPECT_EQ(delays_of(frames), (std::vector<int>{65535, 65535, 8930, 100}));
    const Rgb seven = dac_rgb(Vga::default_palette, 7);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::all_of(frames[static_cast<std::size_t>(i)].picture.begin(),
                                frames[static_cast<std::size_t>(i)].picture.end(), [&](Rgb p) { return p == seven; }))
            << "frame " << i;
    EXPECT_EQ(frames[3].picture[0], dac_rgb(Vga::default_palette, 9));
}

TEST(Gif_recorder, APaletteOfItsOwnTravelsWithTheFrame) {
    Screen_state a = graphics_state(0, 5);
    Screen_state b = graphics_state(50 * ns_per_ms, 5);
    // The pixels stay at index 5 in both states, so only the palette can make the second frame
    // differ. 63 is the highest value of a 6-bit DAC component and becomes 0xFF.
    b.dac[5 * 3] = 63; // register 5 turns red
    b.dac[5 * 3 + 1] = 0;
    b.dac[5 * 3 + 2] = 0;
    const std::vector<Gif_frame> frames = record_states({a, b}, 100 * ns_per_ms, "palette.gif");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].picture[0], dac_rgb(Vga::default_palette, 5));
    EXPECT_EQ(frames[1].picture[0], 0xFF0000u);
    EXPECT_EQ(frames[1].w * frames[1].h, width * height) << "new colours repaint everything";
}

// One change and the rectangle it should give. `change` may edit both screens, which start out as
// the same blank graphics screen; `rect` is x, y, width and height in the 640x400 picture, not in
// VGA pixels or text cells.
struct Rect_case {
    const char* name;
    std::function<void(Screen_state& base, Screen_state& next)> change;
    Rect rect;
};

TEST(Gif_image, ChangedRectangleCoversWhatChanged) {
    // Turns a state into a plain text screen, attribute 0x07 throughout. Applied to both screens
    // it leaves them equal, so that only the cell edited afterwards counts; applied to one it
    // changes the mode.
    auto text = [](Screen_state& s) {
        s.mode = 0x03;
        std::fill(s.vram.begin(), s.vram.end(), 0);
        s.dac = {};
        for (std::size_t i = 0; i < s.text.size(); i += 2) s.text[i + 1] = 0x07;
    };
    // An unchanged screen still gives a rectangle of one pixel, not an empty one. Graphics pixels
    // are doubled: offset 20 * 320 + 10 is x 10, y 20, giving 20, 40 and a size of 2x2.
    const Rect_case cases[] = {
        {"nothing", [](Screen_state&, Screen_state&) {}, {0, 0, 1, 1}},
        {"one pixel", [](Screen_state&, Screen_state& n) { n.vram[20 * 320 + 10] = 1; }, {20, 40, 2, 2}},
        {"two corners",
         [](Screen_state&, Screen_state& n) {
             // Points (300, 5) and (7, 150) span 294 columns and 146 rows; doubled, that is a
             // corner at 14, 10 and a size of 588x292.
             n.vram[5 * 320 + 300] = 1;
             n.vram[150 * 320 + 7] = 1;
         },
         {14, 10, 588, 292}},
        {"palette", [](Screen_state&, Screen_state& n) { n.dac[0] = 1; }, {0, 0, 640, 400}},
        {"mode", [&](Screen_state&, Screen_state& n) { text(n); }, {0, 0, 640, 400}},
        {"text cell",
         [&](Screen_state& b, Screen_state& n) {
             text(b);
             text(n);
             // Row 3, column 5, two bytes a cell. Cells are 8x16 pixels, so the corner is 5 * 8 =
             // 40, 3 * 16 = 48.
             n.text[2 * (3 * 80 + 5)] = 'A';
         },
         {40, 48, 8, 16}},
        {"text attribute",
         [&](Screen_state& b, Screen_state& n) {
             text(b);
             text(n);
             // The odd byte of a cell is its attribute. This is the last cell, row 24 and column
             // 79, so the rectangle ends exactly at 640 and 400.
             n.text[2 * (24 * 80 + 79) + 1] = 0x1F;
         },
         {632, 384, 8, 16}},
    };
    for (const Rect_case& c : cases) {
        Screen_state base = graphics_state(0, 0);
        Screen_state next = graphics_state(0, 0);
        c.change(base, next);
        const Recorded_screen b = Recorded_screen::from(base);
        const Recorded_screen n = Recorded_screen::from(next);
        EXPECT_EQ(changed_rect(&b, n), c.rect) << c.name;
    }
    const Recorded_screen only = Recorded_screen::from(graphics_state(0, 0));
    // With no screen before it, even a blank one has to be drawn whole.
    EXPECT_EQ(changed_rect(nullptr, only), (Rect{0, 0, 640, 400}));
}

// ---- files and errors through the executable ----

// With the WAV recording beside it, as a user would ask for both.
TEST(Recording_files, TwoRunsGiveTheSameBytes) {
    std::vector<unsigned char> gifs[2];
    for (int i = 0; i < 2; ++i) {
        const std::string gif = temp_path("same" + std::to_string(i) + ".gif");
        const std::string wav = temp_path("same" + std::to_string(i) + ".wav");
        const Command_result r = run_executable("KOB_KEYS=0.5:x,3.5:ESC KOB_RECORD=" + gif + " KOB_WAV=" + wav, "");
        EXPECT_EQ(r.status, 0) << r.stderr_text;
        gifs[i] = file_bytes(gif);
        std::remove(gif.c_str());
        std::remove(wav.c_str());
    }
    // Two empty or missing files would compare equal too, so a size is required first.
    EXPECT_GT(gifs[0].size(), 10'000u);
    EXPECT_TRUE(gifs[0] == gifs[1]);
}

TEST(Recording_files, AFileThatCannotBeWrittenStopsTheRunWithOneLine) {
    const std::string good_gif = temp_path("good.gif");
    const std::string good_wav = temp_path("good.wav");
    const std::string bad = "/nonexistent-directory/out";
    // The bad path is tried alone and then beside a good one, once for each kind of file.
    // Whichever recording fails, the other must not leave its file behind.
    const struct {
        std::string env;
        std::string named;
    } cases[] = {
        {"KOB_RECORD=" + bad + ".gif", bad + ".gif"},
        {"KOB_RECORD=" + good_gif + " KOB_WAV=" + bad + ".wav", bad + ".wav"},
        {"KOB_RECORD=" + bad + ".gif KOB_WAV=" + good_wav, bad + ".gif"},
    };
    for (const auto& c : cases) {
        const Command_result r = run_executable("KOB_KEYS=0.5:ESC " + c.env, "n");
        EXPECT_NE(r.status, 0) << c.env;
        EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1) << r.stderr_text;
        // `rfind` with position 0 only matches at the beginning, so this is a prefix test; the
        // system's reason after the colon is left open.
        EXPECT_EQ(r.stderr_text.rfind("kob2: cannot write \"" + c.named + "\": ", 0), 0u) << r.stderr_text;
        for (const std::string& p : {good_gif, good_wav}) {
            EXPECT_FALSE(fs::exists(p)) << p << " left behind for " << c.env;
            EXPECT_TRUE(test_files::temporary_files_of(p).empty()) << p << ": a temporary file is left for " << c.env;
        }
    }
}

// A write that fails halfway (here: beyond the file size limit) ends the
// run with an error, and neither the file nor its temporary remains.
TEST(Recording_files, AWriteFailingLaterStillLeavesNoFile) {
    // The shell prefix sets the file size limit and ignores SIGXFSZ. With the signal at its
    // default, going over the limit would kill the process; ignored, the write fails with an error
    // that the program can report.
    const std::string gif = temp_path("limit.gif");
    // 40 blocks: far less than 3 s of the recording.
    const Command_result r =
        run_executable("KOB_KEYS=0.5:x,3:ESC KOB_RECORD=" + gif, "", "ulimit -f 40; trap '' XFSZ; ");
    // Status 1 shows an ordinary error exit, not death by a signal.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "kob2: cannot write \"" + gif + "\": File too large\n");
    EXPECT_FALSE(fs::exists(gif)) << "left behind";
    EXPECT_TRUE(test_files::temporary_files_of(gif).empty()) << "a temporary file is left";
}

// ---- screenshots ----

std::vector<Rgb> read_png(const std::string& path) {
    // Uses libpng's simplified reader, which needs a fixed order: the version first, then the
    // header, then the wanted format, and only then the buffer, whose size depends on that format.
    // A failure is reported and gives an empty vector, which equals no expected picture.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path << ": " << image.message;
        return {};
    }
    EXPECT_EQ(image.width, static_cast<unsigned>(width));
    EXPECT_EQ(image.height, static_cast<unsigned>(height));
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
        return {};
    }
    std::vector<Rgb> out;
    // Three bytes a pixel: 640 * 400 * 3 = 768000 bytes become 256000 values of the form 0xRRGGBB.
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.push_back((Rgb{bytes[i]} << 16) | (Rgb{bytes[i + 1]} << 8) | Rgb{bytes[i + 2]});
    return out;
}

struct Pixel_shape {
    png_uint_32 across = 0;
    png_uint_32 down = 0;
    // Not a unit libpng knows, so a value that was never filled in can't pass for "unknown unit",
    // which is 0.
    int unit = -1;
    bool found = false;
};

// The pHYs chunk as libpng's reader takes it (it drops one whose CRC is wrong).
void read_pixel_shape(const std::string& path, Pixel_shape& shape) {
    // `ASSERT_NE` returns from the function without a value, which is why the result goes out
    // through a reference.
    std::FILE* const f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here with a nonzero value. The reading is then
    // skipped, `found` stays false, and the clean-up below runs either way.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        shape.found = png_get_pHYs(png, info, &shape.across, &shape.down, &shape.unit) != 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
}

// Runs each test inside its own temporary directory, so relative screenshot names can't meet files
// from elsewhere. The current directory belongs to the whole process: `TearDown` goes back first
// and only then deletes the directory.
class Screenshot_test : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = temp_path("shots");
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    fs::path previous_;
    std::string dir_;
};

TEST_F(Screenshot_test, GraphicsAndTextAsTheyRender) {
    Screen_state graphics = graphics_state(12'345'678'901, 0);
    // Within a row the index moves on by 7 modulo 256. As 7 is odd, 320 columns pass through all
    // 256 indices, so register 200, changed below, is certain to be visible.
    for (int i = 0; i < 64000; ++i) graphics.vram[static_cast<std::size_t>(i)] = static_cast<byte>(i * 7 + i / 320);
    graphics.dac[3 * 200] = 17; // an own colour for one register
    Screen_state text;
    text.mode = 0x03;
    const std::string line = "Text mode: \xC9\xCD\xBB cp437";
    for (std::size_t i = 0; i < 2000; ++i) {
        text.text[2 * i] = static_cast<byte>(line[i % line.size()]);
        // 2000 cells are the 80x25 screen; the attributes run through all 256 values, covering
        // every pair of foreground and background bits.
        text.text[2 * i + 1] = static_cast<byte>(i % 256);
    }
    text.t_ns = 61'000'000;

    // The name carries seconds with three decimals, cut off and not rounded: 12.345678901 s gives
    // 12.345, and 61 ms gives 0.061.
    const struct {
        const Screen_state* state;
        const char* name;
    } cases[] = {{&graphics, "kob2-12.345.png"}, {&text, "kob2-0.061.png"}};
    for (const auto& c : cases) {
        EXPECT_EQ(save_screenshot(*c.state, "kob2", "", Aspect::classic), c.name);
        ASSERT_TRUE(fs::exists(c.name));
        EXPECT_TRUE(read_png(c.name) == expected_picture(*c.state)) << c.name;
    }
}

// The pixels' shape, as libpng's reader finds it: 5:6 (6 pixels a unit
// across, 5 down, no physical unit), so that the 640x400 picture shows
// 4:3; 1:1 for square pixels.
TEST_F(Screenshot_test, TheFileSaysThePixelsShape) {
    // With 6 pixels a unit across and 5 down, 640x400 measures 106.7 by 80 units, which is 4:3.
    const struct {
        Aspect aspect;
        png_uint_32 across, down;
    } cases[] = {{Aspect::classic, 6, 5}, {Aspect::square, 1, 1}};
    for (const auto& c : cases) {
        const std::string name = save_screenshot(graphics_state(3'000'000'000, 2), "kob", "", c.aspect);
        Pixel_shape shape;
        read_pixel_shape(name, shape);
        ASSERT_TRUE(shape.found) << "no pixel shape in " << name;
        EXPECT_EQ(shape.across, c.across);
        EXPECT_EQ(shape.down, c.down);
        EXPECT_EQ(shape.unit, PNG_RESOLUTION_UNKNOWN);
        EXPECT_TRUE(read_png(name) == expected_picture(graphics_state(3'000'000'000, 2))) << name;
        // Both cases use the same machine time; a file left here would push the second one to a
        // numbered name.
        fs::remove(name);
    }
}

TEST_F(Screenshot_test, TheFontComesFromTheGivenPathAndOnlyTextModeReadsIt) {
    // The same missing font is passed for both modes: text must fail and leave no file, while
    // graphics must succeed without looking at it.
    const std::string missing = dir_ + "/no-such-font.psf.gz";
    Screen_state text;
    text.mode = 0x03;
    EXPECT_THROW(save_screenshot(text, "kob", missing, Aspect::classic), std::runtime_error);
    EXPECT_FALSE(fs::exists("kob-0.000.png"));
    EXPECT_EQ(save_screenshot(graphics_state(2'000'000'000, 1), "kob", missing, Aspect::classic), "kob-2.000.png");
}

TEST_F(Screenshot_test, AnUnwritableDirectoryGivesAOneLineError) {
    // Nobody can create files in /proc, not even root, so the test doesn't depend on the user's
    // permissions.
    fs::current_path("/proc");
    try {
        save_screenshot(graphics_state(1'000'000'000, 3), "kob", "", Aspect::classic);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("cannot write \"kob-1.000.png\": ", 0), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
    fs::current_path(dir_);
}

} // namespace

// Screenshot names are predictable: links planted under them in the
// current directory (a shared one) are neither written through nor
// replaced; the screenshot takes the next numbered name.
TEST_F(Screenshot_test, PlantedLinksUnderTheNameAreNotWrittenThrough) {
    // The unnamed stream is closed at the end of the statement, so the contents are in the file
    // before any screenshot is taken.
    std::ofstream("victim") << "precious";
    fs::create_symlink("victim", "kob-4.000.png.part");
    fs::create_symlink("victim", "kob-4.000.png");
    EXPECT_EQ(save_screenshot(graphics_state(4'000'000'000, 5), "kob", "", Aspect::classic), "kob-4.000-2.png");
    EXPECT_EQ(test_files::read_file("victim"), "precious");
    EXPECT_TRUE(fs::is_symlink("kob-4.000.png"));
    EXPECT_TRUE(fs::is_symlink("kob-4.000.png.part"));
    // The numbered file must be a full picture of 256000 pixels, not just a reserved name.
    EXPECT_EQ(read_png("kob-4.000-2.png").size(), static_cast<std::size_t>(width) * height);
}

// A screenshot never replaces a file: two of one machine time (F12 twice
// while paused) and a file of the user's under the name each keep theirs.
TEST_F(Screenshot_test, AnExistingFileIsNeverReplaced) {
    std::ofstream("kob-6.000.png") << "mine";
    EXPECT_EQ(save_screenshot(graphics_state(6'000'000'000, 1), "kob", "", Aspect::classic), "kob-6.000-2.png");
    EXPECT_EQ(save_screenshot(graphics_state(6'000'000'000, 2), "kob", "", Aspect::classic), "kob-6.000-3.png");
    EXPECT_EQ(test_files::read_file("kob-6.000.png"), "mine");
    // The fills 1 and 2 differ, so unequal pictures show that the second screenshot didn't
    // overwrite the first.
    EXPECT_TRUE(read_png("kob-6.000-2.png") != read_png("kob-6.000-3.png"));
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

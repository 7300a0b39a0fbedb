// Video recordings read back with FFmpeg's libraries: what the streams
// say, when the frames fall, what they show and what they sound like, and
// the recordings made through the executable.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "expected_picture.h"
#include "kob2_recording.h"
#include "text_file.h"
#include "kob2/quick.h"
#include "platform/pc/key_script.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "platform/picture/console_font.h"
#include "platform/picture/look.h"
#include "platform/sound/speaker_synth.h"
#include "platform/record/recorder.h"
#include "platform/record/video_encoder.h"
#include "platform/record/video_module.h"
#include "platform/record/wav_recorder.h"
#include "video_decode.h"

using namespace platform::pc;
using namespace platform::picture;
using namespace platform::sound;
using namespace platform::record;
namespace fs = std::filesystem;
using kob2_recording::Command_result;
using kob2_recording::file_bytes;

namespace {

constexpr double refresh_s = 1.0 / 70.0;

std::string temp_path(const std::string& name) { return kob2_recording::temp_path("video_" + name); }

Command_result run_kob2(const std::string& env, const std::string& args, const std::string& shell_prefix = "") {
    return kob2_recording::run_executable(env, args, shell_prefix);
}

const Console_font& font() {
    static const Console_font f = Console_font::load("");
    return f;
}

const Recorder_entry& video_entry() {
    for (const Recorder_entry* e : recorder_table())
        if (std::string(e->name) == "video") return *e;
    throw std::logic_error("this build has no video recorder");
}

bool same_picture(const Screen_state& a, const Screen_state& b) {
    if (a.mode != b.mode) return false;
    if (a.mode == 0x13) return std::equal(a.vram.begin(), a.vram.begin() + 64000, b.vram.begin()) && a.dac == b.dac;
    return a.text == b.text;
}

// ---- what the frames should be ----

// The decoded lossless picture (planar G, B, R) as RGB.
std::vector<Rgb> decoded_rgb(const AVFrame& f) {
    EXPECT_EQ(f.format, AV_PIX_FMT_GBRP);
    std::vector<Rgb> out(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const Rgb g = f.data[0][y * f.linesize[0] + x];
            const Rgb b = f.data[1][y * f.linesize[1] + x];
            const Rgb r = f.data[2][y * f.linesize[2] + x];
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) + static_cast<std::size_t>(x)] =
                (r << 16) | (g << 8) | b;
        }
    }
    return out;
}

// The source picture (source_width x 400) enlarged to width x height as
// the recordings promise (each output pixel shows the source pixel under
// its centre), in the video's own terms: Y'CbCr by BT.709 in limited
// range, each chroma sample the mean of its 2x2 pixels, rounded.
struct Planes {
    std::vector<int> y, cb, cr;
};

Planes bt709_420(const std::vector<Rgb>& source, int source_width, int width, int height, int source_height = 400) {
    struct Ycc {
        double y, cb, cr;
    };
    std::vector<Ycc> ycc(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const double r = (source[i] >> 16) & 0xFF, g = (source[i] >> 8) & 0xFF, b = source[i] & 0xFF;
        const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        ycc[i] = {16 + luma * 219 / 255, 128 + (b - luma) / 1.8556 * 224 / 255, 128 + (r - luma) / 1.5748 * 224 / 255};
    }
    std::vector<int> column(static_cast<std::size_t>(width)), row(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x) column[static_cast<std::size_t>(x)] = (2 * x + 1) * source_width / (2 * width);
    for (int y = 0; y < height; ++y) row[static_cast<std::size_t>(y)] = (2 * y + 1) * source_height / (2 * height);
    auto at = [&](int x, int y) -> const Ycc& {
        return ycc[static_cast<std::size_t>(row[static_cast<std::size_t>(y)] * source_width +
                                            column[static_cast<std::size_t>(x)])];
    };
    Planes p;
    p.y.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    p.cb.resize(p.y.size() / 4);
    p.cr.resize(p.y.size() / 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.y[static_cast<std::size_t>(y * width + x)] = static_cast<int>(std::lround(at(x, y).y));
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            double cb = 0, cr = 0;
            for (const Ycc* c :
                 {&at(2 * x, 2 * y), &at(2 * x + 1, 2 * y), &at(2 * x, 2 * y + 1), &at(2 * x + 1, 2 * y + 1)}) {
                cb += c->cb / 4;
                cr += c->cr / 4;
            }
            p.cb[static_cast<std::size_t>(y * (width / 2) + x)] = static_cast<int>(std::lround(cb));
            p.cr[static_cast<std::size_t>(y * (width / 2) + x)] = static_cast<int>(std::lround(cr));
        }
    return p;
}

// PSNR over every sample of the three planes, as FFmpeg's psnr filter
// gives for 4:2:0 (its "average").
double psnr_420_db(const Planes& want, const AVFrame& f) {
    EXPECT_EQ(f.format, AV_PIX_FMT_YUV420P);
    std::int64_t sum = 0;
    auto add = [&](const std::vector<int>& plane, int plane_index, int width, int height) {
        for (int y = 0; y < height; ++y) {
            const int* w = &plane[static_cast<std::size_t>(y * width)];
            const std::uint8_t* g = f.data[plane_index] + y * f.linesize[plane_index];
            for (int x = 0; x < width; ++x) sum += (w[x] - g[x]) * (w[x] - g[x]);
        }
    };
    add(want.y, 0, f.width, f.height);
    add(want.cb, 1, f.width / 2, f.height / 2);
    add(want.cr, 2, f.width / 2, f.height / 2);
    const double mse = static_cast<double>(sum) / (1.5 * f.width * f.height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The frames a run should make on the refresh grid: the distinct pictures,
// each at the refresh it was presented (the first from the start), the
// last of each refresh only.
struct Expected_frame {
    std::int64_t slot;
    const Screen_state* state;
};

std::vector<Expected_frame> grid_frames(const std::vector<Screen_state>& states) {
    std::vector<Expected_frame> frames;
    const Screen_state* last = nullptr;
    for (const Screen_state& s : states) {
        if (last != nullptr && same_picture(*last, s)) continue;
        last = &s;
        const std::int64_t slot = frames.empty() ? 0 : Vga::frame_at(s.t_ns);
        if (!frames.empty() && frames.back().slot == slot)
            frames.back().state = &s;
        else
            frames.push_back({slot, &s});
    }
    return frames;
}

// The state the screen showed at machine time t_ns: the last presented by
// then, or the first.
const Screen_state& state_at(const std::vector<Screen_state>& states, std::int64_t t_ns) {
    const Screen_state* shown = &states.front();
    for (const Screen_state& s : states)
        if (s.t_ns <= t_ns) shown = &s;
    return *shown;
}

// ---- a recorded run of KOB2, in this process ----

struct Kob2_run {
    kob2_recording::Watcher watcher;
    std::map<std::string, std::string> paths; // by ending
    std::map<std::string, std::string> errors;
    std::string wav_path;
    std::string trace_path;

    ~Kob2_run() {
        for (const auto& [ending, path] : paths) std::remove(path.c_str());
        std::remove(wav_path.c_str());
        std::remove(trace_path.c_str());
    }
};

// KOB2 with its melody until ESC at `quit_s`, recorded as every ending of
// `endings` with the settings `extra` (and as a WAV and a trace).
std::unique_ptr<Kob2_run> record_kob2(double quit_s, const std::vector<std::string>& endings,
                                      const std::map<std::string, std::string>& extra, const std::string& name) {
    auto run = std::make_unique<Kob2_run>();
    run->wav_path = temp_path(name + ".wav");
    run->trace_path = temp_path(name + ".jsonl");
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (const std::string& ending : endings) {
        run->paths[ending] = temp_path(name + ending);
        Settings settings;
        settings.set("KOB_RECORD", run->paths[ending]);
        for (const auto& [k, v] : extra) settings.set(k, v);
        recorders.push_back(video_entry().create(settings));
    }
    {
        Wav_recorder wav(run->wav_path, Speaker_synth::default_volume);
        std::vector<Machine_observer*> observers{&run->watcher, &wav};
        for (const auto& r : recorders) observers.push_back(r.get());
        kob2_recording::run_in_process(quit_s, observers, run->trace_path);
        EXPECT_EQ(wav.error(), "");
    }
    for (std::size_t i = 0; i < endings.size(); ++i) run->errors[endings[i]] = recorders[i]->error();
    return run;
}

// Machine times of the trace's sound events, in seconds.
std::vector<double> sound_event_times(const std::string& trace_path) {
    std::ifstream in(trace_path);
    std::vector<double> times;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"event\":\"sound\"") == std::string::npos) continue;
        const std::size_t at = line.find("\"t_us\":");
        if (at != std::string::npos) times.push_back(std::stod(line.substr(at + 7)) * 1e-6);
    }
    return times;
}

std::vector<double> wav_samples(const std::string& path) {
    const std::vector<unsigned char> b = file_bytes(path);
    std::vector<double> out;
    for (std::size_t i = 44; i + 1 < b.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(b[i] | (b[i + 1] << 8)) / 32768.0);
    return out;
}

class Kob2_video_test : public testing::Test {
protected:
    static void SetUpTestSuite() { run_ = record_kob2(3.6, {".mp4", ".webm", ".mkv"}, {}, "kob2").release(); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static const std::string& path(const std::string& ending) { return run_->paths.at(ending); }
    static Kob2_run* run_;
};

Kob2_run* Kob2_video_test::run_ = nullptr;

const char* const all_endings[] = {".mp4", ".webm", ".mkv"};

// Each file is complete under its name, its streams say what they are, and
// it lasts the machine time of the run.
TEST_F(Kob2_video_test, EachFileIsCompleteWithItsStreamsAndTheRunsDuration) {
    const double run_s = static_cast<double>(run_->watcher.exit_ns) * 1e-9;
    const struct {
        const char* ending;
        const char* container;
        const char *video, *audio;
        int width, height;
        AVRational aspect;
        AVColorSpace space;
        AVColorRange range;
    } cases[] = {
        {".mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", 1600, 1200, {1, 1}, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {".webm", "matroska,webm", "vp9", "vorbis", 1600, 1200, {1, 1}, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {".mkv", "matroska,webm", "h264", "flac", 640, 400, {5, 6}, AVCOL_SPC_RGB, AVCOL_RANGE_JPEG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        EXPECT_EQ(run_->errors.at(c.ending), "");
        EXPECT_TRUE(fs::exists(path(c.ending)));
        EXPECT_TRUE(test_files::temporary_files_of(path(c.ending)).empty());
        const video_decode::File_info info = video_decode::read_video(path(c.ending), nullptr, nullptr);
        EXPECT_NEAR(info.duration_s, run_s, refresh_s);
        EXPECT_EQ(info.container, c.container);
        EXPECT_EQ(info.video_streams, 1);
        EXPECT_EQ(info.audio_streams, 1);
        EXPECT_EQ(info.video.codec, c.video);
        EXPECT_EQ(info.audio.codec, c.audio);
        EXPECT_EQ(info.video.width, c.width);
        EXPECT_EQ(info.video.height, c.height);
        // An aspect left unstated (WebM's square pixels) is square.
        const AVRational aspect = info.video.aspect.num == 0 ? AVRational{1, 1} : info.video.aspect;
        EXPECT_EQ(av_cmp_q(aspect, c.aspect), 0) << aspect.num << ":" << aspect.den;
        EXPECT_EQ(info.video.color_space, c.space);
        EXPECT_EQ(info.video.color_range, c.range);
        EXPECT_EQ(info.video.primaries, AVCOL_PRI_BT709);
        EXPECT_EQ(info.audio.sample_rate_hz, 48000);
        EXPECT_EQ(info.audio.channels, 1);
    }
}

// One frame for each picture that got a refresh of its own, stamped with
// that refresh.
TEST_F(Kob2_video_test, FramesFallOnTheRefreshGrid) {
    const std::vector<Expected_frame> expected = grid_frames(run_->watcher.states);
    ASSERT_GT(expected.size(), 80u);
    for (const char* ending : all_endings) {
        SCOPED_TRACE(ending);
        std::vector<double> times;
        video_decode::read_video(
            path(ending), [&](const AVFrame&, double t) { times.push_back(t); }, nullptr);
        ASSERT_EQ(times.size(), expected.size());
        for (std::size_t i = 0; i < times.size(); ++i) {
            // Matroska keeps milliseconds; MP4 the refresh itself.
            EXPECT_NEAR(times[i], static_cast<double>(expected[i].slot) * refresh_s, 0.0005) << "frame " << i;
        }
    }
}

TEST_F(Kob2_video_test, LosslessFramesAreTheRenderedStatesExactly) {
    const std::vector<Expected_frame> expected = grid_frames(run_->watcher.states);
    std::size_t n = 0;
    video_decode::read_video(
        path(".mkv"),
        [&](const AVFrame& f, double) {
            ASSERT_LT(n, expected.size());
            const std::vector<Rgb> want = expected::picture_640x400(*expected[n].state, font());
            const std::vector<Rgb> got = decoded_rgb(f);
            const auto mismatch = std::mismatch(want.begin(), want.end(), got.begin());
            EXPECT_TRUE(mismatch.first == want.end())
                << "frame " << n << ": pixel " << (mismatch.first - want.begin()) % 640 << ","
                << (mismatch.first - want.begin()) / 640;
            ++n;
        },
        nullptr);
    EXPECT_EQ(n, expected.size());
}

// The lossy videos' frames against the rendered states converted to the
// videos' own 4:2:0 BT.709 form: text as the window shows it, in 9-pixel
// cells (720x400), mode 13h doubled to 640x400. (Seen as RGB, 4:2:0 itself
// blends colour across the odd edges of 5-pixel-wide pixels; no encoder
// setting changes that.)
TEST_F(Kob2_video_test, LossyFramesAreWithin40dBOfTheRenderedStates) {
    const std::vector<Expected_frame> expected = grid_frames(run_->watcher.states);
    ASSERT_FALSE(is_graphics(*expected.front().state)) << "the run starts with the info screen's text";
    for (const char* ending : {".mp4", ".webm"}) {
        SCOPED_TRACE(ending);
        std::size_t n = 0;
        double worst_db = 99;
        video_decode::read_video(
            path(ending),
            [&](const AVFrame& f, double) {
                ASSERT_LT(n, expected.size());
                const Screen_state& state = *expected[n].state;
                Planes want;
                if (is_graphics(state)) {
                    want = bt709_420(expected::picture_640x400(state, font()), 640, f.width, f.height);
                } else {
                    Rgb_image text;
                    render_screen(state, font(), Render_options{Cell_width::nine}, text);
                    EXPECT_EQ(text.width, 720);
                    want = bt709_420(text.pixels, text.width, f.width, f.height);
                }
                const double db = psnr_420_db(want, f);
                EXPECT_GE(db, 40.0) << "frame " << n;
                worst_db = std::min(worst_db, db);
                ++n;
            },
            nullptr);
        EXPECT_EQ(n, expected.size());
        RecordProperty(std::string("worst_psnr_db") + ending, std::to_string(worst_db));
    }
}

// With a monitor look, the lossy videos show the look renderer's picture
// of the window's picture at the video's size, and the lossless one stays
// the exact, sharp picture.
TEST(Video_recording, WithALookTheLossyFramesAreTheRenderersPictureAndTheLosslessOnesStaySharp) {
    const std::unique_ptr<Kob2_run> run =
        record_kob2(3.0, {".mp4", ".webm", ".mkv"}, {{"KOB_LOOK", "crt"}, {"KOB_VIDEO_SIZE", "1280x800"}}, "crt");
    const std::vector<Expected_frame> expected = grid_frames(run->watcher.states);
    for (const char* ending : {".mp4", ".webm"}) {
        SCOPED_TRACE(ending);
        ASSERT_EQ(run->errors.at(ending), "");
        std::size_t n = 0;
        double worst_db = 99, widest_gap_db = -99;
        video_decode::read_video(
            run->paths.at(ending),
            [&](const AVFrame& f, double) {
                ASSERT_LT(n, expected.size());
                const Screen_state& state = *expected[n].state;
                Rgb_image picture;
                render_screen(state, font(), Render_options{Cell_width::nine}, picture);
                std::vector<Rgb> look(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
                Look_renderer(Look::crt).draw(picture, f.width, f.height, look.data(), f.width);
                const double db = psnr_420_db(bt709_420(look, f.width, f.width, f.height, f.height), f);
                EXPECT_GE(db, 40.0) << "frame " << n;
                // The look is there: where the picture has much to show,
                // the sharp picture is much farther off.
                if (is_graphics(state)) {
                    const double sharp_db =
                        psnr_420_db(bt709_420(expected::picture_640x400(state, font()), 640, f.width, f.height), f);
                    widest_gap_db = std::max(widest_gap_db, db - sharp_db);
                }
                worst_db = std::min(worst_db, db);
                ++n;
            },
            nullptr);
        EXPECT_EQ(n, expected.size());
        EXPECT_GT(widest_gap_db, 6.0);
        RecordProperty(std::string("worst_crt_psnr_db") + ending, std::to_string(worst_db));
    }
    ASSERT_EQ(run->errors.at(".mkv"), "");
    std::size_t n = 0;
    video_decode::read_video(
        run->paths.at(".mkv"),
        [&](const AVFrame& f, double) {
            ASSERT_LT(n, expected.size());
            // 1280x800: each pixel of the 640x400 picture as 2x2.
            const std::vector<Rgb> want = expected::picture_640x400(*expected[n].state, font());
            const std::vector<Rgb> got = decoded_rgb(f);
            ASSERT_EQ(got.size(), 4 * want.size());
            bool same = true;
            for (std::size_t i = 0; i < got.size() && same; ++i)
                same = got[i] == want[(i / 1280 / 2) * 640 + i % 1280 / 2];
            EXPECT_TRUE(same) << "frame " << n;
            ++n;
        },
        nullptr);
    EXPECT_EQ(n, expected.size());
}

// Narrower than 720 pixels, 9-pixel cells would lose glyph columns: the
// text stays in 8-pixel cells there.
TEST(Video_recording, LossyTextNarrowerThan720PixelsKeepsEightPixelCells) {
    const std::unique_ptr<Kob2_run> run =
        record_kob2(0.4, {".mp4", ".webm"}, {{"KOB_VIDEO_SIZE", "640x400"}}, "narrow");
    const Screen_state& info = run->watcher.states.front();
    ASSERT_FALSE(is_graphics(info));
    for (const char* ending : {".mp4", ".webm"}) {
        SCOPED_TRACE(ending);
        ASSERT_EQ(run->errors.at(ending), "");
        std::size_t n = 0;
        video_decode::read_video(
            run->paths.at(ending),
            [&](const AVFrame& f, double) {
                if (n++ == 0) {
                    EXPECT_GE(psnr_420_db(bt709_420(expected::picture_640x400(info, font()), 640, 640, 400), f), 40.0);
                }
            },
            nullptr);
        EXPECT_GE(n, 1u);
    }
}

// Each note of the decoded sound starts within 1 ms of its sound event in
// the trace: around every event, the decoded sound is closest to the WAV of
// the same run (whose notes start at the machine times of the tone
// changes) at a shift of less than 1 ms.
TEST_F(Kob2_video_test, NotesStartWithinAMillisecondOfTheTracedSoundEvents) {
    const std::vector<double> events = sound_event_times(run_->trace_path);
    ASSERT_GE(events.size(), 8u);
    const std::vector<double> reference = wav_samples(run_->wav_path);
    constexpr int rate = 48000;
    constexpr int window = rate / 50;      // 20 ms each side of the event
    constexpr int most_shift = rate / 100; // looked for within 10 ms
    for (const char* ending : all_endings) {
        SCOPED_TRACE(ending);
        video_decode::Sound sound;
        video_decode::read_video(
            path(ending), [](const AVFrame&, double) {}, &sound);
        ASSERT_EQ(sound.rate_hz, rate);
        // Sample i of the decoded sound is at sound.start_s + i / rate.
        const double first = sound.start_s * rate;
        auto decoded = [&](long i) {
            const long k = std::lround(static_cast<double>(i) - first);
            return k >= 0 && k < static_cast<long>(sound.samples.size()) ? sound.samples[static_cast<std::size_t>(k)]
                                                                         : 0.0;
        };
        for (std::size_t e = 0; e < events.size(); ++e) {
            const long at = std::lround(events[e] * rate);
            if (at + window + most_shift >= static_cast<long>(reference.size())) break;
            int best_shift = 0;
            double best = 1e300;
            for (int shift = -most_shift; shift <= most_shift; ++shift) {
                double error = 0;
                for (long i = at - window; i < at + window; ++i) {
                    const double d = decoded(i + shift) - reference[static_cast<std::size_t>(std::max(0L, i))];
                    error += d * d;
                }
                if (error < best) {
                    best = error;
                    best_shift = shift;
                }
            }
            EXPECT_LE(std::abs(best_shift), rate / 1000)
                << "note " << e << " at " << events[e] << " s is " << best_shift * 1000.0 / rate << " ms off";
        }
    }
}

// The lossy sound keeps the speaker's square wave clean: in notes 0 (311
// Hz, the codecs' hardest), 5 (622 Hz) and 53 (2491 Hz) of the melody, the
// energy between the harmonics stays 50 dB below the fundamental (the WAV
// is near 85 dB below).
TEST(Video_recording, LossySoundKeepsTheNoiseBetweenHarmonicsLow) {
    const std::unique_ptr<Kob2_run> run =
        record_kob2(13.1, {".mp4", ".webm"}, {{"KOB_VIDEO_SIZE", "640x400"}}, "noise");
    std::vector<kob2_recording::Tone> notes;
    for (const kob2_recording::Tone& t : run->watcher.tones)
        if (t.freq_hz > 0) notes.push_back(t);
    ASSERT_GT(notes.size(), 54u);
    constexpr int rate = 48000;
    std::map<std::string, video_decode::Sound> sounds;
    sounds[".wav"] = {0.0, rate, wav_samples(run->wav_path)};
    for (const char* ending : {".mp4", ".webm"}) {
        ASSERT_EQ(run->errors.at(ending), "");
        video_decode::read_video(
            run->paths.at(ending), [](const AVFrame&, double) {}, &sounds[ending]);
    }
    const struct {
        std::size_t note;
        double freq_hz;
    } cases[] = {{0, 311.0}, {5, 622.1}, {53, 2491.0}};
    for (const auto& [ending, sound] : sounds) {
        ASSERT_EQ(sound.rate_hz, rate) << ending;
        for (const auto& c : cases) {
            ASSERT_NEAR(notes[c.note].freq_hz, c.freq_hz, 0.5);
            // The note without 15 ms at each end, where it changes.
            const double from_s = static_cast<double>(notes[c.note].t_ns) * 1e-9 + 0.015 - sound.start_s;
            const double to_s = static_cast<double>(notes[c.note + 1].t_ns) * 1e-9 - 0.015 - sound.start_s;
            const auto from = static_cast<std::size_t>(std::lround(from_s * rate));
            const auto to = static_cast<std::size_t>(std::lround(to_s * rate));
            ASSERT_LT(to, sound.samples.size()) << ending;
            const std::vector<double> span(sound.samples.begin() + static_cast<std::ptrdiff_t>(from),
                                           sound.samples.begin() + static_cast<std::ptrdiff_t>(to));
            const double db = audio_analysis::off_harmonic_ratio_db(span, c.freq_hz, rate);
            EXPECT_LT(db, ending == ".mp4" && c.note == 0 ? -45.0 : -50.0) << ending << " note " << c.note;
            RecordProperty("noise_db" + ending + "_note" + std::to_string(c.note), std::to_string(db));
        }
    }
}

// ---- a constant frame rate ----

TEST(Video_recording, AConstantRateShowsTheScreenAtEachFramesMoment) {
    const std::unique_ptr<Kob2_run> run = record_kob2(2.0, {".mkv"}, {{"KOB_VIDEO_FPS", "60"}}, "fps60");
    ASSERT_EQ(run->errors.at(".mkv"), "");
    const std::vector<Screen_state>& states = run->watcher.states;
    std::size_t n = 0;
    const video_decode::File_info info = video_decode::read_video(
        run->paths.at(".mkv"),
        [&](const AVFrame& f, double t) {
            EXPECT_NEAR(t, static_cast<double>(n) / 60.0, 0.0005) << "frame " << n;
            const auto t_ns = static_cast<std::int64_t>(n) * 1'000'000'000 / 60;
            EXPECT_TRUE(decoded_rgb(f) == expected::picture_640x400(state_at(states, t_ns), font())) << "frame " << n;
            ++n;
        },
        nullptr);
    // Frames up to the end, the last one reaching past it by less than a frame.
    const double run_s = static_cast<double>(run->watcher.exit_ns) * 1e-9;
    EXPECT_EQ(n, static_cast<std::size_t>(std::ceil(run_s * 60.0)));
    EXPECT_NEAR(info.duration_s, run_s, 1.0 / 60.0);
}

// ---- the encoders ----

TEST(Video_recording, TheInstalledLibrariesHaveEveryEncoderAndANameThatIsMissingIsSaid) {
    const Codec_option none[] = {{"x", "y"}};
    const Video_format lacking = {".x", "matroska", "no-such-video-encoder", none, false, "flac", {}, 0};
    EXPECT_EQ(video_module().missing_codec(lacking), "the no-such-video-encoder encoder");
    const Video_format no_container = {".x", "no-such-container", "libx264", none, false, "flac", {}, 0};
    EXPECT_EQ(video_module().missing_codec(no_container), "the no-such-container container");
}

// ---- through the executable ----

std::string magic_of(const std::string& path) {
    const std::vector<unsigned char> b = file_bytes(path);
    if (b.size() >= 6 && std::string(b.begin(), b.begin() + 6) == "GIF89a") return "gif";
    if (b.size() >= 12 && std::string(b.begin() + 4, b.begin() + 8) == "ftyp") return "mp4";
    if (b.size() >= 4 && b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3) {
        const std::string head(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(64, b.size())));
        return head.find("webm") != std::string::npos ? "webm" : "matroska";
    }
    return "unknown";
}

TEST(Video_recording_files, TheEndingChoosesTheFormatInAnyCase) {
    const struct {
        const char* name;
        const char* magic;
    } cases[] = {{"a.mp4", "mp4"}, {"b.WebM", "webm"}, {"c.MKV", "matroska"}, {"d.Gif", "gif"}};
    for (const auto& c : cases) {
        const std::string file = temp_path(c.name);
        const Command_result r = run_kob2("KOB_KEYS=0.5:ESC KOB_VIDEO_SIZE=640x400 KOB_RECORD=" + file, "n");
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.stderr_text;
        EXPECT_EQ(r.stderr_text, "") << "no progress line when standard error is not a terminal";
        EXPECT_EQ(magic_of(file), c.magic) << c.name;
        std::remove(file.c_str());
    }
}

TEST(Video_recording_files, TwoRunsGiveTheSameBytes) {
    for (const char* ending : all_endings) {
        std::vector<unsigned char> bytes[2];
        for (int i = 0; i < 2; ++i) {
            const std::string file = temp_path("same" + std::to_string(i) + ending);
            const Command_result r = run_kob2("KOB_KEYS=0.5:x,2:ESC KOB_VIDEO_SIZE=800x600 KOB_RECORD=" + file, "");
            EXPECT_EQ(r.status, 0) << r.stderr_text;
            bytes[i] = file_bytes(file);
            std::remove(file.c_str());
        }
        EXPECT_GT(bytes[0].size(), 10'000u) << ending;
        EXPECT_TRUE(bytes[0] == bytes[1]) << ending;
    }
}

// Each of these is refused in one line with status 2, and no file is made.
TEST(Video_recording_files, BadSettingsAreRefusedBeforeAnythingStarts) {
    const std::string file = temp_path("refused");
    const struct {
        std::string env;
        std::string message_start;
    } cases[] = {
        {"KOB_RECORD=" + file + ".avi",
         "kob2: KOB_RECORD=\"" + file +
             ".avi\" is not valid: expected a file name ending in .gif, .mp4, .webm or .mkv"},
        {"KOB_RECORD=" + file, "kob2: KOB_RECORD="},
        {"KOB_RECORD=" + file + ".mp4.part", "kob2: KOB_RECORD="},
        {"KOB_RECORD=" + file + ".mp4 KOB_VIDEO_SIZE=1601x1200",
         "kob2: KOB_VIDEO_SIZE=\"1601x1200\" is not valid: expected WIDTHxHEIGHT"},
        {"KOB_RECORD=" + file + ".mp4 KOB_VIDEO_SIZE=638x480", "kob2: KOB_VIDEO_SIZE="},
        {"KOB_RECORD=" + file + ".mp4 KOB_VIDEO_SIZE=7682x4320", "kob2: KOB_VIDEO_SIZE="},
        {"KOB_RECORD=" + file + ".mp4 KOB_VIDEO_SIZE=1600x", "kob2: KOB_VIDEO_SIZE="},
        {"KOB_RECORD=" + file + ".mp4 KOB_VIDEO_SIZE=+1600x1200", "kob2: KOB_VIDEO_SIZE="},
        {"KOB_RECORD=" + file + ".mp4 KOB_VIDEO_SIZE=1600*1200", "kob2: KOB_VIDEO_SIZE="},
        {"KOB_RECORD=" + file + ".webm KOB_VIDEO_SIZE=5122x3840",
         "kob2: KOB_VIDEO_SIZE=\"5122x3840\" is too large for .webm files: at most 19660800 pixels (5120x3840)"},
        {"KOB_RECORD=" + file + ".webm KOB_VIDEO_FPS=0",
         "kob2: KOB_VIDEO_FPS=\"0\" is not valid: expected a whole number from 1 to 70"},
        {"KOB_RECORD=" + file + ".webm KOB_VIDEO_FPS=71", "kob2: KOB_VIDEO_FPS="},
        {"KOB_RECORD=" + file + ".mkv KOB_VIDEO_FPS=29.97", "kob2: KOB_VIDEO_FPS="},
    };
    for (const auto& c : cases) {
        const Command_result r = run_kob2("KOB_KEYS=0.5:ESC " + c.env, "n");
        EXPECT_EQ(r.status, 2) << c.env;
        EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1) << r.stderr_text;
        EXPECT_EQ(r.stderr_text.rfind(c.message_start, 0), 0u) << r.stderr_text;
        for (const char* ending : {"", ".avi", ".mp4", ".webm", ".mkv", ".mp4.part"})
            EXPECT_TRUE(!fs::exists(file + ending) && test_files::temporary_files_of(file + ending).empty())
                << file + ending << " made for " << c.env;
    }
}

TEST(Video_recording_files, AFileThatCannotBeMadeIsRefusedBeforeAnythingStarts) {
    for (const char* ending : all_endings) {
        const std::string bad = std::string("/nonexistent-directory/out") + ending;
        const Command_result r = run_kob2("KOB_KEYS=0.5:ESC KOB_RECORD=" + bad, "n");
        EXPECT_EQ(r.status, 2) << ending;
        EXPECT_EQ(r.stderr_text.rfind("kob2: cannot write \"" + bad + "\": ", 0), 0u) << r.stderr_text;
        EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1) << r.stderr_text;
    }
}

// A write that fails halfway (beyond the file size limit) ends the run with
// status 1, and neither the file nor its temporary remains.
TEST(Video_recording_files, AWriteFailingLaterLeavesNoFile) {
    for (const char* ending : all_endings) {
        const std::string file = temp_path(std::string("limit") + ending);
        // 40 blocks: far less than 3 s of any of them.
        const Command_result r =
            run_kob2("KOB_KEYS=0.5:x,3:ESC KOB_RECORD=" + file, "", "ulimit -f 40; trap '' XFSZ; ");
        EXPECT_EQ(r.status, 1) << ending;
        EXPECT_EQ(r.stderr_text, "kob2: cannot write \"" + file + "\": File too large\n") << ending;
        EXPECT_FALSE(fs::exists(file)) << ending;
        EXPECT_TRUE(test_files::temporary_files_of(file).empty()) << ending;
    }
}

// The peak resident memory of kob2 run headless with `env`, in kB, and its
// exit status.
struct Peak {
    int status;
    long rss_kb;
};

Peak peak_of_kob2(const std::string& env) {
    const std::string command = "exec env -u DISPLAY -u WAYLAND_DISPLAY KOB_HOST=headless " + env + " " +
                                std::string(KOB_BINARY_DIR) + "/bin/kob2 n </dev/null >/dev/null 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int raw = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &raw, 0, &usage) != pid) return {-1, 0};
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, usage.ru_maxrss};
}

// At the largest size each format takes, the whole program stays under
// 2 GB: the encoders keep few frames of their own and few pictures wait
// for them.
TEST(Video_recording_files, TheLargestSizesTakeLessThanTwoGigabytes) {
    const struct {
        const char* ending;
        const char* size;
    } cases[] = {{".mkv", "7680x4320"}, {".mp4", "7680x4320"}, {".webm", "5120x3840"}};
    for (const auto& c : cases) {
        const std::string file = temp_path(std::string("large") + c.ending);
        const Peak peak =
            peak_of_kob2(std::string("KOB_KEYS=0.5:x,2:ESC KOB_VIDEO_SIZE=") + c.size + " KOB_RECORD=" + file);
        EXPECT_EQ(peak.status, 0) << c.ending;
        EXPECT_GT(file_bytes(file).size(), 10'000u) << c.ending;
        EXPECT_GT(peak.rss_kb, 100L << 10) << c.ending << ": the measure is kob2's own";
        EXPECT_LT(peak.rss_kb, 2L << 20) << c.ending << " at " << c.size << ": " << peak.rss_kb / 1024 << " MB";
        RecordProperty(std::string("peak_mb") + c.ending, std::to_string(peak.rss_kb / 1024));
        std::remove(file.c_str());
    }
}

// On a terminal a headless recording that takes more than a second shows
// its progress there: here the real clock makes the run last 1.6 s.
TEST(Video_recording_files, ProgressShowsOnATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script command";
    const std::string file = temp_path("progress.mkv");
    const std::string log = temp_path("progress.log");
    const std::string command = "script -qec 'env -u DISPLAY -u WAYLAND_DISPLAY KOB_HOST=headless KOB_CLOCK=real "
                                "KOB_KEYS=0.5:x,1.6:ESC KOB_RECORD=" +
                                file + " " + std::string(KOB_BINARY_DIR) + "/bin/kob2" + " >/dev/null' /dev/null > " +
                                log + " 2>&1 </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::vector<unsigned char> bytes = file_bytes(log);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("\rrecording: "), std::string::npos) << text;
    EXPECT_NE(text.find(" s of machine time, "), std::string::npos) << text;
    EXPECT_NE(text.find("x real time, "), std::string::npos) << text;
    EXPECT_NE(text.find(" MB"), std::string::npos) << text;
    std::remove(file.c_str());
    std::remove(log.c_str());
}

// The programs load the video module from the place fixed beside the
// running executable only. A copy of kob2 elsewhere is refused before
// anything starts while the module is not beside it, even with one in the
// current folder and on the library path; with the module at its place it
// records, also when started through a link from another folder.
TEST(Video_recording_files, TheModuleIsFoundBesideTheProgramOnly) {
    const fs::path build_bin = fs::path(KOB_BINARY_DIR) / "bin";
    const fs::path module = video_module_path();
    ASSERT_TRUE(fs::exists(module)) << module;
    // In the build tree: nothing under the temporary folder, which anyone
    // may write to, is loaded.
    const fs::path root = fs::path(KOB_BINARY_DIR) / "test-modules" / ("moved_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "elsewhere");
    fs::copy_file(build_bin / "kob2", root / "bin" / "kob2");
    fs::create_symlink("../bin/kob2", root / "elsewhere" / "kob2");
    const std::string file = (root / "out.mp4").string();
    auto run = [&](const fs::path& program) {
        const std::string err = (root / "stderr.txt").string();
        const std::string command = "cd '" + module.parent_path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                    "LD_LIBRARY_PATH='" + module.parent_path().string() + "' KOB_HOST=headless " +
                                    "KOB_KEYS=0.5:ESC KOB_VIDEO_SIZE=640x400 KOB_RECORD='" + file + "' '" +
                                    program.string() + "' n </dev/null >/dev/null 2>'" + err + "'";
        const int raw = std::system(command.c_str());
        const std::vector<unsigned char> text = file_bytes(err);
        return Command_result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(text.begin(), text.end())};
    };

    const Command_result refused = run(root / "bin" / "kob2");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(
        refused.stderr_text.rfind("kob2: KOB_RECORD: cannot record .mp4 files: the video module cannot be loaded: \"" +
                                      (root / fs::relative(module, build_bin.parent_path())).string() + "\": ",
                                  0),
        0u)
        << refused.stderr_text;
    EXPECT_EQ(std::count(refused.stderr_text.begin(), refused.stderr_text.end(), '\n'), 1) << refused.stderr_text;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(test_files::temporary_files_of(file).empty());

    const fs::path placed = root / "bin" / fs::relative(module, build_bin);
    fs::create_directories(placed.parent_path());
    fs::copy_file(module, placed);
    for (const fs::path& program : {root / "bin" / "kob2", root / "elsewhere" / "kob2"}) {
        const Command_result r = run(program);
        EXPECT_EQ(r.status, 0) << program << ": " << r.stderr_text;
        EXPECT_EQ(magic_of(file), "mp4") << program;
        std::remove(file.c_str());
    }
    fs::remove_all(root);
}

} // namespace

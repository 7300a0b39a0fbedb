// The WAV recording: a run of KOB2 recorded in this process and read back
// as sound, and the files the executable writes (or refuses to leave
// behind) when KOB_WAV asks for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "content/sound.h"
#include "kob2_recording.h"
#include "text_file.h"
#include "platform/pc/pit.h"
#include "platform/sound/speaker_synth.h"
#include "platform/record/wav_recorder.h"

using namespace platform::pc;
using namespace platform::sound;
using namespace platform::record;
using namespace kob2_recording;
namespace fs = std::filesystem;

namespace {

// ---- WAV reading ----

struct Wav {
    int format = 0, channels = 0, rate_hz = 0, bits = 0;
    std::uint32_t riff_size = 0;
    std::uint32_t data_size = 0;
    std::vector<double> samples; // -1..1
};

std::uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

Wav read_wav(const std::string& path) {
    const std::vector<unsigned char> b = file_bytes(path);
    Wav w;
    if (b.size() < 44) {
        ADD_FAILURE() << path << " is too short for a WAV file";
        return w;
    }
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    w.riff_size = le(b, 4, 4);
    w.format = static_cast<int>(le(b, 20, 2));
    w.channels = static_cast<int>(le(b, 22, 2));
    w.rate_hz = static_cast<int>(le(b, 24, 4));
    w.bits = static_cast<int>(le(b, 34, 2));
    w.data_size = le(b, 40, 4);
    for (std::size_t i = 44; i + 1 < b.size(); i += 2)
        w.samples.push_back(static_cast<std::int16_t>(le(b, i, 2)) / 32768.0);
    EXPECT_EQ(b.size(), 44 + static_cast<std::size_t>(w.data_size));
    return w;
}

// ---- a recorded run of KOB2, in this process ----

struct Kob2_wav {
    Watcher watcher;
    std::string wav_path;
    std::string wav_error = "unset";
};

class Kob2_wav_recording_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        run_ = new Kob2_wav;
        run_->wav_path = temp_path("kob2.wav");
        Wav_recorder wav(run_->wav_path, Speaker_synth::default_volume);
        run_in_process(4.5, {&run_->watcher, &wav});
        run_->wav_error = wav.error();
    }
    static void TearDownTestSuite() {
        std::remove(run_->wav_path.c_str());
        delete run_;
        run_ = nullptr;
    }
    static Kob2_wav* run_;
};

Kob2_wav* Kob2_wav_recording_test::run_ = nullptr;

TEST_F(Kob2_wav_recording_test, TheFileIsCompleteUnderItsName) {
    EXPECT_EQ(run_->wav_error, "");
    EXPECT_TRUE(fs::exists(run_->wav_path));
    EXPECT_TRUE(test_files::temporary_files_of(run_->wav_path).empty());
}

TEST_F(Kob2_wav_recording_test, WavIsSixteenBitMonoAt48kHzForTheWholeRun) {
    const Wav w = read_wav(run_->wav_path);
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.rate_hz, 48000);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.riff_size, w.data_size + 36);
    EXPECT_EQ(static_cast<std::int64_t>(w.samples.size()), Speaker_synth::sample_at(run_->watcher.exit_ns));
}

// Notes read back from the sound: onsets 210 ms apart (seven 30 ms
// frames), at the machine times of the tone changes, with the melody's
// frequencies as the 8254 divides them.
TEST_F(Kob2_wav_recording_test, WavHoldsTheMelodyInMachineTime) {
    const Wav w = read_wav(run_->wav_path);
    const std::vector<Tone>& tones = run_->watcher.tones;
    ASSERT_GE(tones.size(), 8u);
    const double rate = 48000.0;

    // Silence until the first note.
    const std::int64_t first = Speaker_synth::sample_at(tones[0].t_ns);
    ASSERT_LT(first + 48000, static_cast<std::int64_t>(w.samples.size()));
    EXPECT_EQ(audio_analysis::peak({w.samples.begin(), w.samples.begin() + first}), 0.0);
    std::int64_t onset = first;
    while (std::abs(w.samples[static_cast<std::size_t>(onset)]) < 0.01) ++onset;
    EXPECT_NEAR(static_cast<double>(onset - first), 0.0, 48.0) << "the first note starts within 1 ms of its tone";

    // Each later onset: where the period of the wave changes.
    const std::vector<double> x(w.samples.begin() + first, w.samples.end());
    const std::vector<double> crossings = audio_analysis::upward_crossings(x);
    std::vector<double> onsets_s = {static_cast<double>(first) / rate};
    for (std::size_t i = 2; i < crossings.size() && onsets_s.size() < 8; ++i) {
        const double before = crossings[i - 1] - crossings[i - 2];
        const double now = crossings[i] - crossings[i - 1];
        if (std::abs(now - before) > 0.03 * before) {
            onsets_s.push_back((static_cast<double>(first) + crossings[i - 1]) / rate);
            i += 2; // past the changed period
        }
    }
    ASSERT_EQ(onsets_s.size(), 8u);
    for (std::size_t k = 1; k < onsets_s.size(); ++k) {
        EXPECT_NEAR(onsets_s[k] - onsets_s[k - 1], 0.210, 0.004) << "note " << k;
        EXPECT_NEAR(onsets_s[k], static_cast<double>(tones[k].t_ns) * 1e-9, 0.004) << "note " << k;
    }

    for (std::size_t k = 0; k < 7; ++k) {
        const double expected_hz =
            static_cast<double>(Pit8254::input_hz) / std::floor(static_cast<double>(Pit8254::input_hz) / soundlist[k]);
        const std::int64_t from = Speaker_synth::sample_at(tones[k].t_ns) + 480;
        const std::int64_t to = Speaker_synth::sample_at(tones[k + 1].t_ns) - 48;
        const std::vector<double> note(w.samples.begin() + from, w.samples.begin() + to);
        EXPECT_NEAR(audio_analysis::dominant_frequency(note, rate), expected_hz, expected_hz * 0.003) << "note " << k;
    }
}

// ---- files and errors through the executable ----

TEST(Wav_files, TwoRunsGiveTheSameBytes) {
    std::vector<unsigned char> wavs[2];
    for (int i = 0; i < 2; ++i) {
        const std::string wav = temp_path("same" + std::to_string(i) + ".wav");
        const Command_result r = run_executable("KOB_KEYS=0.5:x,3.5:ESC KOB_WAV=" + wav, "");
        EXPECT_EQ(r.status, 0) << r.stderr_text;
        wavs[i] = file_bytes(wav);
        std::remove(wav.c_str());
    }
    EXPECT_GT(wavs[0].size(), 44u + 2 * 48000 * 3);
    EXPECT_TRUE(wavs[0] == wavs[1]);
}

// A run shown from a later start records from there: the file is the
// unbroken run's sound from the start time on, the same notes (a note
// sounding at the start starts there, in a phase of its own).
TEST(Wav_files, ARunShownFromLaterRecordsFromItsStart) {
    const std::string whole_path = temp_path("whole.wav"), late_path = temp_path("late.wav");
    const Command_result whole = run_executable("KOB_KEYS=0.5:x,6:ESC KOB_WAV=" + whole_path, "");
    const Command_result late = run_executable("KOB_KEYS=0.5:x,6:ESC KOB_START_AT=4 KOB_WAV=" + late_path, "");
    ASSERT_EQ(whole.status, 0) << whole.stderr_text;
    ASSERT_EQ(late.status, 0) << late.stderr_text;
    const Wav w = read_wav(whole_path), l = read_wav(late_path);
    std::remove(whole_path.c_str());
    std::remove(late_path.c_str());
    const std::int64_t start = Speaker_synth::sample_at(4'000'000'000);
    ASSERT_GT(static_cast<std::int64_t>(w.samples.size()), start + 48000);
    // The start is the first access from 4 s on: within a sample of it.
    EXPECT_NEAR(static_cast<double>(l.samples.size()), static_cast<double>(w.samples.size() - start), 1.0);
    constexpr std::size_t window = 4800; // 100 ms
    for (std::size_t from = 0; from + window <= l.samples.size(); from += window) {
        const std::vector<double> heard(l.samples.begin() + static_cast<std::ptrdiff_t>(from),
                                        l.samples.begin() + static_cast<std::ptrdiff_t>(from + window));
        const auto at = w.samples.begin() + start + static_cast<std::ptrdiff_t>(from);
        const std::vector<double> unbroken(at, at + static_cast<std::ptrdiff_t>(window));
        EXPECT_NEAR(static_cast<double>(audio_analysis::upward_crossings(heard).size()),
                    static_cast<double>(audio_analysis::upward_crossings(unbroken).size()), 1.0)
            << "at " << from << " samples from the start";
        EXPECT_NEAR(audio_analysis::peak(heard), audio_analysis::peak(unbroken), 0.05);
    }
}

TEST(Wav_files, AFileThatCannotBeWrittenStopsTheRunWithOneLine) {
    const std::string bad = "/nonexistent-directory/out.wav";
    const Command_result r = run_executable("KOB_KEYS=0.5:ESC KOB_WAV=" + bad, "n");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.rfind("kob2: cannot write \"" + bad + "\": ", 0), 0u) << r.stderr_text;
}

// A write that fails halfway (here: beyond the file size limit) ends the
// run with an error, and neither the file nor its temporary remains.
TEST(Wav_files, AWriteFailingLaterStillLeavesNoFile) {
    const std::string wav = temp_path("limit.wav");
    // 40 blocks: far less than 3 s of the recording.
    const Command_result r = run_executable("KOB_KEYS=0.5:x,3:ESC KOB_WAV=" + wav, "", "ulimit -f 40; trap '' XFSZ; ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "kob2: cannot write \"" + wav + "\": File too large\n");
    EXPECT_FALSE(fs::exists(wav)) << "left behind";
    EXPECT_TRUE(test_files::temporary_files_of(wav).empty()) << "a temporary file is left";
}

} // namespace

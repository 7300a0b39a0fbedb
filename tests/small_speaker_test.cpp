#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/pc/pit.h"
#include "platform/sound/speaker_synth.h"
#include "audio_analysis.h"

using namespace platform::pc;
using namespace platform::sound;

namespace {

constexpr double rate = Speaker_synth::sample_rate_hz;
constexpr std::int64_t ms = 1'000'000;

double pc_tone_hz(int requested_hz) {
    const auto divisor = Pit8254::input_hz / requested_hz;
    return static_cast<double>(Pit8254::input_hz) / static_cast<double>(divisor);
}

std::vector<double> render(Speaker_synth& synth, std::size_t count) {
    std::vector<std::int16_t> raw(count);
    synth.render(raw.data(), count);
    return std::vector<double>(raw.begin(), raw.end());
}

// The design: Butterworth magnitudes of a third-order high-pass at 120 Hz
// and a second-order low-pass at 4.8 kHz.
double design_db(double f) {
    const double high = 1 / std::sqrt(1 + std::pow(120.0 / f, 6));
    const double low = 1 / std::sqrt(1 + std::pow(f / 4800.0, 4));
    return 20 * std::log10(high * low);
}

// Amplitude of the component at freq_hz (a Hann-windowed correlation over
// the block).
double amplitude_at(const std::vector<double>& x, std::size_t from, std::size_t count, double freq_hz) {
    double re = 0, im = 0, weight = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count));
        const double angle = 2 * std::numbers::pi * freq_hz * static_cast<double>(from + i) / rate;
        re += w * x[from + i] * std::cos(angle);
        im += w * x[from + i] * std::sin(angle);
        weight += w;
    }
    return 2 * std::hypot(re, im) / weight;
}

double rms(const std::vector<double>& x) {
    double sum = 0;
    for (const double v : x) sum += v * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

const int melody_notes[] = {262, 311,  392,  494,  523,  587,  588,  622,  698,  699,  784, 880,
                            988, 1046, 1176, 1244, 1396, 1568, 1760, 1976, 2092, 2352, 2488};

} // namespace

// A tone swept through five frequencies, each held 400 ms: the fundamental
// through the small speaker, against the ideal one's, follows the design
// within 1 dB (relative to 500 Hz, where the gain keeps the level).
TEST(Small_speaker, ASweptTonesResponseIsTheDesignWithinOneDb) {
    const double sweep_hz[] = {60.0, 120.0, 500.0, 1500.0, 4800.0};
    constexpr std::size_t held = 19200;
    Speaker_synth ideal, small(Speaker_synth::default_volume, Speaker::small);
    for (std::size_t i = 0; i < std::size(sweep_hz); ++i) {
        ideal.set_tone(static_cast<std::int64_t>(i) * 400 * ms, sweep_hz[i]);
        small.set_tone(static_cast<std::int64_t>(i) * 400 * ms, sweep_hz[i]);
    }
    const std::vector<double> through_ideal = render(ideal, held * std::size(sweep_hz));
    const std::vector<double> through_small = render(small, held * std::size(sweep_hz));
    std::vector<double> response_db;
    for (std::size_t i = 0; i < std::size(sweep_hz); ++i) {
        // The last 250 ms of each step, past the filter's settling.
        const std::size_t from = i * held + held - 12000;
        response_db.push_back(20 * std::log10(amplitude_at(through_small, from, 12000, sweep_hz[i]) /
                                              amplitude_at(through_ideal, from, 12000, sweep_hz[i])));
    }
    for (std::size_t i = 0; i < std::size(sweep_hz); ++i)
        EXPECT_NEAR(response_db[i] - response_db[2], design_db(sweep_hz[i]) - design_db(500.0), 1.0)
            << sweep_hz[i] << " Hz";
}

TEST(Small_speaker, TheIdealSpeakerIsTheWaveItself) {
    Speaker_synth plain, ideal(Speaker_synth::default_volume, Speaker::ideal);
    plain.set_tone(0, 440.0);
    ideal.set_tone(0, 440.0);
    plain.set_tone(50 * ms, 0.0);
    ideal.set_tone(50 * ms, 0.0);
    EXPECT_EQ(render(plain, 4800), render(ideal, 4800));
}

// The melody is about as loud through either speaker: within 1.5 dB at
// every note, and within 0.5 dB at the level note.
TEST(Small_speaker, TheMelodyIsAsLoudAsWithTheIdealSpeaker) {
    for (const int note : melody_notes) {
        const double f = pc_tone_hz(note);
        Speaker_synth ideal, small(Speaker_synth::default_volume, Speaker::small);
        ideal.set_tone(0, f);
        small.set_tone(0, f);
        render(ideal, 9600);
        render(small, 9600);
        const double difference_db = 20 * std::log10(rms(render(small, 9600)) / rms(render(ideal, 9600)));
        EXPECT_NEAR(difference_db, 0.0, note == 494 || note == 523 ? 0.5 : 1.5) << note << " Hz";
    }
}

TEST(Small_speaker, EveryMelodyNoteStaysBandLimited) {
    for (const int note : melody_notes) {
        const double f = pc_tone_hz(note);
        Speaker_synth small(Speaker_synth::default_volume, Speaker::small);
        small.set_tone(0, f);
        render(small, 9600);
        EXPECT_LT(audio_analysis::off_harmonic_ratio_db(render(small, 16384), f, rate), -70.0) << note << " Hz";
    }
}

// The notes of a phrase are found at their times and pitches: in windows
// of 20 ms, the first whose strongest component is the note comes within
// 25 ms of the note's start.
TEST(Small_speaker, AMelodysNotesAreFoundAtTheirTimesAndPitches) {
    const int phrase[] = {523, 392, 784, 262, 1046, 622, 2488, 311};
    constexpr std::int64_t note_ms = 150;
    Speaker_synth small(Speaker_synth::default_volume, Speaker::small);
    for (std::size_t i = 0; i < std::size(phrase); ++i)
        small.set_tone(static_cast<std::int64_t>(i) * note_ms * ms, pc_tone_hz(phrase[i]));
    const std::vector<double> x = render(small, static_cast<std::size_t>(rate * 0.15 * std::size(phrase)));
    constexpr std::size_t window = 960, step = 240;
    for (std::size_t i = 0; i < std::size(phrase); ++i) {
        const double f = pc_tone_hz(phrase[i]);
        const std::size_t start = i * 7200;
        double found_at = -1;
        for (std::size_t at = start > 2400 ? start - 2400 : 0; at + window <= std::min(x.size(), start + 7200);
             at += step) {
            const std::vector<double> part(x.begin() + static_cast<std::ptrdiff_t>(at),
                                           x.begin() + static_cast<std::ptrdiff_t>(at + window));
            if (std::abs(audio_analysis::dominant_frequency(part, rate) - f) < 0.02 * f) {
                found_at = static_cast<double>(at);
                break;
            }
        }
        ASSERT_GE(found_at, 0) << "note " << phrase[i] << " not found";
        EXPECT_NEAR(found_at, static_cast<double>(start), 0.025 * rate) << phrase[i] << " Hz";
    }
}

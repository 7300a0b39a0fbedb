#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/pc/pit.h"
#include "platform/sound/speaker_synth.h"
#include "audio_analysis.h"

using namespace platform::pc;
using namespace platform::sound;
using audio_analysis::peak;
using audio_analysis::upward_crossings;

namespace {

constexpr double rate = Speaker_synth::sample_rate_hz;
constexpr std::int64_t ms = 1'000'000;

// The tone the PC produces for a requested frequency (8254 divisor).
double pc_tone_hz(int requested_hz) {
    const auto divisor = Pit8254::input_hz / requested_hz;
    return static_cast<double>(Pit8254::input_hz) / static_cast<double>(divisor);
}

std::vector<double> render(Speaker_synth& synth, std::size_t count) {
    std::vector<std::int16_t> raw(count);
    synth.render(raw.data(), count);
    return std::vector<double>(raw.begin(), raw.end());
}

std::vector<double> steady_tone(double freq_hz, std::size_t count, int volume = 50) {
    Speaker_synth synth(volume);
    synth.set_tone(0, freq_hz);
    render(synth, 4800); // past the fade-in
    return render(synth, count);
}

double dbfs(double v) { return 20.0 * std::log10(v / 32768.0); }

double alias_ratio_db(const std::vector<double>& x, double freq_hz) {
    return audio_analysis::off_harmonic_ratio_db(x, freq_hz, rate);
}

// Every distinct note of KOB2's melody, as the 8254 produces it.
const int melody_notes[] = {262, 311,  392,  494,  523,  587,  588,  622,  698,  699,  784, 880,
                            988, 1046, 1176, 1244, 1396, 1568, 1760, 1976, 2092, 2352, 2488};

} // namespace

TEST(Speaker_synth, ProducesTheRequestedFrequency) {
    for (int note : {262, 1046, 2488}) {
        const double f = pc_tone_hz(note);
        const auto up = upward_crossings(steady_tone(f, 24000));
        ASSERT_GT(up.size(), 10u) << note;
        const double period = (up.back() - up.front()) / static_cast<double>(up.size() - 1);
        EXPECT_NEAR(rate / period, f, f * 1e-4) << note;
    }
}

TEST(Speaker_synth, PeakIsAboutMinus12DbfsAtVolume50AndScalesWithVolume) {
    for (int note : {262, 784, 2488}) {
        const double f = pc_tone_hz(note);
        EXPECT_NEAR(dbfs(peak(steady_tone(f, 9600))), -12.0, 0.5) << note;
        EXPECT_NEAR(dbfs(peak(steady_tone(f, 9600, 100))) - dbfs(peak(steady_tone(f, 9600))), 6.02, 0.1) << note;
        EXPECT_EQ(peak(steady_tone(f, 9600, 0)), 0.0) << note;
    }
}

TEST(Speaker_synth, EveryMelodyNoteStaysBandLimited) {
    // Nothing folds back above -70 dB: the highest note has the most
    // harmonics near the Nyquist frequency, the lowest the most of all.
    for (int note : melody_notes) {
        const double f = pc_tone_hz(note);
        EXPECT_LT(alias_ratio_db(steady_tone(f, 16384), f), -70.0) << note << " Hz";
    }
}

TEST(Speaker_synth, LowTonesStayBandLimitedToo) {
    // A low tone has hundreds of harmonics; its wave must still fold back
    // nothing audible.
    for (int hz : {40, 100, 150}) {
        const double f = pc_tone_hz(hz);
        EXPECT_LT(alias_ratio_db(steady_tone(f, 32768), f), -70.0) << hz << " Hz";
    }
}

TEST(Speaker_synth, TheBandLimitMeasureCatchesANaiveSquareWave) {
    // A square wave switched at sample instants folds its harmonics back;
    // the measure above must see that on the highest note.
    const double f = pc_tone_hz(2488);
    std::vector<double> naive(8192);
    for (std::size_t i = 0; i < naive.size(); ++i)
        naive[i] = std::fmod(static_cast<double>(i) * f / rate, 1.0) < 0.5 ? 8000.0 : -8000.0;
    EXPECT_GT(alias_ratio_db(naive, f), -40.0);
}

TEST(Speaker_synth, StartsAndStopsAtTheToneChangeWithAShortFade) {
    Speaker_synth synth;
    const double f = pc_tone_hz(523);
    synth.set_tone(100 * ms, f);
    synth.set_tone(300 * ms, 0.0);
    const auto x = render(synth, 24000); // 500 ms
    const auto on = static_cast<std::size_t>(Speaker_synth::sample_at(100 * ms));
    const auto off = static_cast<std::size_t>(Speaker_synth::sample_at(300 * ms));
    const double full =
        peak(std::vector<double>(x.begin() + static_cast<long>(on) + 480, x.begin() + static_cast<long>(off)));
    for (std::size_t i = 0; i < on; ++i) ASSERT_EQ(x[i], 0.0) << i;
    // sounding within 1 ms of the change, at full level within 2 ms
    EXPECT_GT(peak(std::vector<double>(x.begin() + static_cast<long>(on), x.begin() + static_cast<long>(on) + 48)),
              0.0);
    const std::vector<double> after_ramp(x.begin() + static_cast<long>(on) + 96,
                                         x.begin() + static_cast<long>(on) + 96 + 96);
    EXPECT_NEAR(peak(after_ramp), full, full * 0.02);
    // silent from 2 ms after the stop, still sounding just before it
    for (std::size_t i = off + 96; i < x.size(); ++i) ASSERT_EQ(x[i], 0.0) << i;
    EXPECT_GT(peak(std::vector<double>(x.begin() + static_cast<long>(off) - 96, x.begin() + static_cast<long>(off))),
              full * 0.5);
}

TEST(Speaker_synth, FadesMakeNoStepLargerThanTheWaveOwnEdges) {
    const double f = pc_tone_hz(262);
    double edge = 0.0;
    const auto steady = steady_tone(f, 4800);
    for (std::size_t i = 1; i < steady.size(); ++i) edge = std::max(edge, std::abs(steady[i] - steady[i - 1]));

    // Start and stop at several phases of the wave.
    for (std::int64_t stop_ns : {200 * ms, 200 * ms + 400'000, 200 * ms + 1'100'000}) {
        Speaker_synth synth;
        synth.set_tone(50 * ms, f);
        synth.set_tone(stop_ns, 0.0);
        const auto x = render(synth, 14400);
        const auto on = static_cast<std::size_t>(Speaker_synth::sample_at(50 * ms));
        const auto off = static_cast<std::size_t>(Speaker_synth::sample_at(stop_ns));
        for (std::size_t i : {on, off}) {
            double fade_step = 0.0;
            for (std::size_t j = i; j < i + Speaker_synth::ramp_samples + 1; ++j)
                fade_step = std::max(fade_step, std::abs(x[j] - x[j - 1]));
            EXPECT_LE(fade_step, edge * 1.001) << "at sample " << i;
        }
        // The fade begins from silence: the first sample is small.
        EXPECT_LT(std::abs(x[on]), 0.01 * 32768.0);
    }
}

TEST(Speaker_synth, PhaseRunsOnAcrossAFrequencyChange) {
    const double f1 = pc_tone_hz(523);
    const double f2 = pc_tone_hz(784);
    const std::int64_t change_ns = 100 * ms + 123'456;
    Speaker_synth synth;
    synth.set_tone(0, f1);
    synth.set_tone(change_ns, f2);
    const auto x = render(synth, 9600);
    const auto change = static_cast<double>(Speaker_synth::sample_at(change_ns));
    // Phase 0 (an upward crossing) is where the wave started; it goes on
    // at f1 up to the change and at f2 from there.
    const double cycles_at_change = std::fmod(change * f1 / rate, 1.0);
    const double first_after = change + (1.0 - cycles_at_change) * rate / f2;
    const auto up = upward_crossings(x);
    const auto it = std::find_if(up.begin(), up.end(), [&](double t) { return t > change + 1.0; });
    ASSERT_NE(it, up.end());
    EXPECT_NEAR(*it, first_after, 0.05);
    EXPECT_NEAR(*(it + 1) - *it, rate / f2, 0.05);
}

TEST(Speaker_synth, HoldKeepsSoundingWithoutMachineTimePassing) {
    const double f = pc_tone_hz(880);
    Speaker_synth synth;
    synth.set_tone(0, f);
    synth.set_tone(50 * ms, 0.0);
    render(synth, 960); // 20 ms
    const std::int64_t before = synth.position();
    std::vector<std::int16_t> held(9600);
    synth.hold(held.data(), held.size()); // 200 ms of machine standing still
    EXPECT_EQ(synth.position(), before);
    EXPECT_NEAR(dbfs(peak(std::vector<double>(held.begin(), held.end()))), -12.0, 1.5);
    // The stop at 50 ms comes when machine time gets there.
    const auto rest = render(synth, 2400);
    EXPECT_GT(peak(std::vector<double>(rest.begin(), rest.begin() + 960)), 0.0);
    EXPECT_EQ(peak(std::vector<double>(rest.begin() + 1440 + 96, rest.end())), 0.0);
}

TEST(Speaker_synth, SkipAppliesTheChangesOnTheWayAndFadesIn) {
    const double f = pc_tone_hz(440);
    Speaker_synth synth;
    synth.set_tone(10 * ms, f);
    synth.set_tone(20 * ms, 0.0);
    synth.set_tone(30 * ms, f);
    synth.skip_to(Speaker_synth::sample_at(500 * ms));
    EXPECT_EQ(synth.position(), 24000);
    const auto x = render(synth, 960);
    EXPECT_LT(std::abs(x[0]), 0.01 * 32768.0);
    EXPECT_NEAR(dbfs(peak(std::vector<double>(x.begin() + 200, x.end()))), -12.0, 1.5);
}

TEST(Speaker_synth, SampleTimesRoundUpToTheNextSample) {
    EXPECT_EQ(Speaker_synth::sample_at(0), 0);
    EXPECT_EQ(Speaker_synth::sample_at(1), 1);
    EXPECT_EQ(Speaker_synth::sample_at(20'833), 1);
    EXPECT_EQ(Speaker_synth::sample_at(20'834), 2);
    EXPECT_EQ(Speaker_synth::sample_at(1'000'000'000), 48000);
    EXPECT_EQ(Speaker_synth::time_of_sample(48000), 1'000'000'000);
}

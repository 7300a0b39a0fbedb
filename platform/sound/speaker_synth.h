// The PC speaker as audio: a band-limited square wave at the tone the
// speaker produces, driven by tone changes stamped with machine time and
// rendered as consecutive 16-bit mono samples at 48 kHz, sample n standing
// for machine time n / 48000 s. The same object serves a live audio device
// and an exact recording.
//
// One cycle of the band-limited wave (the sum of its odd harmonics) is
// computed once per frequency into a table that each sample reads with
// linear interpolation, so a sample costs the same at every pitch.
//
// The speaker heard is ideal (the wave as it is) or a small speaker in a PC
// case: a third-order Butterworth high-pass at small_speaker_high_pass_hz
// and a second-order Butterworth low-pass at small_speaker_low_pass_hz,
// filtering the samples (a linear filter adds no frequencies, so the sound
// stays as band-limited as the wave), with a gain that keeps a mid-range
// note as loud as with the ideal speaker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace platform::sound {

enum class Speaker { ideal, small };

// One second-order section of a filter: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double step(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void reset() { x1 = x2 = y1 = y2 = 0; }
};

constexpr double small_speaker_high_pass_hz = 120.0;
constexpr double small_speaker_low_pass_hz = 4800.0;
// The note whose loudness the small speaker's gain keeps.
constexpr double small_speaker_level_hz = 500.0;

// The small speaker's filter at 48 kHz, and its gain.
class Small_speaker_filter {
public:
    Small_speaker_filter();
    double step(double x) { return gain_ * low_.step(high2_.step(high1_.step(x))); }
    void reset();
    double gain() const { return gain_; }
    // |H(f)| of the filter without the gain, from its coefficients.
    double magnitude(double freq_hz) const;

private:
    Biquad high1_; // first order: b2 = a2 = 0
    Biquad high2_;
    Biquad low_;
    double gain_ = 1;
};

class Speaker_synth {
public:
    static constexpr int sample_rate_hz = 48000;
    // Harmonics up to pass_hz sound at full strength, those between it and
    // stop_hz fade out, none above stop_hz: far below the Nyquist frequency,
    // so nothing folds back.
    static constexpr double pass_hz = 15'000.0;
    static constexpr double stop_hz = 20'000.0;
    // Length of the fade in and out when the tone starts and stops.
    static constexpr int ramp_samples = 72; // 1.5 ms
    static constexpr int default_volume = 50;
    static constexpr int max_volume = 100;

    // volume 0..100; 50 gives a square wave of about -12 dBFS.
    explicit Speaker_synth(int volume = default_volume, Speaker speaker = Speaker::ideal);

    // The speaker's tone changes at machine time t_ns to freq_hz (0: off).
    // Calls come in time order; a change stamped before position() takes
    // effect at the next sample rendered.
    void set_tone(std::int64_t t_ns, double freq_hz);

    // Renders the next `count` samples and advances position().
    void render(std::int16_t* out, std::size_t count);
    // Renders `count` samples of the sound as it is now, without letting
    // machine time pass (the machine is paused or late).
    void hold(std::int16_t* out, std::size_t count);
    // Moves position() forward to `sample` without rendering, applying the
    // tone changes on the way; a tone still on fades in again.
    void skip_to(std::int64_t sample);

    // Index of the next sample to render.
    std::int64_t position() const { return position_; }
    // First sample at or after machine time t_ns.
    static std::int64_t sample_at(std::int64_t t_ns);
    // Machine time of sample n.
    static std::int64_t time_of_sample(std::int64_t n);

    // Amplitude of the square wave's flat top, as a fraction of full scale.
    double amplitude() const { return amplitude_; }
    // Frequency sounding now (also while it fades out), 0 when silent.
    double sounding_hz() const { return envelope_ > 0 || target_on_ ? freq_hz_ : 0.0; }

private:
    struct Change {
        std::int64_t sample;
        double freq_hz;
    };

    void apply(double freq_hz);
    void set_frequency(double freq_hz);
    void apply_due_changes();
    std::int16_t next_sample();

    double amplitude_;
    bool small_;
    Small_speaker_filter filter_;
    std::deque<Change> changes_;
    std::int64_t position_ = 0;

    // One cycle of the wave at one frequency, table_size() points and a
    // copy of the first at the end; values before the volume and the fade.
    struct Wave_table {
        double freq_hz;
        std::vector<float> points;
        std::size_t size() const { return points.size() - 1; }
    };
    static Wave_table make_table(double freq_hz);
    const Wave_table& table_for(double freq_hz);

    // oscillator
    double freq_hz_ = 0.0;
    double phase_ = 0.0;      // of the fundamental, cycles in [0, 1)
    double phase_step_ = 0.0; // per sample
    const Wave_table* table_ = nullptr;
    // The tables made so far, the most recently used first; a melody
    // comes back to its few notes again and again.
    std::deque<Wave_table> tables_;

    // envelope: 0 silent .. ramp_samples full
    bool target_on_ = false;
    int envelope_ = 0;
};

} // namespace platform::sound

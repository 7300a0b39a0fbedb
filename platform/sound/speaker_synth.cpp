#include "platform/sound/speaker_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace platform::sound {

namespace {

// The band-limited wave rings about 17% above its flat top next to each
// edge; the flat top sits that much below -12 dBFS so that the peaks are
// at -12 dBFS.
constexpr double level_at_default_volume = 0.251188643 / 1.175;

// Raised-cosine fade: gain at each envelope step.
const std::array<double, Speaker_synth::ramp_samples + 1>& ramp_gains() {
    static const auto table = [] {
        std::array<double, Speaker_synth::ramp_samples + 1> t{};
        for (int i = 0; i <= Speaker_synth::ramp_samples; ++i)
            t[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(std::numbers::pi * i / Speaker_synth::ramp_samples);
        return t;
    }();
    return table;
}

// Strength of a harmonic at `hz`: 1 in the pass band, a raised-cosine fade
// to 0 at the stop frequency. The fade keeps a frequency change from
// switching a strong harmonic on or off abruptly.
double band_weight(double hz) {
    if (hz <= Speaker_synth::pass_hz) return 1.0;
    if (hz >= Speaker_synth::stop_hz) return 0.0;
    const double x = (hz - Speaker_synth::pass_hz) / (Speaker_synth::stop_hz - Speaker_synth::pass_hz);
    return 0.5 + 0.5 * std::cos(std::numbers::pi * x);
}

constexpr double rate_hz = Speaker_synth::sample_rate_hz;

// Butterworth sections by the bilinear transform, prewarped at the corner.
Biquad first_order_high_pass(double corner_hz) {
    const double k = std::tan(std::numbers::pi * corner_hz / rate_hz);
    Biquad f;
    f.b0 = 1 / (1 + k);
    f.b1 = -f.b0;
    f.a1 = (k - 1) / (k + 1);
    return f;
}

Biquad second_order(double corner_hz, double q, bool high) {
    const double w0 = 2 * std::numbers::pi * corner_hz / rate_hz;
    const double alpha = std::sin(w0) / (2 * q);
    const double c = std::cos(w0);
    const double a0 = 1 + alpha;
    Biquad f;
    f.b0 = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
    f.b1 = (high ? -(1 + c) : 1 - c) / a0;
    f.b2 = f.b0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

double section_magnitude(const Biquad& f, double freq_hz) {
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * freq_hz / rate_hz);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2));
}

} // namespace

Small_speaker_filter::Small_speaker_filter()
    : high1_(first_order_high_pass(small_speaker_high_pass_hz)),
      high2_(second_order(small_speaker_high_pass_hz, 1.0, true)),
      low_(second_order(small_speaker_low_pass_hz, std::numbers::sqrt2 / 2, false)) {
    // The square wave's power at the level note (its band-limited odd
    // harmonics, each (4 / (pi k))^2 / 2) as the ideal and the small
    // speaker play it.
    double ideal = 0, small = 0;
    for (int k = 1; k * small_speaker_level_hz < Speaker_synth::stop_hz; k += 2) {
        const double h = 4 / (std::numbers::pi * k);
        const double m = magnitude(k * small_speaker_level_hz);
        ideal += h * h;
        small += h * h * m * m;
    }
    gain_ = std::sqrt(ideal / small);
}

double Small_speaker_filter::magnitude(double freq_hz) const {
    return section_magnitude(high1_, freq_hz) * section_magnitude(high2_, freq_hz) * section_magnitude(low_, freq_hz);
}

void Small_speaker_filter::reset() {
    high1_.reset();
    high2_.reset();
    low_.reset();
}

Speaker_synth::Speaker_synth(int volume, Speaker speaker)
    : amplitude_(level_at_default_volume * std::clamp(volume, 0, max_volume) / default_volume),
      small_(speaker == Speaker::small) {}

std::int64_t Speaker_synth::sample_at(std::int64_t t_ns) {
    // ceil(t_ns * 48000 / 1e9) = ceil(t_ns * 6 / 125000)
    const std::int64_t scaled = t_ns * 6;
    if (scaled <= 0) return -((-scaled) / 125'000);
    return (scaled + 124'999) / 125'000;
}

std::int64_t Speaker_synth::time_of_sample(std::int64_t n) { return n * 125'000 / 6; }

void Speaker_synth::set_tone(std::int64_t t_ns, double freq_hz) {
    if (!(freq_hz > 0.0)) freq_hz = 0.0;
    std::int64_t sample = sample_at(t_ns);
    if (!changes_.empty()) sample = std::max(sample, changes_.back().sample);
    changes_.push_back({sample, freq_hz});
}

namespace {

// How many tables are kept; KOB2's melody has 23 distinct notes.
constexpr std::size_t kept_tables = 32;
// Table points per harmonic of the highest order, at least: linear
// interpolation then folds back less than -80 dB of the wave. A power of
// two, so that a table's index wraps with a mask.
constexpr std::size_t points_per_top_harmonic = 64;
constexpr std::size_t min_table_points = 2048;

} // namespace

Speaker_synth::Wave_table Speaker_synth::make_table(double freq_hz) {
    // odd harmonic k: its weight / k
    std::vector<double> weights;
    for (int k = 1; k * freq_hz < stop_hz; k += 2) weights.push_back(band_weight(k * freq_hz) / k);
    const std::size_t top = 2 * weights.size() + 1;
    std::size_t n = min_table_points;
    while (n < top * points_per_top_harmonic) n *= 2;
    std::vector<double> sines(n);
    for (std::size_t j = 0; j < n; ++j)
        sines[j] = std::sin(2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n));
    Wave_table table{freq_hz, std::vector<float>(n + 1)};
    for (std::size_t j = 0; j < n; ++j) {
        double sum = 0.0;
        std::size_t angle = j; // (k * j) mod n for k = 1, 3, 5, ...
        for (const double w : weights) {
            sum += w * sines[angle];
            angle = (angle + 2 * j) & (n - 1);
        }
        table.points[j] = static_cast<float>((4.0 / std::numbers::pi) * sum);
    }
    table.points[n] = table.points[0];
    return table;
}

const Speaker_synth::Wave_table& Speaker_synth::table_for(double freq_hz) {
    for (auto it = tables_.begin(); it != tables_.end(); ++it) {
        if (it->freq_hz != freq_hz) continue;
        if (it != tables_.begin()) {
            Wave_table found = std::move(*it);
            tables_.erase(it);
            tables_.push_front(std::move(found));
        }
        return tables_.front();
    }
    if (tables_.size() == kept_tables) tables_.pop_back();
    tables_.push_front(make_table(freq_hz));
    return tables_.front();
}

void Speaker_synth::set_frequency(double freq_hz) {
    if (freq_hz == freq_hz_) return;
    freq_hz_ = freq_hz;
    phase_step_ = freq_hz / sample_rate_hz;
    table_ = &table_for(freq_hz);
}

void Speaker_synth::apply(double freq_hz) {
    if (freq_hz > 0.0) {
        if (!target_on_ && envelope_ == 0) phase_ = 0.0; // a fresh start
        set_frequency(freq_hz);
        target_on_ = true;
    } else {
        target_on_ = false; // the last frequency sounds on while it fades
    }
}

void Speaker_synth::apply_due_changes() {
    while (!changes_.empty() && changes_.front().sample <= position_) {
        apply(changes_.front().freq_hz);
        changes_.pop_front();
    }
}

std::int16_t Speaker_synth::next_sample() {
    if (envelope_ == 0 && !target_on_) {
        if (!small_) return 0;
        // The small speaker's filter rings on after the tone.
        const double scaled = std::clamp(filter_.step(0.0) * 32767.0, -32768.0, 32767.0);
        return static_cast<std::int16_t>(std::lround(scaled));
    }
    const std::vector<float>& points = table_->points;
    const double at = phase_ * static_cast<double>(table_->size());
    const auto i = static_cast<std::size_t>(at);
    const double wave = points[i] + (at - static_cast<double>(i)) * (points[i + 1] - points[i]);
    const double gain = ramp_gains()[static_cast<std::size_t>(envelope_)];
    double value = amplitude_ * gain * wave;
    if (small_) value = filter_.step(value);

    phase_ += phase_step_;
    if (phase_ >= 1.0) phase_ -= 1.0;
    if (target_on_ && envelope_ < ramp_samples) ++envelope_;
    if (!target_on_ && envelope_ > 0) --envelope_;

    const double scaled = std::clamp(value * 32767.0, -32768.0, 32767.0);
    return static_cast<std::int16_t>(std::lround(scaled));
}

void Speaker_synth::render(std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        apply_due_changes();
        out[i] = next_sample();
        ++position_;
    }
}

void Speaker_synth::hold(std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = next_sample();
}

void Speaker_synth::skip_to(std::int64_t sample) {
    if (sample <= position_) return;
    while (!changes_.empty() && changes_.front().sample <= sample) {
        apply(changes_.front().freq_hz);
        changes_.pop_front();
    }
    position_ = sample;
    envelope_ = 0;
    phase_ = 0.0;
    filter_.reset();
}

} // namespace platform::sound

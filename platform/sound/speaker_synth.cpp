#include "platform/sound/speaker_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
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

} // namespace

Speaker_synth::Speaker_synth(int volume)
    : amplitude_(level_at_default_volume * std::clamp(volume, 0, max_volume) / default_volume) {}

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
    if (envelope_ == 0 && !target_on_) return 0;
    const std::vector<float>& points = table_->points;
    const double at = phase_ * static_cast<double>(table_->size());
    const auto i = static_cast<std::size_t>(at);
    const double wave = points[i] + (at - static_cast<double>(i)) * (points[i + 1] - points[i]);
    const double gain = ramp_gains()[static_cast<std::size_t>(envelope_)];
    const double value = amplitude_ * gain * wave;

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
}

} // namespace platform::sound

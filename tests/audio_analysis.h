// Measurements on rendered or captured speaker sound, shared by the tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace audio_analysis {

// Power spectrum |X_k|^2 (k < n/2) of a Blackman-Harris-windowed block;
// the block is cut to a power of two.
inline std::vector<double> power_spectrum(const std::vector<double>& x) {
    std::size_t n = 1;
    while (n * 2 <= x.size()) n *= 2;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = x[i] * w;
    }
    for (std::size_t i = 1, j = 0; i < n; ++i) { // bit reversal
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> wl = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (std::size_t j = 0; j < len / 2; ++j) {
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    std::vector<double> p(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) p[k] = std::norm(a[k]);
    return p;
}

// Energy away from every harmonic of freq_hz relative to the energy of the
// fundamental, in dB. "Away" is more than 6 bins (the window's main lobe is
// 4 bins each side) from every multiple of the frequency.
inline double off_harmonic_ratio_db(const std::vector<double>& x, double freq_hz, double rate_hz) {
    const std::vector<double> p = power_spectrum(x);
    const double bin_hz = rate_hz / static_cast<double>(2 * p.size());
    constexpr double near_bins = 6.0;
    double fundamental = 0.0;
    double elsewhere = 0.0;
    for (std::size_t k = 1; k < p.size(); ++k) {
        const double f = static_cast<double>(k) * bin_hz;
        const double harmonic = std::round(f / freq_hz);
        const bool near = harmonic >= 1.0 && std::abs(f - harmonic * freq_hz) / bin_hz <= near_bins;
        if (near && harmonic == 1.0)
            fundamental += p[k];
        else if (!near)
            elsewhere += p[k];
    }
    return 10.0 * std::log10(elsewhere / fundamental);
}

// Frequency of the strongest component, refined by parabolic interpolation
// of the log spectrum.
inline double dominant_frequency(const std::vector<double>& x, double rate_hz) {
    const std::vector<double> p = power_spectrum(x);
    const double bin_hz = rate_hz / static_cast<double>(2 * p.size());
    std::size_t best = 1;
    for (std::size_t k = 2; k + 1 < p.size(); ++k)
        if (p[k] > p[best]) best = k;
    const double l = std::log(p[best - 1] + 1e-30), c = std::log(p[best] + 1e-30), r = std::log(p[best + 1] + 1e-30);
    const double shift = 0.5 * (l - r) / (l - 2 * c + r);
    return (static_cast<double>(best) + shift) * bin_hz;
}

// Times (in samples) of the upward zero crossings, interpolated.
inline std::vector<double> upward_crossings(const std::vector<double>& x) {
    std::vector<double> t;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0 && x[i] >= 0.0) t.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    return t;
}

// Sample times of the changes from each note to the next in a square wave
// whose phase runs on across a change (as a timer's output does), found
// from the upward crossings `c`: the last crossing of note i's period p
// lies phi * p before the change and the first of note i+1's period q
// (1 - phi) * q after it. Notes are looked for from sample `from` on, and
// neighbours must differ in period by more than a couple of samples. Stops
// at the first change it cannot find.
inline std::vector<double> tone_changes(const std::vector<double>& c, const std::vector<double>& periods, double from) {
    constexpr double tolerance = 0.3; // samples: interpolated crossings of a clean wave are this close
    auto fits = [&](std::size_t k, double p) { return k + 1 < c.size() && std::abs(c[k + 1] - c[k] - p) < tolerance; };
    auto settled = [&](std::size_t k, double p) { return fits(k, p) && fits(k + 1, p) && fits(k + 2, p); };
    std::vector<double> changes;
    std::size_t k = 0;
    while (k < c.size() && c[k] < from) ++k;
    for (std::size_t i = 0; i + 1 < periods.size(); ++i) {
        const double p = periods[i], q = periods[i + 1];
        if (std::abs(p - q) < 2.0) break;
        while (k < c.size() && !settled(k, p)) ++k;
        while (fits(k, p)) ++k;
        std::size_t m = k;
        while (m < c.size() && !settled(m, q)) ++m;
        if (m >= c.size()) break;
        const double phi = (c[m] - c[k] - q) / (p - q);
        if (phi < 0.0 || phi > 1.0) break;
        changes.push_back(c[k] + phi * p);
        k = m;
    }
    return changes;
}

inline double peak(const std::vector<double>& x) {
    double p = 0.0;
    for (double v : x) p = std::max(p, std::abs(v));
    return p;
}

} // namespace audio_analysis

// FIX: the two wave tables and the wave displacement of the flag's dots.
#pragma once

#include <cstdint>

#include "platform/pc/types.h"

constexpr int NUMBER_OF_DEGREES = 256;

extern const std::int16_t cos_table[NUMBER_OF_DEGREES];
extern const std::int16_t sin_table[NUMBER_OF_DEGREES];

// A dot's displaced position, in flag coordinates.
struct wave_position {
    std::int16_t sx;
    std::int16_t sy;
};

// The displaced position of the dot at rest at (lx, ly) at wave phase
// `phase` (0..255). Valid for rest positions whose displaced coordinates are
// negative, as every flag coordinate is. Inline: a frame moves every dot.
inline wave_position wave_displacement(std::int16_t lx, std::int16_t ly, std::int16_t phase) {
    // The displacement d with rest + d = rest + v*factor truncated toward
    // zero, the sum taken exactly; v is a table value and factor the double
    // nearest n/m (7/100 for x, 5/100 for y). Both doubles lie a little above
    // the decimal fractions, and the sum is negative for every flag
    // coordinate, so truncation rounds it up: d = floor(v*n/m) + 1 for v > 0
    // (the factor's excess lifts even a whole v*n/m above the whole number)
    // and -floor(-v*n/m) for v <= 0.
    const auto displacement = [](std::int16_t v, int numerator, int denominator) {
        if (v > 0) return static_cast<std::int16_t>(numerator * v / denominator + 1);
        return static_cast<std::int16_t>(-(numerator * -v / denominator));
    };
    // Table index: the low 8 bits of the 16-bit difference.
    const auto wave_index = [](std::int16_t rest, int phase_steps) {
        return static_cast<byte>(static_cast<word>(static_cast<word>(rest) - static_cast<word>(phase_steps)));
    };
    const std::int16_t sv = sin_table[wave_index(ly, 2 * phase)];
    const std::int16_t cv = cos_table[wave_index(lx, phase)];
    return {
        static_cast<std::int16_t>(static_cast<word>(lx) + static_cast<word>(displacement(sv, 7, 100))),
        static_cast<std::int16_t>(static_cast<word>(ly) + static_cast<word>(displacement(cv, 1, 20))),
    };
}

// Applies the displacement to a grid entry (any record with lx, ly, sx, sy).
template <class Point>
void displace(Point& point, std::int16_t phase) {
    const wave_position p = wave_displacement(point.lx, point.ly, phase);
    point.sx = p.sx;
    point.sy = p.sy;
}

// FIX: the two wave tables and the wave displacement of the flag's dots.
#pragma once

#include <array>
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

// The displacement of each table value, worked out once: x_displacement_table[k]
// for sin_table[k] at the factor 0.07, y_displacement_table[k] for
// cos_table[k] at 0.05 (fix.cpp gives the rule).
extern const std::array<std::int16_t, NUMBER_OF_DEGREES> x_displacement_table;
extern const std::array<std::int16_t, NUMBER_OF_DEGREES> y_displacement_table;

// The displaced position of the dot at rest at (lx, ly) at wave phase
// `phase` (0..255). Valid for rest positions whose displaced coordinates are
// negative, as every flag coordinate is. Inline: a frame moves every dot.
inline wave_position wave_displacement(std::int16_t lx, std::int16_t ly, std::int16_t phase) {
    // Table index: the low 8 bits of the 16-bit difference.
    const auto wave_index = [](std::int16_t rest, int phase_steps) {
        return static_cast<byte>(static_cast<word>(static_cast<word>(rest) - static_cast<word>(phase_steps)));
    };
    return {
        static_cast<std::int16_t>(static_cast<word>(lx) +
                                  static_cast<word>(x_displacement_table[wave_index(ly, 2 * phase)])),
        static_cast<std::int16_t>(static_cast<word>(ly) +
                                  static_cast<word>(y_displacement_table[wave_index(lx, phase)])),
    };
}

// Applies the displacement to a grid entry (any record with lx, ly, sx, sy).
template <class Point>
void displace(Point& point, std::int16_t phase) {
    const wave_position p = wave_displacement(point.lx, point.ly, phase);
    point.sx = p.sx;
    point.sy = p.sy;
}

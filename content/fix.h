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
// `phase` (0..255).
wave_position wave_displacement(std::int16_t lx, std::int16_t ly, std::int16_t phase);

// Applies the displacement to a grid entry (any record with lx, ly, sx, sy).
template <class Point>
void displace(Point& point, std::int16_t phase) {
    const wave_position p = wave_displacement(point.lx, point.ly, phase);
    point.sx = p.sx;
    point.sy = p.sy;
}

// VERTICIE: KOB2's flag grid, 21 columns by 6 rows, row by row.
#pragma once

#include <cstdint>

struct point_type {
    std::int16_t lx, ly, lz, lt, sx, sy, sz, st;
};

constexpr int flag_columns = 21;
constexpr int flag_rows = 6;
constexpr int flag_dots = flag_columns * flag_rows;

extern point_type dot_flag_verts[flag_dots];

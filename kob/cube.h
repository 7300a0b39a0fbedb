// CUBE: the KOB program, the waving dot flag.
#pragma once

#include <cstdint>

namespace cube {

struct point_type {
    std::int16_t lx, ly, lz, lt, sx, sy, sz, st;
};

extern point_type dot_flag_verts[126];

void Show_info();
int main(int argc, char** argv);

} // namespace cube

// Fixed-width types the demo modules are written in.
#pragma once

#include <cstdint>

using byte = std::uint8_t;    // 8-bit unsigned
using word = std::uint16_t;   // 16-bit unsigned
using dword = std::uint32_t;  // 32-bit unsigned
using boolean = std::int16_t; // 16-bit int, true = 1, false = 0

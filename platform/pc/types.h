// Fixed-width types the demo modules are written in, and the type of an
// interrupt-service routine.
#pragma once

#include <cstdint>

using byte = std::uint8_t;    // 8-bit unsigned
using word = std::uint16_t;   // 16-bit unsigned
using dword = std::uint32_t;  // 32-bit unsigned
using boolean = std::int16_t; // 16-bit int, true = 1, false = 0

// An interrupt-service routine. Called with interrupts disabled; returning
// from it is the return from interrupt. A handler may call a previous
// handler directly, as the interrupt itself would.
using interrupt_handler = void (*)();

// SOUND: KOB2's melody, 64 tone frequencies in Hz.
#pragma once

#include <cstdint>

constexpr int soundlist_length = 64;
extern const std::int16_t soundlist[soundlist_length];

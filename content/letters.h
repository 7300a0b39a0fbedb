// LETTERS: KOB2's 8x8 font of 34 glyphs, and the glyph-index mapping.
#pragma once

#include <cstdint>

struct letter_type {
    std::int16_t whichone;
    std::int16_t pos[8][8]; // pos[row][column]: palette index, 0 transparent
    std::int16_t xpos;
    std::int16_t ypos;
};

constexpr int number_of_letters = 34;
extern const letter_type letters[number_of_letters];

// The glyph index of a text character; may fall outside 0..33 for a
// character the font has no glyph for (see has_glyph).
std::int16_t glyph_index(char character);
bool has_glyph(std::int16_t index);

// LETTERS: KOB2's 8x8 font and the glyph-index mapping.
//
// Each glyph is written as its picture, eight rows top to bottom. Letters
// and punctuation: "#" is a pixel of colour 32, "." transparent. Balls: one
// palette index per pixel, "." transparent. The pictures are turned into the
// table at compile time; a malformed row does not compile.
#include "content/letters.h"

#include <cstddef>
#include <string_view>

namespace {

constexpr std::int16_t glyph_colour = 32;

// Reached only during constant evaluation, where it stops the compile.
void malformed_glyph_row() {}

constexpr letter_type glyph(std::int16_t whichone, const std::string_view (&rows)[8]) {
    letter_type result{whichone, {}, 0, 0};
    for (int row = 0; row < 8; ++row) {
        if (rows[row].size() != 8) {
            malformed_glyph_row();
        }
        for (int column = 0; column < 8; ++column) {
            switch (rows[row][static_cast<std::size_t>(column)]) {
            case '#': result.pos[row][column] = glyph_colour; break;
            case '.': result.pos[row][column] = 0; break;
            default: malformed_glyph_row();
            }
        }
    }
    return result;
}

// Rows of eight space-separated entries, each "." or a palette index.
constexpr letter_type ball_glyph(std::int16_t whichone, const std::string_view (&rows)[8]) {
    letter_type result{whichone, {}, 0, 0};
    for (int row = 0; row < 8; ++row) {
        const std::string_view line = rows[row];
        std::size_t at = 0;
        for (int column = 0; column < 8; ++column) {
            while (at < line.size() && line[at] == ' ') {
                ++at;
            }
            if (at == line.size()) {
                malformed_glyph_row();
            } else if (line[at] == '.') {
                result.pos[row][column] = 0;
                ++at;
            } else {
                int colour = 0;
                if (line[at] < '0' || line[at] > '9') {
                    malformed_glyph_row();
                }
                while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
                    colour = colour * 10 + (line[at] - '0');
                    ++at;
                }
                result.pos[row][column] = static_cast<std::int16_t>(colour);
            }
            if (at < line.size() && line[at] != ' ') {
                malformed_glyph_row();
            }
        }
        if (line.find_first_not_of(' ', at) != std::string_view::npos) {
            malformed_glyph_row();
        }
    }
    return result;
}

} // namespace

// clang-format off
constinit const letter_type letters[number_of_letters] = {
    glyph('A', {
        "...##...",
        "...##...",
        "..#..#..",
        "..#..#..",
        ".######.",
        ".##..##.",
        ".##..##.",
        "###..##.",
    }),
    glyph('B', {
        "#####...",
        ".#..##..",
        ".#..##..",
        ".#..#...",
        ".####...",
        ".#..##..",
        ".#..##..",
        "#####...",
    }),
    glyph('C', {
        "..###...",
        ".#####..",
        ".##..#..",
        ".##.....",
        ".##.....",
        ".##..#..",
        ".#####..",
        "..###...",
    }),
    glyph('D', {
        ".####...",
        ".#####..",
        ".##.##..",
        ".##..#..",
        ".##..#..",
        ".##..#..",
        ".#####..",
        "#####...",
    }),
    glyph('E', {
        ".#####..",
        ".###.#..",
        ".#......",
        ".##.#...",
        ".####...",
        ".#......",
        ".###.#..",
        "######..",
    }),
    glyph('F', {
        ".#####..",
        ".###.#..",
        ".##.....",
        ".##.#...",
        ".####...",
        ".##.....",
        ".##.....",
        "###.....",
    }),
    glyph('G', {
        "..###...",
        ".###.#..",
        ".##.....",
        ".##.##..",
        ".##.##..",
        ".##..#..",
        ".#####..",
        "#####...",
    }),
    glyph('H', {
        ".##.##..",
        ".##.##..",
        ".##.##..",
        ".#####..",
        ".#####..",
        ".##.##..",
        ".##.##..",
        "###.##..",
    }),
    glyph('I', {
        ".#####..",
        ".#####..",
        "...##...",
        "...#....",
        "...#....",
        "..##....",
        ".#####..",
        "######..",
    }),
    glyph('J', {
        ".######.",
        ".######.",
        "...##...",
        "...##...",
        "...##...",
        ".#.##...",
        ".#.##...",
        "..##....",
    }),
    glyph('K', {
        ".##.##..",
        ".##.##..",
        ".##.##..",
        ".####...",
        ".###....",
        ".####...",
        ".##.##..",
        "###.##..",
    }),
    glyph('L', {
        ".##.....",
        ".##.....",
        ".##.....",
        ".##.....",
        ".##.....",
        ".##.....",
        ".##.##..",
        "######..",
    }),
    glyph('M', {
        ".##.##..",
        ".##.##..",
        ".#####..",
        ".#####..",
        ".#.#.#..",
        ".#.#.#..",
        ".#.#.#..",
        "##...#..",
    }),
    glyph('N', {
        ".##.##..",
        ".##.#...",
        ".##.#...",
        ".##.#...",
        ".#.##...",
        ".#.##...",
        ".#.##...",
        "##.##...",
    }),
    glyph('O', {
        ".#####..",
        ".#####..",
        ".##..#..",
        ".##..#..",
        ".##..#..",
        ".##..#..",
        ".##.##..",
        ".#####..",
    }),
    glyph('P', {
        ".####...",
        ".##.##..",
        ".##.##..",
        ".##.##..",
        ".####...",
        ".##.....",
        ".##.....",
        "###.....",
    }),
    glyph('Q', {
        ".#####..",
        ".##.##..",
        ".#...#..",
        ".#...#..",
        ".#.#.#..",
        ".#..##..",
        ".##.#...",
        ".#####..",
    }),
    glyph('R', {
        ".####...",
        ".##..#..",
        ".##..#..",
        ".####...",
        ".###....",
        ".####...",
        ".##.##..",
        "###..#..",
    }),
    glyph('S', {
        "..####..",
        ".#...#..",
        ".##.....",
        "..###...",
        "....##..",
        ".....#..",
        ".####...",
        "#####...",
    }),
    glyph('T', {
        "######..",
        "######..",
        "..##....",
        "..##....",
        "..##....",
        "..##....",
        "..##....",
        "..##....",
    }),
    glyph('U', {
        ".#..##..",
        ".#..##..",
        ".#..##..",
        ".#..##..",
        ".#..##..",
        ".#..##..",
        ".#..#...",
        "..##....",
    }),
    glyph('V', {
        ".#...#..",
        ".#...#..",
        ".#...#..",
        ".##.##..",
        ".##.##..",
        "..#.#...",
        "..###...",
        "...#....",
    }),
    glyph('W', {
        "##.#.##.",
        "##.#.##.",
        ".#.#.#..",
        ".#####..",
        ".##.##..",
        ".##.##..",
        "..#.#...",
        "..#.#...",
    }),
    glyph('X', {
        ".#..##..",
        ".#..#...",
        "..##....",
        "..##....",
        "..##....",
        "..##....",
        ".#..#...",
        "##..##..",
    }),
    glyph('Y', {
        ".##.##..",
        ".##.##..",
        ".##.##..",
        "..###...",
        "...#....",
        "...#....",
        "...#....",
        "...#....",
    }),
    glyph('Z', {
        ".#####..",
        ".#####..",
        ".#..##..",
        "...##...",
        "..##....",
        ".#...#..",
        ".#####..",
        ".#####..",
    }),
    // 26: full stop
    glyph('.', {
        "........",
        "........",
        "........",
        "........",
        "........",
        "........",
        ".##.....",
        ".##.....",
    }),
    // 27: exclamation mark
    glyph('!', {
        ".##.....",
        ".##.....",
        ".##.....",
        ".##.....",
        ".##.....",
        "........",
        ".##.....",
        ".##.....",
    }),
    // 28: question mark
    glyph('?', {
        ".####...",
        "##..##..",
        "#...##..",
        "...##...",
        "..##....",
        "........",
        "..##....",
        "..##....",
    }),
    // 29: blank
    glyph(' ', {
        "........",
        "........",
        "........",
        "........",
        "........",
        "........",
        "........",
        "........",
    }),
    // 30: grey ball
    ball_glyph('3', {
        " .  .  .  .  .  .  .  .",
        " .  .  . 21 22  .  .  .",
        " .  . 21 24 28 22  .  .",
        " .  . 20 23 25 21  .  .",
        " .  . 19 22 22 21  .  .",
        " .  .  . 19 21  .  .  .",
        " .  .  .  .  .  .  .  .",
        " .  .  .  .  .  .  .  .",
    }),
    // 31: red ball
    ball_glyph('4', {
        " .  .  .  .  .  .  .  .",
        " .  .  . 40 40  .  .  .",
        " .  .  4 12 29 40  .  .",
        " .  .  4 40 12 40  .  .",
        " .  .  4  4 40  4  .  .",
        " .  .  .  4  4  .  .  .",
        " .  .  .  .  .  .  .  .",
        " .  .  .  .  .  .  .  .",
    }),
    // 32: gold ball
    ball_glyph('5', {
        " .  .  .  .  .  .  .  .",
        " .  .  . 43 43  .  .  .",
        " .  .  6 44 30 43  .  .",
        " .  .  6 42 44 43  .  .",
        " .  .  6  6 42  6  .  .",
        " .  .  .  6  6  .  .  .",
        " .  .  .  .  .  .  .  .",
        " .  .  .  .  .  .  .  .",
    }),
    // 33: blue ball
    ball_glyph('6', {
        " .  .  .  .  .  .  .  .",
        " .  .  . 33 33  .  .  .",
        " .  .  1 34 30 33  .  .",
        " .  .  1  9 34 33  .  .",
        " .  .  1  1  9  1  .  .",
        " .  .  .  1  1  .  .  .",
        " .  .  .  .  .  .  .  .",
        " .  .  .  .  .  .  .  .",
    }),
};
// clang-format on

std::int16_t glyph_index(char character) {
    switch (character) {
    case ' ': return 31;
    case '!': return 27;
    case '.': return 26;
    case '?': return 28;
    default:
        // The code as a signed byte, so codes 128..255 give negative indices.
        return static_cast<std::int16_t>(static_cast<std::int8_t>(character) - 65);
    }
}

bool has_glyph(std::int16_t index) { return index >= 0 && index < number_of_letters; }

/*
 * Checks the glyph table letters and the functions that turn characters into its indices. The Font
 * tests read the table cell by cell: labels, columns in use, the colours of a glyph, and two ball
 * glyphs compared with pictures written out below. The GlyphIndex tests tie characters to those
 * same indices, so the order of the table matters to both groups. The tests only read the table
 * and leave no state behind, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "content/letters.h"

namespace {

// These are glyphs 0 to 28, so the count is also the index of the first glyph after them, the
// blank one.
constexpr int letter_glyphs = 29; // A..Z, ".", "!", "?"
constexpr int blank_glyph = 29;
constexpr int red_ball_glyph = 31;
constexpr int gold_ball_glyph = 32;
constexpr int blue_ball_glyph = 33;

// Colour 0 is left out as transparent, so a blank glyph gives an empty set. Comparing the result
// with a set demands both that each listed colour occurs and that no other does.
std::set<int> colours_of(const letter_type& glyph) {
    std::set<int> colours;
    for (const auto& row : glyph.pos) {
        for (const std::int16_t colour : row) {
            if (colour != 0) {
                colours.insert(colour);
            }
        }
    }
    return colours;
}

// The column is used as an index unchecked and must be 0 to 7.
bool uses_column(const letter_type& glyph, int column) {
    for (const auto& row : glyph.pos) {
        if (row[column] != 0) {
            return true;
        }
    }
    return false;
}

// A ball sprite as the screen library draws it, rows from the anchor row,
// columns X1-1 .. X1+3; -1 marks a pixel the sprite does not touch, 0 its
// trailing colour-0 pixels.
using sprite_picture = int[5][5];
constexpr sprite_picture goldball_picture = {
    {-1, 43, 43, 0, -1}, {6, 44, 30, 43, 0}, {6, 42, 44, 43, 0}, {6, 6, 42, 6, 0}, {-1, 6, 6, 0, -1},
};
constexpr sprite_picture blueball_picture = {
    {-1, 33, 33, 0, -1}, {1, 34, 30, 33, 0}, {1, 9, 34, 33, 0}, {1, 1, 9, 1, 0}, {-1, 1, 1, 0, -1},
};

// The glyph shows the sprite with its anchor at row 1, column 3, and
// nothing else.
void expect_glyph_is_sprite(const letter_type& glyph, const sprite_picture& sprite) {
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            // The anchor X1 sits at glyph column 3 and the picture starts at X1-1, hence the shift
            // by 2. Glyph row 2, column 2 is picture row 1, column 0: colour 6 for the gold ball.
            const int sprite_row = row - 1;
            const int sprite_column = column - 2;
            int expected = 0;
            if (sprite_row >= 0 && sprite_row < 5 && sprite_column >= 0 && sprite_column < 5) {
                // A glyph has one transparent value, so the picture's -1 and 0 both become 0.
                expected = sprite[sprite_row][sprite_column] > 0 ? sprite[sprite_row][sprite_column] : 0;
            }
            EXPECT_EQ(glyph.pos[row][column], expected) << "row " << row << " column " << column;
        }
    }
}

} // namespace

TEST(Font, LabelsAndUnusedFields) {
    // The size follows number_of_letters: eight labels fit 34 glyphs. A smaller table would not
    // compile; a larger one would leave zero labels for the loop to compare.
    const int labels[number_of_letters - 26] = {'.', '!', '?', ' ', '3', '4', '5', '6'};
    for (int index = 0; index < number_of_letters; ++index) {
        const int expected = index < 26 ? 'A' + index : labels[index - 26];
        EXPECT_EQ(letters[index].whichone, expected) << "glyph " << index;
        EXPECT_EQ(letters[index].xpos, 0) << "glyph " << index;
        EXPECT_EQ(letters[index].ypos, 0) << "glyph " << index;
    }
}

TEST(Font, ColumnSevenIsEmptyInEveryGlyph) {
    for (int index = 0; index < number_of_letters; ++index) {
        EXPECT_FALSE(uses_column(letters[index], 7)) << "glyph " << index;
    }
}

// The gold and blue balls stay out too: their pictures' fifth column lands on column 6 and holds
// only 0 and -1.
TEST(Font, OnlyAJAndWUseColumnSix) {
    std::set<int> users;
    for (int index = 0; index < number_of_letters; ++index) {
        if (uses_column(letters[index], 6)) {
            users.insert(index);
        }
    }
    EXPECT_EQ(users, (std::set<int>{'A' - 'A', 'J' - 'A', 'W' - 'A'}));
}

TEST(Font, SingleColourGlyphsUseOnlyColour32) {
    // The loop stops before the blank glyph, whose colour set is empty.
    for (int index = 0; index < letter_glyphs; ++index) {
        EXPECT_EQ(colours_of(letters[index]), std::set<int>{32}) << "glyph " << index;
    }
}

TEST(Font, BlankGlyphIsAllTransparent) {
    for (const auto& row : letters[blank_glyph].pos) {
        for (const std::int16_t colour : row) {
            EXPECT_EQ(colour, 0);
        }
    }
}

TEST(Font, BallGlyphColours) {
    EXPECT_EQ(colours_of(letters[30]), (std::set<int>{19, 20, 21, 22, 23, 24, 25, 28}));
    EXPECT_EQ(colours_of(letters[red_ball_glyph]), (std::set<int>{4, 12, 29, 40}));
    EXPECT_EQ(colours_of(letters[gold_ball_glyph]), (std::set<int>{6, 30, 42, 43, 44}));
    EXPECT_EQ(colours_of(letters[blue_ball_glyph]), (std::set<int>{1, 9, 30, 33, 34}));
}

TEST(Font, GoldAndBlueBallGlyphsAreTheSpritePictures) {
    {
        SCOPED_TRACE("gold ball");
        expect_glyph_is_sprite(letters[gold_ball_glyph], goldball_picture);
    }
    {
        SCOPED_TRACE("blue ball");
        expect_glyph_is_sprite(letters[blue_ball_glyph], blueball_picture);
    }
}

TEST(Font, FullStopIsATwoByTwoDotInRowsSixAndSeven) {
    const letter_type& stop = letters[26];
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            const bool dot = row >= 6 && column >= 1 && column <= 2;
            EXPECT_EQ(stop.pos[row][column], dot ? 32 : 0) << "row " << row << " column " << column;
        }
    }
}

TEST(GlyphIndex, SpecialCharactersAndLetters) {
    struct Case {
        char character;
        int index;
    };
    // Apart from the four specials the index is the code less 65: '^' is 94 and gives 29, 'b' is
    // 98 and gives 33. A space gives the red ball's index, so the blank glyph is reached through
    // '^'.
    const Case cases[] = {
        {' ', 31}, {'!', 27}, {'.', 26}, {'?', 28}, {'A', 0}, {'K', 10}, {'Z', 25}, {'^', 29}, {'b', 33},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glyph_index(c.character), c.index) << "'" << c.character << "'";
    }
}

TEST(GlyphIndex, CodesAbove127AreNegativeAsSignedBytes) {
    EXPECT_EQ(glyph_index(static_cast<char>(128)), -128 - 65);
    // As a signed byte 200 is -56, which gives -121.
    EXPECT_EQ(glyph_index(static_cast<char>(200)), 200 - 256 - 65);
    EXPECT_EQ(glyph_index(static_cast<char>(255)), -1 - 65);
}

TEST(GlyphIndex, OnlyTheSpecialsAndCodes65To98HaveGlyphs) {
    for (int code = 0; code < 256; ++code) {
        const bool special = code == ' ' || code == '!' || code == '.' || code == '?';
        // Codes 65 to 98 give 0 to 33, the whole table. The specials lie below 65 and would give
        // negative indices without their own cases.
        const bool expected = special || (code >= 65 && code <= 98);
        EXPECT_EQ(has_glyph(glyph_index(static_cast<char>(code))), expected) << "code " << code;
    }
}

TEST(GlyphIndex, HasGlyphBounds) {
    EXPECT_FALSE(has_glyph(-1));
    EXPECT_TRUE(has_glyph(0));
    EXPECT_TRUE(has_glyph(33));
    EXPECT_FALSE(has_glyph(34));
    // The last two are the ends of the 16-bit range.
    EXPECT_FALSE(has_glyph(-32768));
    EXPECT_FALSE(has_glyph(32767));
}

/*
 * Checks the flag's table of dots against a drawn picture and simple formulas. The table holds the
 * grid row by row, so a cell is found at row * flag_columns + column, and each test looks at a
 * different group of fields.
 */
#include <gtest/gtest.h>

#include "content/verticie.h"

namespace {

// The letter cells, row 0 on top: "#" letter cell, "." background cell.
constexpr const char* flag_picture[flag_rows] = {
    "##..##..#####..#####.", "##.##..##...##.##..##", "####...##...##.#####.",
    "####...##...##.##..##", "##.##..##...##.##..##", "##..##..#####..#####.",
};

} // namespace

TEST(FlagGrid, LetterCellsFollowThePicture) {
    int letter_cells = 0;
    for (int row = 0; row < flag_rows; ++row) {
        for (int column = 0; column < flag_columns; ++column) {
            const bool letter = flag_picture[row][column] == '#';
            EXPECT_EQ(dot_flag_verts[row * flag_columns + column].lt, letter ? 2 : 1)
                << "row " << row << " column " << column;
            letter_cells += letter ? 1 : 0;
        }
    }
    // The rows hold 14, 12, 13, 12, 12 and 14 letter cells, 77 in all. The fixed sum also catches
    // an edit that changes picture and table alike.
    EXPECT_EQ(letter_cells, 77);
}

TEST(FlagGrid, RestPositionsRunRowByRowFiveApart) {
    for (int row = 0; row < flag_rows; ++row) {
        for (int column = 0; column < flag_columns; ++column) {
            const point_type& dot = dot_flag_verts[row * flag_columns + column];
            EXPECT_EQ(dot.lx, -150 + 5 * column) << "row " << row << " column " << column;
            EXPECT_EQ(dot.ly, -85 + 5 * row) << "row " << row << " column " << column;
        }
    }
    // Column 20 and row 5: -150 + 100 = -50 and -85 + 25 = -60, which ties flag_dots to the size
    // of the grid.
    EXPECT_EQ(dot_flag_verts[flag_dots - 1].lx, -50);
    EXPECT_EQ(dot_flag_verts[flag_dots - 1].ly, -60);
}

TEST(FlagGrid, StIsZeroOnlyInColumn12OfRowsZeroOneAndThree) {
    for (int row = 0; row < flag_rows; ++row) {
        for (int column = 0; column < flag_columns; ++column) {
            // These three are letter cells in the picture; row 2 between them is one too, but
            // keeps its 1.
            const bool cleared = column == 12 && (row == 0 || row == 1 || row == 3);
            EXPECT_EQ(dot_flag_verts[row * flag_columns + column].st, cleared ? 0 : 1)
                << "row " << row << " column " << column;
        }
    }
}

TEST(FlagGrid, DisplacedAndDepthFieldsStartAtZero) {
    for (const point_type& dot : dot_flag_verts) {
        EXPECT_EQ(dot.lz, 0);
        EXPECT_EQ(dot.sx, 0);
        EXPECT_EQ(dot.sy, 0);
        EXPECT_EQ(dot.sz, 0);
    }
}

/*
 * Checks the emulated text console by calling the free functions window, gotoxy, textcolor, clrscr
 * and cprintf, then reading characters, attributes and the cursor back from the machine's VGA text
 * memory and console. The fixture gives a test its own Machine, so the screen, window, colour and
 * cursor begin in the start-up state. Positions in the checks are 1-based screen positions, while
 * gotoxy counts from the window's corner. Within a test the order of calls matters, since window,
 * colour and cursor carry over from one call to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

using namespace platform::pc;

namespace {

class Console_test : public testing::Test {
protected:
    Console_test() : scope_(m_) {}

    // Screen cell at 1-based column and row.
    byte glyph(int column, int row) const { return m_.vga().text()[index(column, row)]; }
    byte attribute(int column, int row) const { return m_.vga().text()[index(column, row) + 1]; }
    // Characters of `row` from column `first` to `last`, inclusive.
    std::string row_text(int row, int first, int last) const {
        std::string s;
        for (int column = first; column <= last; ++column) s += static_cast<char>(glyph(column, row));
        return s;
    }
    // The cursor on the screen, 1-based.
    int cursor_column() const { return m_.console().screen_column() + 1; }
    int cursor_row() const { return m_.console().screen_row() + 1; }

    // Fills the whole screen with '.' in attribute 1Fh, to see what a
    // windowed operation leaves alone.
    void fill_screen() {
        // The full window makes gotoxy rows equal screen rows. Window and colour 0Fh stay set on
        // return, so callers choose their own afterwards.
        window(1, 1, 80, 25);
        textcolor(0x0F);
        for (int row = 1; row <= 25; ++row) {
            gotoxy(1, row);
            cprintf(std::string(row == 25 ? 79 : 80, '.').c_str()); // stop before the last cell scrolls
        }
    }

    // Must stay declared before scope_, which is built from it and has to be destroyed first. The
    // console calls name no machine; the scope directs them to this one.
    Machine m_{{.timing = Timing::zero()}};
    Machine_scope scope_;

private:
    // A cell is two bytes, character then attribute, in rows of 80. Column 12, row 6 gives (5 * 80
    // + 11) * 2 = 822, with its attribute at 823.
    static std::size_t index(int column, int row) {
        return static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2);
    }
};

struct Write_case {
    const char* name;
    std::string text;
    std::string row1; // columns 1..8 of rows 1 and 2 afterwards
    std::string row2;
    int cursor_column;
    int cursor_row;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class Console_write : public Console_test, public testing::WithParamInterface<Write_case> {};

} // namespace

// The expected rows are padded to exactly 8 characters because row_text returns 8 columns. The
// names become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Console, Console_write,
    testing::Values(Write_case{"plain", "abc", "abc     ", "        ", 4, 1},
                    Write_case{"carriage_return", "abcd\rXY", "XYcd    ", "        ", 3, 1},
                    Write_case{"line_feed_keeps_the_column", "abc\nde", "abc     ", "   de   ", 6, 2},
                    Write_case{"crlf", "ab\r\ncd", "ab      ", "cd      ", 3, 2},
                    Write_case{"tab_is_a_glyph", "a\tb", "a\tb     ", "        ", 4, 1},
                    Write_case{"control_bytes_are_glyphs", std::string("\x01\x07\x08\x1b\xdb\xff", 6),
                               std::string("\x01\x07\x08\x1b\xdb\xff  ", 8), "        ", 7, 1},
                    Write_case{"no_format_directives", "%d%s%%", "%d%s%%  ", "        ", 7, 1}),
    [](const testing::TestParamInfo<Write_case>& p) { return std::string(p.param.name); });

TEST_P(Console_write, WritesLiterallyAtTheCursor) {
    const Write_case& c = GetParam();
    // The result counts bytes consumed, not cells changed: "ab\r\ncd" returns 6 but fills 4 cells.
    EXPECT_EQ(cprintf(c.text.c_str()), static_cast<int>(c.text.size()));
    EXPECT_EQ(row_text(1, 1, 8), c.row1);
    EXPECT_EQ(row_text(2, 1, 8), c.row2);
    EXPECT_EQ(cursor_column(), c.cursor_column);
    EXPECT_EQ(cursor_row(), c.cursor_row);
}

TEST_F(Console_test, TextcolorSetsTheForegroundOfTheAttribute) {
    struct Case {
        int color;
        byte attribute;
    } cases[] = {{3, 0x03}, {6, 0x06}, {14, 0x0E}, {15, 0x0F}, {0, 0x00}, {0x80 + 4, 0x84}};
    int column = 1;
    for (const Case& c : cases) {
        textcolor(c.color);
        cprintf("X");
        EXPECT_EQ(attribute(column, 1), c.attribute) << "textcolor(" << c.color << ")";
        ++column;
    }
    // After six writes column is 7, the first cell no cprintf reached.
    EXPECT_EQ(attribute(column, 1), 0x07) << "untouched cells keep the start-up attribute";
}

TEST_F(Console_test, GotoxyIsOneBasedWithinTheWindow) {
    window(10, 5, 20, 10);
    gotoxy(3, 2);
    cprintf("X");
    // Window origin plus offset: column 10 + 3 - 1 = 12, row 5 + 2 - 1 = 6.
    EXPECT_EQ(glyph(12, 6), 'X');
    gotoxy(1, 1);
    cprintf("Y");
    EXPECT_EQ(glyph(10, 5), 'Y');
    gotoxy(11, 6);
    cprintf("Z");
    // Writing the window's bottom-right cell moves the cursor past the
    // bottom, so the window scrolls up one line at once.
    EXPECT_EQ(glyph(20, 9), 'Z') << "bottom-right cell of the window, scrolled up";
    EXPECT_EQ(glyph(20, 10), ' ');
    gotoxy(5, 3);
    // The window is 11 columns wide, so column 12 is refused and the cursor stays at (5, 3), which
    // is screen cell (14, 7).
    gotoxy(12, 1); // outside the window: ignored
    cprintf("W");
    EXPECT_EQ(glyph(14, 7), 'W');
}

TEST_F(Console_test, WrapsAtTheWindowsRightEdge) {
    fill_screen();
    window(10, 5, 14, 8);
    textcolor(0x02);
    gotoxy(1, 1);
    cprintf("abcdefg");
    // Columns 9 and 15 lie just outside the window, so their dots show that wrapping did not spill
    // over.
    EXPECT_EQ(row_text(5, 9, 15), ".abcde.");
    EXPECT_EQ(row_text(6, 9, 15), ".fg....");
    EXPECT_EQ(cursor_column(), 12);
    EXPECT_EQ(cursor_row(), 6);
}

TEST_F(Console_test, ScrollsTheWindowAtItsBottom) {
    fill_screen();
    window(10, 5, 14, 7);
    textcolor(0x03);
    clrscr();
    cprintf("one\r\ntwo\r\nthree\r\nfour");
    // "three" filled its row, so the cursor wrapped to the next one; the
    // "\r\n" after it moved down once more. Two scrolls in all.
    EXPECT_EQ(row_text(4, 9, 15), ".......");
    EXPECT_EQ(row_text(5, 9, 15), ".three.");
    EXPECT_EQ(row_text(6, 9, 15), ".     .");
    EXPECT_EQ(row_text(7, 9, 15), ".four .");
    EXPECT_EQ(row_text(8, 9, 15), ".......");
    // Column 14 is the cell after "four", so its colour comes from the scroll and not from a
    // written character.
    EXPECT_EQ(attribute(14, 7), 0x03) << "the new bottom row is blank in the current attribute";
    EXPECT_EQ(attribute(9, 7), 0x0F) << "outside the window";
    EXPECT_EQ(cursor_column(), 14);
    EXPECT_EQ(cursor_row(), 7);
}

TEST_F(Console_test, LineFeedOnTheBottomRowScrollsAndKeepsTheColumn) {
    window(1, 1, 80, 25);
    gotoxy(1, 25);
    cprintf("last");
    // "last" leaves the cursor in column 5, and the line feed alone does not return it to column
    // 1, so '!' lands there.
    cprintf("\n!");
    EXPECT_EQ(row_text(24, 1, 6), "last  ");
    EXPECT_EQ(row_text(25, 1, 6), "    ! ");
}

TEST_F(Console_test, ClrscrBlanksOnlyTheWindowInTheCurrentAttribute) {
    fill_screen();
    window(3, 2, 6, 4);
    textcolor(0x06);
    // Moves the cursor off the home position so that the checks at the end can show clrscr
    // bringing it back.
    gotoxy(2, 2);
    clrscr();
    // The range takes in a one-cell border around the window, columns 3 to 6 and rows 2 to 4, to
    // catch clearing beyond an edge.
    for (int row = 1; row <= 5; ++row)
        for (int column = 1; column <= 7; ++column) {
            const bool inside = column >= 3 && column <= 6 && row >= 2 && row <= 4;
            EXPECT_EQ(glyph(column, row), inside ? ' ' : '.') << column << "," << row;
            EXPECT_EQ(attribute(column, row), inside ? 0x06 : 0x0F) << column << "," << row;
        }
    EXPECT_EQ(cursor_column(), 3) << "the cursor goes home";
    EXPECT_EQ(cursor_row(), 2);
}

TEST_F(Console_test, FullScreenInfoScreenLayout) {
    window(1, 1, 80, 25);
    textcolor(3);
    clrscr();
    gotoxy(30, 10);
    cprintf("Version 2.1\r\n");
    textcolor(6);
    cprintf("next line");
    EXPECT_EQ(row_text(10, 30, 40), "Version 2.1");
    EXPECT_EQ(attribute(30, 10), 0x03);
    EXPECT_EQ(row_text(11, 1, 9), "next line");
    EXPECT_EQ(attribute(1, 11), 0x06);
    // The last cell keeps the colour clrscr gave it; the later textcolor(6) affects only what is
    // written after it.
    EXPECT_EQ(attribute(80, 25), 0x03);
}

/*
 * Turns text into character and attribute pairs in a cell array that the caller owns. The window
 * is kept in screen positions and the cursor relative to it, so write() adds the two before it
 * finds a cell.
 */
#include "platform/pc/console.h"

namespace platform::pc {

namespace {
std::size_t cell_index(int column, int row) {
    // Column 3, row 2 gives (80 + 2) * 2 = 164, with the attribute at 165.
    return static_cast<std::size_t>((row - 1) * Console::columns + (column - 1)) * 2;
}
} // namespace

void Console::window(int left, int top, int right, int bottom) {
    // A bad window is ignored whole, which keeps the unchecked cell indexing below within the
    // array.
    if (left < 1 || top < 1 || right > columns || bottom > rows || left > right || top > bottom) return;
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    x_ = y_ = 1;
}

void Console::clrscr(Cells& cells) {
    for (int row = top_; row <= bottom_; ++row)
        for (int column = left_; column <= right_; ++column) {
            cells[cell_index(column, row)] = ' ';
            cells[cell_index(column, row) + 1] = attribute_;
        }
    x_ = y_ = 1;
}

void Console::gotoxy(int x, int y) {
    if (x < 1 || y < 1 || x > width() || y > height()) return;
    x_ = x;
    y_ = y;
}

void Console::scroll_up(Cells& cells) {
    // Goes from the top down, so that each row is copied up before it is overwritten.
    for (int row = top_; row < bottom_; ++row)
        for (int column = left_; column <= right_; ++column) {
            cells[cell_index(column, row)] = cells[cell_index(column, row + 1)];
            cells[cell_index(column, row) + 1] = cells[cell_index(column, row + 1) + 1];
        }
    for (int column = left_; column <= right_; ++column) {
        cells[cell_index(column, bottom_)] = ' ';
        cells[cell_index(column, bottom_) + 1] = attribute_;
    }
}

int Console::write(Cells& cells, const char* text, int length) {
    for (int i = 0; i < length; ++i) {
        const byte c = static_cast<byte>(text[i]);
        if (c == '\r') {
            x_ = 1;
            continue;
        }
        // The column stays as it is; only '\r' goes back to the left edge.
        if (c == '\n') {
            ++y_;
        } else {
            const std::size_t at = cell_index(left_ + x_ - 1, top_ + y_ - 1);
            cells[at] = c;
            cells[at + 1] = attribute_;
            if (++x_ > width()) {
                x_ = 1;
                ++y_;
            }
        }
        // Scrolls as soon as the cursor leaves the window, so filling the last cell of the bottom
        // row already moves the text up.
        if (y_ > height()) {
            scroll_up(cells);
            y_ = height();
        }
    }
    return length;
}

} // namespace platform::pc

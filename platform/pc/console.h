// The conio text console on the VGA's 80x25 text memory: a window, a
// cursor in it (1-based, relative to the window) and a current attribute.
#pragma once

#include <array>

#include "platform/pc/types.h"

namespace platform::pc {

class Console {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;
    using Cells = std::array<byte, columns * rows * 2>; // (CP437 byte, attribute) pairs

    void window(int left, int top, int right, int bottom);
    void clrscr(Cells& cells);
    void textcolor(int color) { attribute_ = static_cast<byte>((attribute_ & 0x70) | (color & 0x8F)); }
    void gotoxy(int x, int y);
    // Writes `length` bytes literally; returns the count written.
    int write(Cells& cells, const char* text, int length);

    // Resets the window, the cursor and the attribute (a mode set does).
    void reset() { *this = Console{}; }

    byte attribute() const { return attribute_; }
    int cursor_x() const { return x_; } // 1-based within the window
    int cursor_y() const { return y_; }
    // Cursor position on the screen, 0-based.
    int screen_column() const { return left_ + x_ - 2; }
    int screen_row() const { return top_ + y_ - 2; }

private:
    void scroll_up(Cells& cells);
    int width() const { return right_ - left_ + 1; }
    int height() const { return bottom_ - top_ + 1; }

    int left_ = 1, top_ = 1, right_ = columns, bottom_ = rows;
    int x_ = 1, y_ = 1;
    byte attribute_ = 0x07; // light grey on black
};

} // namespace platform::pc

// A small model of a VT-style terminal for tests: interprets the control
// sequences a terminal host sends (cursor moves, SGR colours, ECH, DCH,
// erase display) the way xterm documents them, with autowrap off, and
// records anything it does not know.
#pragma once

#include <string>
#include <vector>

#include "platform/hosts/terminal/terminal_picture.h"

namespace vt {

using platform::hosts::Term_cell;
using platform::hosts::Term_color;

// Replays the bytes of a terminal session onto a grid of cells, so that a test can compare what
// would be on the screen. Bytes enter through feed, which hands each ESC to escape and each
// printable character to character; both return the index where reading goes on. Cursor and
// current colours carry over from one feed to the next, but a half-read sequence does not, so each
// sequence and each multi-byte character must lie whole within one call. Input the model does not
// handle adds a line to errors and reading continues.
class Screen {
public:
    Screen(int columns, int rows) : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

    void feed(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1B) {
                i = escape(bytes, i);
            } else if (c == '\r') {
                column_ = 0, ++i;
            } else if (c == '\n') {
                // A line feed keeps the column. On the last row a real terminal would scroll; here
                // the row stays, the cells are untouched and an error is noted.
                if (row_ == rows_ - 1)
                    errors.push_back("line feed on the last row scrolls");
                else
                    ++row_;
                ++i;
            } else if (c == '\b') {
                if (column_ > 0) --column_;
                ++i;
            } else if (c < 0x20) {
                errors.push_back("control byte " + std::to_string(c));
                ++i;
            } else {
                i = character(bytes, i);
            }
        }
    }

    // The cell as it looks (canonical form).
    Term_cell look(int column, int row) const {
        const Term_cell& c = cells_[index(column, row)];
        return platform::hosts::make_cell(c.glyph, c.fg, c.bg);
    }
    // The cell as it was written: glyph and colours as sent.
    const Term_cell& raw(int column, int row) const { return cells_[index(column, row)]; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cursor_column() const { return column_; }
    int cursor_row() const { return row_; }
    bool cursor_visible() const { return cursor_visible_; }

    // Grows over the whole life of the screen and is not cleared by feed; empty means that nothing
    // unexpected has been sent so far.
    std::vector<std::string> errors;

private:
    // Row by row, counted from 0. There is no range check: in an 80-column screen, column 80 of
    // row 0 would name the first cell of row 1.
    std::size_t index(int column, int row) const { return static_cast<std::size_t>(row * columns_ + column); }

    std::size_t character(const std::string& bytes, std::size_t i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the UTF-8 length, and each further byte adds six bits: E2 96 88
        // starts as 2, becomes 0x96, then 0x2588.
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t u = length == 1 ? lead : lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < length; ++k) u = (u << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        cells_[index(column_, row_)] = Term_cell{u, fg_, bg_};
        // With autowrap off the cursor stops in the last column, so a further character overwrites
        // the one there.
        if (column_ < columns_ - 1) ++column_;
        return i + length;
    }

    std::size_t escape(const std::string& bytes, std::size_t i) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            errors.push_back("ESC without CSI");
            // Skips only the ESC; the byte after it is then read as ordinary input.
            return i + 1;
        }
        std::size_t k = i + 2;
        bool is_private = false;
        if (k < bytes.size() && bytes[k] == '?') is_private = true, ++k;
        std::vector<int> params;
        std::string number;
        bool any = false;
        while (k < bytes.size() && ((bytes[k] >= '0' && bytes[k] <= '9') || bytes[k] == ';')) {
            any = true;
            if (bytes[k] == ';') {
                // -1 marks a parameter left empty, as the first one in ";5", so that p can put the
                // command's default in its place.
                params.push_back(number.empty() ? -1 : std::stoi(number));
                number.clear();
            } else {
                number += bytes[k];
            }
            ++k;
        }
        // The last parameter has no semicolon after it. Without any, the list stays empty, which
        // sgr takes as a reset.
        if (any) params.push_back(number.empty() ? -1 : std::stoi(number));
        if (k >= bytes.size()) {
            errors.push_back("unfinished CSI");
            return k;
        }
        const char f = bytes[k];
        // A missing, empty or zero parameter gives the fallback, so "CSI C" and "CSI 0 C" both
        // move by one.
        auto p = [&](std::size_t n, int fallback) { return n < params.size() && params[n] > 0 ? params[n] : fallback; };
        auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
        if (is_private) {
            if (f != 'h' && f != 'l') errors.push_back(std::string("private CSI ") + f);
            // Mode 25 is the cursor's visibility; other modes set or cleared this way pass without
            // an error.
            for (int m : params)
                if (m == 25) cursor_visible_ = f == 'h';
            return k + 1;
        }
        switch (f) {
        case 'H':
            // Positions are sent from 1, row first, and kept from 0: "CSI 3;5H" gives row 2,
            // column 4.
            row_ = clamp(p(0, 1) - 1, 0, rows_ - 1);
            column_ = clamp(p(1, 1) - 1, 0, columns_ - 1);
            break;
        case 'A': row_ = clamp(row_ - p(0, 1), 0, rows_ - 1); break;
        case 'B': row_ = clamp(row_ + p(0, 1), 0, rows_ - 1); break;
        case 'C': column_ = clamp(column_ + p(0, 1), 0, columns_ - 1); break;
        case 'D': column_ = clamp(column_ - p(0, 1), 0, columns_ - 1); break;
        case 'G': column_ = clamp(p(0, 1) - 1, 0, columns_ - 1); break;
        case 'd': row_ = clamp(p(0, 1) - 1, 0, rows_ - 1); break;
        case 'X':
            for (int x = column_; x < columns_ && x < column_ + p(0, 1); ++x) cells_[index(x, row_)] = blank();
            break;
        case 'P': {
            // Limited to the cells left in the row: at column 78 of 80, deleting 5 gives n = 2 and
            // blanks both. Copying from left to right reads each source cell before it is
            // overwritten.
            const int n = std::min(p(0, 1), columns_ - column_);
            for (int x = column_; x < columns_; ++x)
                cells_[index(x, row_)] = x + n < columns_ ? cells_[index(x + n, row_)] : blank();
            break;
        }
        case 'J':
            // The fallback is 0 here, so a bare "CSI J" is noted as an error too. The whole screen
            // is cleared in either case, and the cursor stays where it is.
            if (p(0, 0) != 2) errors.push_back("only erase display 2 is expected");
            for (Term_cell& c : cells_) c = blank();
            break;
        case 'm': sgr(params); break;
        default: errors.push_back(std::string("CSI ") + f);
        }
        return k + 1;
    }

    // Erased cells take the current background (xterm's bce).
    Term_cell blank() const { return Term_cell{U' ', platform::hosts::default_color, bg_}; }

    void sgr(const std::vector<int>& params) {
        if (params.empty()) return reset();
        // Parameters apply from left to right, so "0;31" resets first and then sets the foreground
        // to 1. Bright codes follow the first eight colours: 93 gives 11.
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int v = params[i] < 0 ? 0 : params[i];
            if (v == 0)
                reset();
            else if (v == 39)
                fg_ = platform::hosts::default_color;
            else if (v == 49)
                bg_ = platform::hosts::default_color;
            else if (v >= 30 && v <= 37)
                fg_ = static_cast<Term_color>(v - 30);
            else if (v >= 90 && v <= 97)
                fg_ = static_cast<Term_color>(v - 90 + 8);
            else if (v >= 40 && v <= 47)
                bg_ = static_cast<Term_color>(v - 40);
            else if (v >= 100 && v <= 107)
                bg_ = static_cast<Term_color>(v - 100 + 8);
            else if ((v == 38 || v == 48) && i + 1 < params.size()) {
                Term_color c = 0;
                if (params[i + 1] == 5 && i + 2 < params.size()) {
                    c = static_cast<Term_color>(params[i + 2]);
                    // Steps over the parameters used up here, so that a colour number is not read
                    // again as a code of its own.
                    i += 2;
                } else if (params[i + 1] == 2 && i + 4 < params.size()) {
                    // Red, green and blue are packed into one number: 255, 128, 0 gives 0xFF8000.
                    c = static_cast<Term_color>((params[i + 2] << 16) | (params[i + 3] << 8) | params[i + 4]);
                    i += 4;
                } else {
                    errors.push_back("bad extended colour");
                }
                (v == 38 ? fg_ : bg_) = c;
            } else {
                errors.push_back("SGR " + std::to_string(v));
            }
        }
    }
    void reset() { fg_ = bg_ = platform::hosts::default_color; }

    int columns_;
    int rows_;
    std::vector<Term_cell> cells_;
    int column_ = 0;
    int row_ = 0;
    // The colours for cells written from now on; changing them leaves the cells already on the
    // screen as they are.
    Term_color fg_ = platform::hosts::default_color;
    Term_color bg_ = platform::hosts::default_color;
    bool cursor_visible_ = true;
};

} // namespace vt

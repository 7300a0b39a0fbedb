// What a text terminal should show for one screen state: a grid of
// character cells, the text console as characters and mode 13h as half
// blocks (two pixels a cell), placed at the top left. As in the window's
// picture, attribute bit 7 is background intensity: nothing blinks.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/hosts/terminal/terminal_palette.h"

namespace platform::hosts {

constexpr char32_t upper_half_block = U'\u2580';
constexpr char32_t lower_half_block = U'\u2584';
constexpr char32_t full_block = U'\u2588';

struct Term_cell {
    char32_t glyph = U' ';
    Term_color fg = default_color;
    Term_color bg = default_color;
    friend bool operator==(const Term_cell&, const Term_cell&) = default;
};

// One cell in its canonical form, so that cells that look the same compare
// equal: a blank has no foreground, a full block is a blank of its
// foreground colour, and a lower half block is stored as the upper one
// with the colours swapped.
Term_cell make_cell(char32_t glyph, Term_color fg, Term_color bg);

struct Cell_position {
    int column = 0;
    int row = 0;
    friend bool operator==(const Cell_position&, const Cell_position&) = default;
};

class Cell_grid {
public:
    Cell_grid() = default;
    Cell_grid(int columns, int rows)
        : columns_(columns),
          rows_(rows),
          cells_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)) {}

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    Term_cell& at(int column, int row) { return cells_[index(column, row)]; }
    const Term_cell& at(int column, int row) const { return cells_[index(column, row)]; }
    void fill(const Term_cell& cell) { std::fill(cells_.begin(), cells_.end(), cell); }

    // Where the text cursor shows, if it does.
    std::optional<Cell_position> cursor;

private:
    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
    }
    int columns_ = 0;
    int rows_ = 0;
    std::vector<Term_cell> cells_;
};

// Size of the picture of mode 13h on a terminal of the given size: the
// full 320x100 cells where it fits, else scaled down alike in both
// directions to fit. pixel_rows is the height in half cells.
struct Graphics_layout {
    int columns = 0;
    int pixel_rows = 0;
    int rows() const { return (pixel_rows + 1) / 2; }
};
Graphics_layout graphics_layout(int terminal_columns, int terminal_rows);

// Fills `grid` (the terminal's size) with the picture of `state` at its top
// left, the rest in the terminal's default colours. A picture larger than
// the grid is cut off at its edges.
void compose_picture(const pc::Screen_state& state, Color_depth depth, Cell_grid& grid);

// Composes the pictures of successive screen states into a grid of a
// fixed size, again only the cell rows whose video memory or text changed
// (all of them after a change of mode or palette).
class Picture_composer {
public:
    Picture_composer() = default;
    Picture_composer(int columns, int rows, Color_depth depth);

    // Brings grid() to the picture of `state`, as compose_picture does.
    void compose(const pc::Screen_state& state);
    const Cell_grid& grid() const { return grid_; }
    // One flag a row of grid(): the rows the last compose() may have
    // changed.
    const std::vector<bool>& changed_rows() const { return changed_rows_; }

    // The colours of the 256 registers, and their brightness for a
    // reduced picture.
    struct Palette {
        Term_color colors[256];
        int luma[256];
    };

private:
    void compose_whole(const pc::Screen_state& state);

    Color_depth depth_ = Color_depth::truecolor;
    Cell_grid grid_;
    std::vector<bool> changed_rows_;
    // Of each cell row of mode 13h, the video memory rows it shows.
    std::vector<int> first_source_row_;
    std::vector<int> end_source_row_;
    bool have_source_ = false;
    std::unique_ptr<pc::Screen_state> source_; // what grid_ shows
    Palette palette_{};
};

// Fills `grid` with `text` in the terminal's default colours from its top
// left, broken into lines at spaces where it is wider than the grid.
void compose_message(std::string_view text, Cell_grid& grid);

} // namespace platform::hosts

// Turns cell grids into terminal output: keeps a model of what the
// terminal shows and sends only what differs, in few bytes (relative
// cursor moves, colours only when they change, erase runs, and rows that
// moved one or more cells to the left shifted in place).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/hosts/terminal/terminal_picture.h"

namespace platform::hosts {

// Length of the parameters append_sgr_color writes for the colour.
std::size_t sgr_color_length(Term_color c, bool background, Color_depth depth);

class Terminal_encoder {
public:
    explicit Terminal_encoder(Color_depth depth) : depth_(depth) {}

    // Clears the terminal of `columns` x `rows` cells to its default colours
    // and hides the cursor; the model starts from there.
    void reset(int columns, int rows, std::string& out);

    // Appends what turns the terminal into `target`, which has the size of
    // the last reset. Appends nothing when nothing differs. Where given,
    // `changed_rows` flags the rows in which `target` may differ from the
    // grid of the last update; the others are not looked at (unless the
    // terminal was reset since).
    void update(const Cell_grid& target, std::string& out, const std::vector<bool>* changed_rows = nullptr);

    const Cell_grid& shown() const { return shown_; }
    Color_depth depth() const { return depth_; }

private:
    struct Pen {
        Term_color fg = default_color;
        Term_color bg = default_color;
        friend bool operator==(const Pen&, const Pen&) = default;
    };

    void update_row(const Cell_grid& target, int row, std::string& out);
    bool shift_row(const Cell_grid& target, int row, int first, std::string& out);
    void put_cell(const Term_cell& cell, std::string& out);
    void move_to(int column, int row, std::string& out, const Cell_grid* target);
    bool writes_without_pen_change(const Term_cell& cell) const;
    void set_pen(const Pen& pen, std::string& out);
    // What append_pen_change writes: "0;" first or not, which colours, and
    // the length of the whole sequence (0: nothing to write).
    struct Pen_change {
        bool reset = false;
        bool fg = false;
        bool bg = false;
        std::size_t length = 0;
    };
    Pen_change pen_change(const Pen& from, const Pen& to) const;
    void append_pen_change(const Pen& from, const Pen& to, std::string& out) const;
    std::size_t pen_change_cost(const Pen& to) const;
    void write_waiting_cells(const Cell_grid& target, std::string& out);
    // The waiting cells fall into groups that one pen writes all at once:
    // blanks of one background, half blocks of one pair of colours (either
    // way up), other glyphs of one foreground and background.
    enum class Kind : unsigned char { blank, half, glyph };
    struct Group_key {
        Kind kind;
        Pen pen; // blank: its background only; half: the two colours in order of value
        friend bool operator==(const Group_key&, const Group_key&) = default;
    };
    struct Group_key_hash {
        std::size_t operator()(const Group_key& k) const {
            return (static_cast<std::size_t>(k.pen.fg) * 0x9E3779B97F4A7C15ull) ^
                   (static_cast<std::size_t>(k.pen.bg) * 0xC2B2AE3D27D4EB4Full) ^ static_cast<std::size_t>(k.kind);
        }
    };
    struct Group {
        Kind kind;
        Pen pen;   // the colours of its first cell
        int first; // index in todo_; the rest follow through next_
        int last;
        int cells;
        bool written;
    };
    void group_waiting_cells(const Cell_grid& target);
    // Writes, in the order they came, the waiting cells the current pen
    // shows; returns how many.
    std::size_t write_with_pen(const Cell_grid& target, std::string& out);
    // The colours to change to for the cells still to be written.
    Pen best_pen() const;

    Color_depth depth_;
    Cell_grid shown_;
    Pen pen_;
    bool cursor_known_ = false;
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    bool cursor_visible_ = false;
    bool shows_last_update_ = false; // shown_ is the grid of the last update
    // Scratch space of update, kept to spare allocations.
    std::vector<Cell_position> todo_; // cells still to write, in the order found
    std::vector<int> next_;           // the next cell of the same group, -1 at its end
    std::vector<Group> groups_;       // in the order of their first cells
    std::unordered_map<Group_key, int, Group_key_hash> group_of_;
    struct Candidate {
        Pen pen;
        int cells;
    };
    mutable std::vector<Candidate> candidates_;
    mutable std::unordered_map<Group_key, int, Group_key_hash> candidate_of_;
};

} // namespace platform::hosts

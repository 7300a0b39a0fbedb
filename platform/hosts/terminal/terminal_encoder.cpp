#include "platform/hosts/terminal/terminal_encoder.h"

#include <algorithm>

#include "platform/picture/cp437.h"

namespace platform::hosts {

namespace {

// A run of at least this many changed blanks is erased (ECH) rather than
// written: the erase and the move after it cost about as much.
constexpr int erase_min_cells = 10;
// Rows are tried shifted left by up to this many cells.
constexpr int max_shift_cells = 3;
// A shift must save at least this many cell writes to pay for itself.
constexpr int shift_min_saving = 8;
// Longest stretch of unchanged cells written over instead of moved past.
constexpr int max_rewrite_cells = 8;

constexpr const char* csi = "\x1b[";

std::size_t decimal_digits(unsigned v) {
    if (v < 1000) return v < 10 ? 1 : v < 100 ? 2 : 3;
    std::size_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

void append_decimal(std::string& out, unsigned v) {
    char digits[10];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out += digits[--n];
}

void append_csi(std::string& out, int n, char final_byte) {
    out += csi;
    if (n != 1) append_decimal(out, static_cast<unsigned>(n));
    out += final_byte;
}

// Whether two cells differ, without branches (to count many at a time).
int differs(const Term_cell& a, const Term_cell& b) {
    return ((static_cast<std::uint32_t>(a.glyph) ^ static_cast<std::uint32_t>(b.glyph)) | (a.fg ^ b.fg) |
            (a.bg ^ b.bg)) != 0;
}

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Length of what append_csi writes.
std::size_t csi_length(int n) { return 3 + (n != 1 ? decimal_digits(static_cast<unsigned>(n)) : 0); }

} // namespace

std::size_t sgr_color_length(Term_color c, bool background, Color_depth depth) {
    if (c == default_color) return 2;
    switch (depth) {
    case Color_depth::truecolor:
        return 7 + decimal_digits((c >> 16) & 0xFF) + decimal_digits((c >> 8) & 0xFF) + decimal_digits(c & 0xFF);
    case Color_depth::palette256: return 5 + decimal_digits(c);
    case Color_depth::palette16:
        return decimal_digits((c < 8 ? (background ? 40u : 30u) : (background ? 92u : 82u)) + c);
    }
    return 0;
}

void Terminal_encoder::reset(int columns, int rows, std::string& out) {
    shown_ = Cell_grid(columns, rows);
    out += "\x1b[0m\x1b[2J\x1b[?25l";
    pen_ = Pen{};
    cursor_known_ = false;
    cursor_visible_ = false;
    shows_last_update_ = false;
}

void Terminal_encoder::update(const Cell_grid& target, std::string& out, const std::vector<bool>* changed_rows) {
    const int columns = shown_.columns();
    const int rows = shown_.rows();
    // After an update the terminal shows every cell of its grid: a row that
    // has not changed since needs nothing.
    if (!shows_last_update_) changed_rows = nullptr;
    shows_last_update_ = true;
    auto may_differ = [&](int y) { return changed_rows == nullptr || (*changed_rows)[static_cast<std::size_t>(y)]; };
    bool changed = false;
    for (int y = 0; y < rows && !changed; ++y)
        if (may_differ(y))
            for (int x = 0; x < columns && !changed; ++x) changed = shown_.at(x, y) != target.at(x, y);
    if (!changed && target.cursor == shown_.cursor) return;

    // Terminals that know synchronized output show the frame at once.
    out += "\x1b[?2026h";
    if (changed) {
        if (cursor_visible_) {
            out += "\x1b[?25l";
            cursor_visible_ = false;
        }
        todo_.clear();
        for (int y = 0; y < rows; ++y)
            if (may_differ(y)) update_row(target, y, out);
        write_waiting_cells(target, out);
    }
    if (target.cursor) {
        move_to(target.cursor->column, target.cursor->row, out, nullptr);
        if (!cursor_visible_) out += "\x1b[?25h";
        cursor_visible_ = true;
    } else if (cursor_visible_) {
        out += "\x1b[?25l";
        cursor_visible_ = false;
    }
    shown_.cursor = target.cursor;
    out += "\x1b[?2026l";
}

void Terminal_encoder::update_row(const Cell_grid& target, int y, std::string& out) {
    const int columns = shown_.columns();
    int first = 0;
    while (first < columns && shown_.at(first, y) == target.at(first, y)) ++first;
    if (first == columns) return;
    shift_row(target, y, first, out);

    // Long runs of one blank are erased in place.
    for (int x = first; x < columns;) {
        if (shown_.at(x, y) == target.at(x, y)) {
            ++x;
            continue;
        }
        const Term_cell& cell = target.at(x, y);
        if (cell.glyph == U' ') {
            int changed = 0;
            int last = x;
            for (int e = x; e < columns && target.at(e, y) == cell; ++e) {
                if (shown_.at(e, y) != cell) {
                    ++changed;
                    last = e;
                }
            }
            if (changed >= erase_min_cells) {
                move_to(x, y, out, &target);
                Pen pen = pen_;
                pen.bg = cell.bg;
                set_pen(pen, out);
                append_csi(out, last - x + 1, 'X'); // the cursor stays
                for (int e = x; e <= last; ++e) shown_.at(e, y) = cell;
                x = last + 1;
                continue;
            }
        }
        todo_.push_back(Cell_position{x, y});
        ++x;
    }
}

void Terminal_encoder::write_waiting_cells(const Cell_grid& target, std::string& out) {
    // The changed cells go in passes over the frame: each pass writes every
    // cell the current colours can show and moves past the rest, so that a
    // colour change serves many cells. A move costs a few bytes, a 24-bit
    // colour change up to twenty. A pass takes whole groups: every cell of
    // a group needs the same colours.
    group_waiting_cells(target);
    std::size_t left = todo_.size();
    while (left > 0) {
        const std::size_t wrote = write_with_pen(target, out);
        left -= wrote;
        if (wrote == 0) set_pen(best_pen(), out);
    }
}

void Terminal_encoder::group_waiting_cells(const Cell_grid& target) {
    groups_.clear();
    group_of_.clear();
    next_.assign(todo_.size(), -1);
    for (std::size_t i = 0; i < todo_.size(); ++i) {
        const Term_cell& cell = target.at(todo_[i].column, todo_[i].row);
        Group_key key{Kind::glyph, Pen{cell.fg, cell.bg}};
        if (cell.glyph == U' ') {
            key = Group_key{Kind::blank, Pen{default_color, cell.bg}};
        } else if (cell.glyph == upper_half_block) {
            key = Group_key{Kind::half, Pen{std::min(cell.fg, cell.bg), std::max(cell.fg, cell.bg)}};
        }
        const int index = static_cast<int>(i);
        const auto [found, added] = group_of_.try_emplace(key, static_cast<int>(groups_.size()));
        if (added) {
            groups_.push_back(Group{key.kind, Pen{cell.fg, cell.bg}, index, index, 1, false});
        } else {
            Group& group = groups_[static_cast<std::size_t>(found->second)];
            next_[static_cast<std::size_t>(group.last)] = index;
            group.last = index;
            ++group.cells;
        }
    }
}

std::size_t Terminal_encoder::write_with_pen(const Cell_grid& target, std::string& out) {
    const Group_key keys[] = {
        {Kind::blank, Pen{default_color, pen_.bg}},
        {Kind::half, Pen{std::min(pen_.fg, pen_.bg), std::max(pen_.fg, pen_.bg)}},
        {Kind::glyph, pen_},
    };
    int heads[3];
    std::size_t cells = 0;
    for (int k = 0; k < 3; ++k) {
        heads[k] = -1;
        const auto found = group_of_.find(keys[k]);
        if (found == group_of_.end()) continue;
        Group& group = groups_[static_cast<std::size_t>(found->second)];
        if (group.written) continue;
        group.written = true;
        heads[k] = group.first;
        cells += static_cast<std::size_t>(group.cells);
    }
    // The groups' cells in the order they were found.
    for (;;) {
        int k = -1;
        for (int j = 0; j < 3; ++j)
            if (heads[j] >= 0 && (k < 0 || heads[j] < heads[k])) k = j;
        if (k < 0) break;
        const Cell_position p = todo_[static_cast<std::size_t>(heads[k])];
        heads[k] = next_[static_cast<std::size_t>(heads[k])];
        move_to(p.column, p.row, out, &target);
        put_cell(target.at(p.column, p.row), out);
    }
    return cells;
}

Terminal_encoder::Pen Terminal_encoder::best_pen() const {
    // The colours most of the waiting cells need; among as many, the
    // cheapest to change to. A half block counts for either way up.
    std::vector<Candidate>& candidates = candidates_;
    candidates.clear();
    candidate_of_.clear();
    auto find = [&](const Pen& pen) {
        const auto found = candidate_of_.find(Group_key{Kind::glyph, pen});
        return found == candidate_of_.end() ? -1 : found->second;
    };
    for (const Group& group : groups_) {
        if (group.written) continue;
        Pen pen = group.pen;
        int found = -1;
        if (group.kind == Kind::blank) {
            pen.fg = pen_.fg; // a blank needs only its background
            found = find(pen);
        } else if (group.kind == Kind::half) {
            const Pen swapped{pen.bg, pen.fg};
            if (pen_change_cost(swapped) < pen_change_cost(pen)) pen = swapped;
            const int straight = find(pen);
            const int other = find(Pen{pen.bg, pen.fg});
            found = straight < 0 ? other : other < 0 ? straight : std::min(straight, other);
        } else {
            found = find(pen);
        }
        if (found >= 0) {
            candidates[static_cast<std::size_t>(found)].cells += group.cells;
        } else {
            candidate_of_.emplace(Group_key{Kind::glyph, pen}, static_cast<int>(candidates.size()));
            candidates.push_back({pen, group.cells});
        }
    }
    const Candidate* best = &candidates.front();
    std::size_t best_cost = pen_change_cost(best->pen);
    for (const Candidate& c : candidates) {
        if (c.cells < best->cells) continue;
        const std::size_t cost = pen_change_cost(c.pen);
        if (c.cells > best->cells || cost < best_cost) {
            best = &c;
            best_cost = cost;
        }
    }
    return best->pen;
}

bool Terminal_encoder::shift_row(const Cell_grid& target, int y, int first, std::string& out) {
    const int columns = shown_.columns();
    const Term_cell blank{};
    int plain = 0;
    for (int x = first; x < columns; ++x) plain += shown_.at(x, y) != target.at(x, y);
    // Only a shift that leaves at most plain - shift_min_saving cells to
    // write pays; the count of any other stops as soon as it reaches that.
    if (plain < shift_min_saving) return false;
    int best_shift = 0;
    int best = plain - shift_min_saving + 1;
    const Term_cell* shown = &shown_.at(0, y);
    const Term_cell* wanted = &target.at(0, y);
    for (int k = 1; k <= max_shift_cells && first + k < columns; ++k) {
        // Counted in blocks without a branch a cell; a count that reached
        // `best` only needs to have reached it.
        int mismatches = 0;
        for (int x = first; x < columns - k && mismatches < best;) {
            const int end = std::min(columns - k, x + 32);
            for (; x < end; ++x) mismatches += differs(shown[x + k], wanted[x]);
        }
        for (int x = columns - k; x < columns && mismatches < best; ++x) mismatches += differs(blank, wanted[x]);
        if (mismatches < best) {
            best = mismatches;
            best_shift = k;
        }
    }
    if (best_shift == 0) return false;

    // DCH pulls the rest of the row left and fills the right end with the
    // current background, which is made the default one first.
    move_to(first, y, out, &target);
    Pen pen = pen_;
    pen.bg = default_color;
    set_pen(pen, out);
    append_csi(out, best_shift, 'P');
    for (int x = first; x < columns; ++x)
        shown_.at(x, y) = x + best_shift < columns ? shown_.at(x + best_shift, y) : blank;
    return true;
}

void Terminal_encoder::put_cell(const Term_cell& cell, std::string& out) {
    if (cell.glyph == U' ') {
        // Always a blank on its background: a full block in the foreground
        // colour leaves a rim of the background in many fonts.
        Pen pen = pen_;
        pen.bg = cell.bg;
        set_pen(pen, out);
        out += ' ';
    } else if (cell.glyph == upper_half_block) {
        const Pen upper{cell.fg, cell.bg};
        const Pen lower{cell.bg, cell.fg};
        // The pen in place costs nothing, either way up (its two colours differ).
        if (pen_ == lower || (pen_ != upper && pen_change_cost(lower) < pen_change_cost(upper))) {
            set_pen(lower, out);
            picture::append_utf8(out, lower_half_block);
        } else {
            set_pen(upper, out);
            picture::append_utf8(out, upper_half_block);
        }
    } else {
        set_pen(Pen{cell.fg, cell.bg}, out);
        picture::append_utf8(out, cell.glyph);
    }
    shown_.at(cursor_column_, cursor_row_) = cell;
    // With autowrap off the cursor stays in the last column; it is placed
    // afresh rather than relied on there.
    if (cursor_column_ + 1 < shown_.columns())
        ++cursor_column_;
    else
        cursor_known_ = false;
}

bool Terminal_encoder::writes_without_pen_change(const Term_cell& cell) const {
    if (cell.glyph == U' ') return pen_.bg == cell.bg;
    if (cell.glyph == upper_half_block)
        return (pen_.fg == cell.fg && pen_.bg == cell.bg) || (pen_.fg == cell.bg && pen_.bg == cell.fg);
    return pen_ == Pen{cell.fg, cell.bg};
}

void Terminal_encoder::move_to(int column, int row, std::string& out, const Cell_grid* target) {
    if (cursor_known_ && column == cursor_column_ && row == cursor_row_) return;

    // The moves are costed first and only the cheapest is written out.
    enum class Horizontal { none, carriage_return, step, backspaces, to_column };
    enum class Vertical { none, line_feeds, step, to_row };
    const std::size_t absolute = 3 + (row != 0 || column != 0 ? decimal_digits(static_cast<unsigned>(row + 1)) : 0) +
                                 (column != 0 ? 1 + decimal_digits(static_cast<unsigned>(column + 1)) : 0);
    std::size_t best = absolute;
    bool relative = false;
    Horizontal horizontal = Horizontal::none;
    Vertical vertical = Vertical::none;
    const int dx = column - cursor_column_;
    const int dy = row - cursor_row_;

    if (cursor_known_) {
        std::size_t horizontal_cost = 0;
        if (dx != 0) {
            auto consider = [&](Horizontal h, std::size_t cost) {
                if (horizontal == Horizontal::none || cost < horizontal_cost) {
                    horizontal = h;
                    horizontal_cost = cost;
                }
            };
            if (column == 0) consider(Horizontal::carriage_return, 1);
            consider(Horizontal::step, csi_length(dx > 0 ? dx : -dx));
            if (dx < 0 && -dx <= 3) consider(Horizontal::backspaces, static_cast<std::size_t>(-dx));
            consider(Horizontal::to_column, 3 + decimal_digits(static_cast<unsigned>(column + 1)));
        }
        std::size_t vertical_cost = 0;
        if (dy > 0 && dy <= 3) {
            vertical = Vertical::line_feeds; // output is raw: a line feed only
            vertical_cost = static_cast<std::size_t>(dy);
        } else if (dy != 0) {
            vertical = Vertical::step;
            vertical_cost = csi_length(dy > 0 ? dy : -dy);
            const std::size_t to_row = 3 + decimal_digits(static_cast<unsigned>(row + 1));
            if (to_row < vertical_cost) {
                vertical = Vertical::to_row;
                vertical_cost = to_row;
            }
        }
        if (vertical_cost + horizontal_cost < best) {
            best = vertical_cost + horizontal_cost;
            relative = true;
        }

        // Writing over a few unchanged cells may be cheaper than any move.
        if (target != nullptr && dy == 0 && column > cursor_column_ && column - cursor_column_ <= max_rewrite_cells) {
            std::size_t cost = 0;
            bool possible = true;
            for (int x = cursor_column_; x < column && possible; ++x) {
                const Term_cell& cell = shown_.at(x, row);
                possible = writes_without_pen_change(cell);
                cost += utf8_length(cell.glyph);
            }
            if (possible && cost < best) {
                while (cursor_column_ < column) put_cell(shown_.at(cursor_column_, row), out);
                return;
            }
        }
    }

    if (!relative) {
        out += csi;
        if (row != 0 || column != 0) append_decimal(out, static_cast<unsigned>(row + 1));
        if (column != 0) {
            out += ';';
            append_decimal(out, static_cast<unsigned>(column + 1));
        }
        out += 'H';
    } else {
        switch (vertical) {
        case Vertical::none: break;
        case Vertical::line_feeds: out.append(static_cast<std::size_t>(dy), '\n'); break;
        case Vertical::step: append_csi(out, dy > 0 ? dy : -dy, dy > 0 ? 'B' : 'A'); break;
        case Vertical::to_row:
            out += csi;
            append_decimal(out, static_cast<unsigned>(row + 1));
            out += 'd';
            break;
        }
        switch (horizontal) {
        case Horizontal::none: break;
        case Horizontal::carriage_return: out += '\r'; break;
        case Horizontal::step: append_csi(out, dx > 0 ? dx : -dx, dx > 0 ? 'C' : 'D'); break;
        case Horizontal::backspaces: out.append(static_cast<std::size_t>(-dx), '\b'); break;
        case Horizontal::to_column:
            out += csi;
            append_decimal(out, static_cast<unsigned>(column + 1));
            out += 'G';
            break;
        }
    }
    cursor_known_ = true;
    cursor_column_ = column;
    cursor_row_ = row;
}

void Terminal_encoder::set_pen(const Pen& pen, std::string& out) {
    append_pen_change(pen_, pen, out);
    pen_ = pen;
}

namespace {

// The SGR parameters that turn `base` into `to`: which colours, and their length.
struct Sgr_params {
    bool fg = false;
    bool bg = false;
    std::size_t length = 0;
};

template <typename Pen>
Sgr_params sgr_params(const Pen& base, const Pen& to, Color_depth depth) {
    Sgr_params p;
    p.fg = to.fg != base.fg;
    p.bg = to.bg != base.bg;
    if (p.fg) p.length += sgr_color_length(to.fg, false, depth);
    if (p.bg) p.length += sgr_color_length(to.bg, true, depth);
    if (p.fg && p.bg) p.length += 1; // the ';' between them
    return p;
}

} // namespace

// From a reset ("0", or nothing at all) only what is not default is set;
// that is chosen when it is shorter than changing what differs, and always
// to go back to the default colours.
Terminal_encoder::Pen_change Terminal_encoder::pen_change(const Pen& from, const Pen& to) const {
    Pen_change change;
    if (from == to) return change;
    const Sgr_params differ = sgr_params(from, to, depth_);
    const Sgr_params from_reset = sgr_params(Pen{}, to, depth_);
    const std::size_t reset_length = from_reset.length == 0 ? 0 : 2 + from_reset.length;
    if (reset_length < differ.length || to == Pen{}) {
        change.reset = from_reset.length != 0;
        change.fg = from_reset.fg;
        change.bg = from_reset.bg;
        change.length = 3 + reset_length;
    } else {
        change.fg = differ.fg;
        change.bg = differ.bg;
        change.length = 3 + differ.length;
    }
    return change;
}

void Terminal_encoder::append_pen_change(const Pen& from, const Pen& to, std::string& out) const {
    const Pen_change change = pen_change(from, to);
    if (change.length == 0) return;
    out += csi;
    if (change.reset) out += "0;";
    if (change.fg) append_sgr_color(out, to.fg, false, depth_);
    if (change.fg && change.bg) out += ';';
    if (change.bg) append_sgr_color(out, to.bg, true, depth_);
    out += 'm';
}

std::size_t Terminal_encoder::pen_change_cost(const Pen& to) const { return pen_change(pen_, to).length; }

} // namespace platform::hosts

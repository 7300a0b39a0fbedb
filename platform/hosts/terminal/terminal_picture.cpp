/*
 * Turns a snapshot of the PC screen into a grid of terminal cells: text mode gives one cell per
 * character, graphics mode packs two pixel rows into each row of half blocks and shrinks the
 * picture where the terminal is too small. It can be done in one go, or by a composer that keeps
 * the last snapshot and recomposes just the rows whose source memory differs, flagging them for
 * the encoder. Both ways share the same row functions, so a row composed alone comes out as it
 * would in a whole picture.
 */
#include "platform/hosts/terminal/terminal_picture.h"

#include <algorithm>

#include "platform/picture/cp437.h"
#include "platform/picture/render.h"

namespace platform::hosts {

namespace {

using Graphics_colors = Picture_composer::Palette;

// The luma comes from the colour before it is quantized, so entries the terminal shows alike can
// still differ in brightness. Its weights add up to 1000 and are not divided out: white is 255000.
void set_graphics_colors(const pc::Screen_state& state, Color_depth depth, Graphics_colors& out) {
    for (int i = 0; i < 256; ++i) {
        const picture::Rgb c = picture::dac_rgb(state.dac, static_cast<byte>(i));
        out.colors[i] = quantize(c, depth);
        out.luma[i] = 299 * static_cast<int>((c >> 16) & 0xFF) + 587 * static_cast<int>((c >> 8) & 0xFF) +
                      114 * static_cast<int>(c & 0xFF);
    }
}

// make_cell(upper_half_block, upper, lower), the one glyph of mode 13h.
Term_cell half_cell(Term_color upper, Term_color lower) {
    // Has to give the same form as make_cell, with the default foreground on a blank, or equal
    // cells would look different to the encoder.
    if (upper == lower) return Term_cell{U' ', default_color, lower};
    return Term_cell{upper_half_block, upper, lower};
}

// Rows are not checked here: end_row must not exceed text_rows(grid). Columns to the right of the
// text screen are left as they are.
void compose_text_rows(const pc::Screen_state& state, const Term_color (&colors)[16], Cell_grid& grid, int first_row,
                       int end_row) {
    const int columns = std::min(grid.columns(), pc::Vga::text_columns);
    for (int y = first_row; y < end_row; ++y) {
        for (int x = 0; x < columns; ++x) {
            // The offset uses the width of the text screen, not of the grid, which may be
            // narrower. The code comes first, then the attribute: 1Fh is colour 15 on colour 1,
            // and all four high bits count as background.
            const std::size_t i = static_cast<std::size_t>(y * pc::Vga::text_columns + x) * 2;
            const byte code = state.text[i];
            const byte attribute = state.text[i + 1];
            grid.at(x, y) = make_cell(picture::cp437_to_unicode(code), colors[attribute & 15], colors[attribute >> 4]);
        }
    }
}

void text_colors(Color_depth depth, Term_color (&colors)[16]) {
    for (int i = 0; i < 16; ++i) colors[i] = quantize(picture::text_colors()[static_cast<std::size_t>(i)], depth);
}

int text_rows(const Cell_grid& grid) { return std::min(grid.rows(), pc::Vga::text_rows); }

void set_text_cursor(const pc::Screen_state& state, Cell_grid& grid) {
    grid.cursor.reset();
    const int columns = std::min(grid.columns(), pc::Vga::text_columns);
    // A cursor outside the visible part stays unset instead of being moved to the edge.
    if (state.cursor_column >= 0 && state.cursor_column < columns && state.cursor_row >= 0 &&
        state.cursor_row < text_rows(grid))
        grid.cursor = Cell_position{state.cursor_column, state.cursor_row};
}

// The video memory rows a reduced picture's pixel row `py` shows the
// brightest pixel of.
struct Source_rows {
    int begin;
    int end;
};
// The end of one pixel row is the beginning of the next, so no memory row is left out. With 150
// pixel rows for 200, row 1 shows memory row 1 and row 2 shows rows 2 and 3. The range holds at
// least one row, which the pixel lookup relies on when it reads its first candidate.
Source_rows source_rows(const Graphics_layout& layout, int py) {
    const int y0 = py * picture::graphics_height / layout.pixel_rows;
    return {y0, std::max(y0 + 1, (py + 1) * picture::graphics_height / layout.pixel_rows)};
}

// Composes the cell rows [first_row, end_row) of mode 13h's picture.
void compose_graphics_rows(const pc::Screen_state& state, Color_depth depth, const Graphics_colors& palette,
                           Cell_grid& grid, int first_row, int end_row) {
    const Graphics_layout layout = graphics_layout(grid.columns(), grid.rows());
    const int columns = std::min(grid.columns(), layout.columns);
    // Callers may pass the grid's full height; rows below the picture keep what they hold.
    end_row = std::min({end_row, grid.rows(), layout.rows()});
    const Term_color* colors = palette.colors;
    if (layout.columns == picture::graphics_width && layout.pixel_rows == picture::graphics_height) {
        for (int y = first_row; y < end_row; ++y) {
            const byte* upper = &state.vram[static_cast<std::size_t>(2 * y * picture::graphics_width)];
            const byte* lower = upper + picture::graphics_width;
            for (int x = 0; x < columns; ++x) grid.at(x, y) = half_cell(colors[upper[x]], colors[lower[x]]);
        }
        return;
    }
    // A reduced picture shows the brightest pixel of each block, so that
    // single-pixel dots on black survive the reduction.
    // The half cell under a picture of an odd number of rows is black, as
    // the screen around mode 13h: a half block in the terminal's default
    // colours would show its foreground there.
    const Term_color black = quantize(0x000000, depth);
    int x0[picture::graphics_width];
    int x1[picture::graphics_width];
    // The column ranges are the same for all rows, so they are worked out once. At 240 columns,
    // column 2 covers memory columns 2 and 3, and column 3 covers just column 4.
    for (int px = 0; px < columns; ++px) {
        x0[px] = px * picture::graphics_width / layout.columns;
        x1[px] = std::max(x0[px] + 1, (px + 1) * picture::graphics_width / layout.columns);
    }
    auto pixel = [&](int px, int py) -> Term_color {
        if (py >= layout.pixel_rows) return black;
        const Source_rows rows = source_rows(layout, py);
        byte best = state.vram[static_cast<std::size_t>(rows.begin * picture::graphics_width + x0[px])];
        int best_luma = palette.luma[best];
        for (int y = rows.begin; y < rows.end; ++y) {
            const byte* row = &state.vram[static_cast<std::size_t>(y * picture::graphics_width)];
            for (int x = x0[px]; x < x1[px]; ++x) {
                // Compares brightness, not colour numbers, whose order says nothing about how
                // light they are. Among equals the first one found stays.
                if (palette.luma[row[x]] > best_luma) {
                    best = row[x];
                    best_luma = palette.luma[best];
                }
            }
        }
        return colors[best];
    };
    // With 47 pixel rows, cell row 23 pairs pixel row 46 with row 47, which lies past the picture
    // and comes out black.
    for (int y = first_row; y < end_row; ++y)
        for (int x = 0; x < columns; ++x) grid.at(x, y) = half_cell(pixel(x, 2 * y), pixel(x, 2 * y + 1));
}

} // namespace

// Brings a cell to one fixed form, so that the encoder sees no difference between two ways of
// writing it. The order matters: block glyphs are rewritten first, then a half block of one colour
// becomes a blank, and last a blank loses its foreground, which cannot be seen. A lower half block
// in 4 on 1 becomes an upper one in 1 on 4.
Term_cell make_cell(char32_t glyph, Term_color fg, Term_color bg) {
    if (glyph == U'\u00A0') glyph = U' ';
    // A full block in the default foreground stays a glyph: as a background, default_color would
    // select the terminal's own background instead.
    if (glyph == full_block && fg != default_color) {
        glyph = U' ';
        bg = fg;
    }
    if (glyph == lower_half_block) {
        glyph = upper_half_block;
        std::swap(fg, bg);
    }
    if (glyph == upper_half_block && fg == bg) glyph = U' ';
    if (glyph == U' ') fg = default_color;
    return Term_cell{glyph, fg, bg};
}

// A terminal of 80 x 24 gets the least of 320, 80 and 24 * 320 / 100 = 76 columns, and 76 * 200 /
// 320 = 47 pixel rows. Both results are at least 1, so later divisions by them hold even for a
// terminal without cells.
Graphics_layout graphics_layout(int terminal_columns, int terminal_rows) {
    // 320 columns by 100 rows; a smaller terminal gets the largest picture
    // of that shape that fits.
    const int columns = std::max(
        1, std::min({picture::graphics_width, terminal_columns, terminal_rows * picture::graphics_width / 100}));
    return Graphics_layout{columns, std::max(1, columns * picture::graphics_height / picture::graphics_width)};
}

void compose_picture(const pc::Screen_state& state, Color_depth depth, Cell_grid& grid) {
    // The row functions touch only the picture's own cells, so the margins have to be blanked
    // first.
    grid.fill(Term_cell{});
    grid.cursor.reset();
    if (picture::is_graphics(state)) {
        Graphics_colors palette;
        set_graphics_colors(state, depth, palette);
        compose_graphics_rows(state, depth, palette, grid, 0, grid.rows());
    } else {
        Term_color colors[16];
        text_colors(depth, colors);
        compose_text_rows(state, colors, grid, 0, text_rows(grid));
        set_text_cursor(state, grid);
    }
}

// Notes for each cell row the range of video memory rows it shows. The ranges must match what
// compose_graphics_rows reads, or a change in memory would leave a stale row on the screen.
Picture_composer::Picture_composer(int columns, int rows, Color_depth depth)
    : depth_(depth),
      grid_(columns, rows),
      changed_rows_(static_cast<std::size_t>(rows), true),
      source_(std::make_unique<pc::Screen_state>()) {
    const Graphics_layout layout = graphics_layout(columns, rows);
    const bool full = layout.columns == picture::graphics_width && layout.pixel_rows == picture::graphics_height;
    for (int y = 0; y < std::min(rows, layout.rows()); ++y) {
        if (full) {
            first_source_row_.push_back(2 * y);
            end_source_row_.push_back(2 * y + 2);
        } else {
            first_source_row_.push_back(source_rows(layout, 2 * y).begin);
            // The last cell row of an odd picture has no second pixel row, so its range ends with
            // the last real one.
            end_source_row_.push_back(source_rows(layout, std::min(2 * y + 1, layout.pixel_rows - 1)).end);
        }
    }
}

void Picture_composer::compose_whole(const pc::Screen_state& state) {
    grid_.fill(Term_cell{});
    grid_.cursor.reset();
    if (picture::is_graphics(state)) {
        // The palette is filled only here; it stays right for later single rows because compose
        // comes back here when the mode or the DAC changes.
        set_graphics_colors(state, depth_, palette_);
        compose_graphics_rows(state, depth_, palette_, grid_, 0, grid_.rows());
    } else {
        Term_color colors[16];
        text_colors(depth_, colors);
        compose_text_rows(state, colors, grid_, 0, text_rows(grid_));
        set_text_cursor(state, grid_);
    }
    std::fill(changed_rows_.begin(), changed_rows_.end(), true);
    *source_ = state;
    have_source_ = true;
}

void Picture_composer::compose(const pc::Screen_state& state) {
    const bool graphics = picture::is_graphics(state);
    // A changed DAC can recolour pixels whose memory is the same, so comparing rows would miss it.
    // Text takes its colours from a fixed table and ignores the DAC.
    if (!have_source_ || state.mode != source_->mode || (graphics && state.dac != source_->dac)) {
        compose_whole(state);
        return;
    }
    std::fill(changed_rows_.begin(), changed_rows_.end(), false);
    if (graphics) {
        // Which video memory rows changed, counted up to each row.
        int changed_before[picture::graphics_height + 1];
        // Entry y counts the changed rows above row y, so a range holds a change exactly when the
        // entries at its two ends differ. If only row 5 changed, entries up to 5 are 0 and later
        // ones 1; a cell row showing rows 4 and 5 compares entries 4 and 6 and is composed again.
        changed_before[0] = 0;
        for (int y = 0; y < picture::graphics_height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y * picture::graphics_width);
            const bool changed =
                !std::equal(state.vram.begin() + static_cast<std::ptrdiff_t>(at),
                            state.vram.begin() + static_cast<std::ptrdiff_t>(at) + picture::graphics_width,
                            source_->vram.begin() + static_cast<std::ptrdiff_t>(at));
            changed_before[y + 1] = changed_before[y] + (changed ? 1 : 0);
        }
        if (changed_before[picture::graphics_height] == 0) return;
        for (std::size_t y = 0; y < first_source_row_.size(); ++y) {
            if (changed_before[end_source_row_[y]] == changed_before[first_source_row_[y]]) continue;
            compose_graphics_rows(state, depth_, palette_, grid_, static_cast<int>(y), static_cast<int>(y) + 1);
            changed_rows_[y] = true;
        }
        // Copying the video memory is enough: mode and DAC already equal the kept ones, or the
        // whole picture would have been composed.
        source_->vram = state.vram;
    } else {
        Term_color colors[16];
        bool have_colors = false;
        constexpr std::size_t row_bytes = 2 * pc::Vga::text_columns;
        for (int y = 0; y < text_rows(grid_); ++y) {
            const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row_bytes);
            if (std::equal(state.text.begin() + at, state.text.begin() + at + static_cast<std::ptrdiff_t>(row_bytes),
                           source_->text.begin() + at))
                continue;
            // The sixteen colours are quantized at the first changed row, so a still screen needs
            // no palette search.
            if (!have_colors) text_colors(depth_, colors);
            have_colors = true;
            compose_text_rows(state, colors, grid_, y, y + 1);
            changed_rows_[static_cast<std::size_t>(y)] = true;
        }
        source_->text = state.text;
        // Done on each call, as the cursor can move while the text stays the same. It is kept
        // apart from the cells and flags no row.
        set_text_cursor(state, grid_);
    }
}

// Wraps at spaces and drops what does not fit in the grid's rows. Each char is taken as one code
// point, so the text has to be plain ASCII.
void compose_message(std::string_view text, Cell_grid& grid) {
    grid.fill(Term_cell{});
    grid.cursor.reset();
    const int columns = grid.columns();
    int row = 0;
    while (!text.empty() && row < grid.rows() && columns > 0) {
        std::size_t length = std::min(text.size(), static_cast<std::size_t>(columns));
        if (length < text.size()) {
            // The search includes the position just past the line, so a word that fills the line
            // exactly is kept: "hello world" in 5 columns breaks at the space at 5. Without a
            // usable space the word is cut at the full width, so each round takes at least one
            // character.
            const std::size_t space = text.rfind(' ', length);
            if (space != std::string_view::npos && space > 0) length = space;
        }
        for (std::size_t i = 0; i < length; ++i)
            grid.at(static_cast<int>(i), row) = make_cell(static_cast<char32_t>(text[i]), default_color, default_color);
        text.remove_prefix(length);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        ++row;
    }
}

} // namespace platform::hosts

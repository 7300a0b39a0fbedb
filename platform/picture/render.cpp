/*
 * Turns the machine's screen state into an RGB picture, through palette lookups in graphics mode
 * and through the font rasteriser in text mode. render_screen draws everything and keeps nothing
 * between calls. Screen_renderer::update keeps the last picture and a copy of the bytes it came
 * from, so that it redraws just the rows whose bytes differ, unless something affecting the whole
 * picture changed. Both use the same row functions, which expect a picture already sized for the
 * mode.
 */
#include "platform/picture/render.h"

#include <cstring>

namespace platform::picture {

namespace {

// Each channel is widened to Rgb before its shift, so that red lands in bits 16 to 23: (1, 2, 3)
// gives 0x010203.
constexpr Rgb rgb(byte r, byte g, byte b) { return (Rgb{r} << 16) | (Rgb{g} << 8) | Rgb{b}; }

// The VGA's text colours are DAC values 0, 42 and 63 (21 for dark yellow's
// green and the bright colours' low components).
constexpr Rgb text_rgb(byte r6, byte g6, byte b6) { return rgb(widen_dac(r6), widen_dac(g6), widen_dac(b6)); }

constexpr std::array<Rgb, 16> vga_text_colors = {
    text_rgb(0, 0, 0),    text_rgb(0, 0, 42),   text_rgb(0, 42, 0),   text_rgb(0, 42, 42),
    text_rgb(42, 0, 0),   text_rgb(42, 0, 42),  text_rgb(42, 21, 0),  text_rgb(42, 42, 42),
    text_rgb(21, 21, 21), text_rgb(21, 21, 63), text_rgb(21, 63, 21), text_rgb(21, 63, 63),
    text_rgb(63, 21, 21), text_rgb(63, 21, 63), text_rgb(63, 63, 21), text_rgb(63, 63, 63),
};

// A text cell takes two bytes, so this is the distance between rows in the text buffer.
constexpr std::size_t text_row_bytes = 2 * static_cast<std::size_t>(pc::Vga::text_columns);

std::array<Rgb, 256> palette_of(const std::array<byte, 768>& dac) {
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = dac_rgb(dac, static_cast<byte>(i));
    return palette;
}

// Rows [first_row, end_row). Video memory holds one palette index a pixel at the picture's own
// width, so one index serves both arrays.
void render_graphics_rows(const pc::Screen_state& state, const std::array<Rgb, 256>& palette, Rgb_image& out,
                          int first_row, int end_row) {
    const auto begin = static_cast<std::size_t>(first_row) * graphics_width;
    const auto end = static_cast<std::size_t>(end_row) * graphics_width;
    for (std::size_t i = begin; i < end; ++i) out.pixels[i] = palette[state.vram[i]];
}

// Scan lines [first_y, end_y) of text mode.
void render_text_lines(const pc::Screen_state& state, const Console_font& font, const Render_options& options,
                       Rgb_image& out, int first_y, int end_y) {
    const bool cursor = options.cursor;
    std::vector<byte> line(static_cast<std::size_t>(out.width));
    for (int y = first_y; y < end_y; ++y) {
        // A hidden cursor is passed as column and row -1, a place no cell has.
        raster_text_line(state.text.data(), font, options.cell_width, y, 0, out.width,
                         cursor ? state.cursor_column : -1, cursor ? state.cursor_row : -1, line.data());
        Rgb* row = &out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width)];
        // The rasteriser leaves colour numbers, not RGB, in the line; they index a table of 16
        // entries.
        for (int x = 0; x < out.width; ++x) row[x] = vga_text_colors[line[static_cast<std::size_t>(x)]];
    }
}

// Joins the two bands with the smallest gap between them until at most
// `most` are left: each band is one update of the window, whose cost
// outweighs a few rows drawn in between.
void join_nearest_bands(std::vector<Row_span>& bands, std::size_t most) {
    // `most` must be at least 1, since a single band has no neighbour to join.
    while (bands.size() > most) {
        std::size_t at = 0;
        // Bands are in ascending order, so just neighbours need comparing. With [0, 2), [5, 6),
        // [7, 9) and `most` 2, the gaps are 3 and 1, and the last two become [5, 9). On a tie the
        // earlier pair is joined.
        for (std::size_t i = 1; i + 1 < bands.size(); ++i)
            if (bands[i + 1].begin - bands[i].end < bands[at + 1].begin - bands[at].end) at = i;
        bands[at].end = bands[at + 1].end;
        bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    }
}

} // namespace

// An entry is three consecutive bytes, red first; index 255 reads bytes 765 to 767, the end of the
// table.
Rgb dac_rgb(const std::array<byte, 768>& dac, byte index) {
    const std::size_t i = static_cast<std::size_t>(index) * 3;
    return rgb(widen_dac(dac[i]), widen_dac(dac[i + 1]), widen_dac(dac[i + 2]));
}

const std::array<Rgb, 16>& text_colors() { return vga_text_colors; }

// Every mode but this one is drawn as text.
bool is_graphics(const pc::Screen_state& state) {
    return state.mode == static_cast<byte>(pc::Video_mode::graphics320x200);
}

int picture_width(const pc::Screen_state& state, const Render_options& options) {
    return is_graphics(state) ? graphics_width : pc::Vga::text_columns * static_cast<int>(options.cell_width);
}

int picture_height(const pc::Screen_state& state) {
    return is_graphics(state) ? graphics_height : pc::Vga::text_rows * text_cell_height;
}

void render_screen(const pc::Screen_state& state, const Console_font& font, const Render_options& options,
                   Rgb_image& out) {
    out.width = picture_width(state, options);
    out.height = picture_height(state);
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    if (is_graphics(state))
        render_graphics_rows(state, palette_of(state.dac), out, 0, out.height);
    else
        render_text_lines(state, font, options, out, 0, out.height);
}

// Returns one span around all changed lines and leaves the finer list in bands_, which is rebuilt
// on each call.
Row_span Screen_renderer::update(const pc::Screen_state& state, const Console_font& font) {
    const bool graphics = is_graphics(state);
    const int width = picture_width(state, options_);
    const int height = picture_height(state);
    const bool cursor_moved =
        options_.cursor && (state.cursor_column != cursor_column_ || state.cursor_row != cursor_row_);
    // A new palette or a moved cursor changes pixels while the source bytes stay the same, so the
    // row comparison below would miss it.
    const bool whole = !have_picture_ || state.mode != mode_ || picture_.width != width || picture_.height != height ||
                       (graphics && state.dac != dac_) || (!graphics && cursor_moved);
    const byte* source = graphics ? state.vram.data() : state.text.data();
    const std::size_t row_bytes = graphics ? static_cast<std::size_t>(graphics_width) : text_row_bytes;
    const int rows = graphics ? graphics_height : pc::Vga::text_rows;
    const int lines_per_row = graphics ? 1 : text_cell_height;
    bands_.clear();

    if (whole) {
        picture_.width = width;
        picture_.height = height;
        picture_.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        have_picture_ = true;
        mode_ = state.mode;
        dac_ = state.dac;
        cursor_column_ = state.cursor_column;
        cursor_row_ = state.cursor_row;
        // Sizes the copy for the current mode as well as filling it; the row comparison relies on
        // both.
        source_.assign(source, source + row_bytes * static_cast<std::size_t>(rows));
        if (graphics) {
            palette_ = palette_of(state.dac);
            render_graphics_rows(state, palette_, picture_, 0, height);
        } else {
            render_text_lines(state, font, options_, picture_, 0, height);
        }
        bands_.push_back({0, height});
        return {0, height};
    }

    // These starting values mean that no changed row has been found yet.
    int first = rows, last = -1;
    for (int row = 0; row < rows; ++row) {
        const std::size_t at = static_cast<std::size_t>(row) * row_bytes;
        if (std::memcmp(source + at, source_.data() + at, row_bytes) == 0) continue;
        // The copy must follow each redrawn row, or the next call would compare against stale
        // bytes.
        std::memcpy(source_.data() + at, source + at, row_bytes);
        if (graphics)
            render_graphics_rows(state, palette_, picture_, row, row + 1);
        else
            render_text_lines(state, font, options_, picture_, row * lines_per_row, (row + 1) * lines_per_row);
        if (first == rows) first = row;
        last = row;
        const int line = row * lines_per_row;
        // Touching rows share a band: changed graphics rows 10, 11 and 20 give [10, 12) and [20,
        // 21).
        if (!bands_.empty() && bands_.back().end == line)
            bands_.back().end = line + lines_per_row;
        else
            bands_.push_back({line, line + lines_per_row});
    }
    // Joining comes after drawing and redraws nothing: the lines in a closed gap are unchanged and
    // still right in picture_.
    join_nearest_bands(bands_, max_bands);
    if (last < 0) return {0, 0};
    // Covers unchanged lines in between too: graphics rows 10 and 20 alone give [10, 21).
    return {first * lines_per_row, (last + 1) * lines_per_row};
}

} // namespace platform::picture

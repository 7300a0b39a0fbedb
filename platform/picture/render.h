// What the display shows, as RGB pixels: mode 13h through the DAC, text
// mode as 80x25 cells of the console font in the 16 VGA text colours.
//
// Attribute bit 7 is taken as background intensity (16 background
// colours, nothing blinks), so that a picture depends on the screen state
// alone.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/picture/console_font.h"
#include "platform/picture/text_raster.h"
#include "platform/pc/screen_state.h"

namespace platform::picture {

// One pixel: 0x00RRGGBB.
using Rgb = std::uint32_t;

struct Rgb_image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels; // row by row

    Rgb at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

struct Render_options {
    Cell_width cell_width = Cell_width::nine;
    bool cursor = false; // draw the text cursor (an underline on scan lines 14 and 15)
};

constexpr int graphics_width = 320;
constexpr int graphics_height = 200;
constexpr int text_cell_height = Console_font::glyph_height;

// A 6-bit DAC component as 8 bits: v * 255 / 63, rounded.
constexpr byte widen_dac(byte v6) { return static_cast<byte>(((v6 & 0x3F) * 255 + 31) / 63); }
Rgb dac_rgb(const std::array<byte, 768>& dac, byte index);
// The 16 text colours of the VGA (black, blue, green, cyan, red, magenta,
// brown, light grey, then their bright forms).
const std::array<Rgb, 16>& text_colors();

bool is_graphics(const pc::Screen_state& state);
// Size of the picture `state` renders to.
int picture_width(const pc::Screen_state& state, const Render_options& options);
int picture_height(const pc::Screen_state& state);

// Renders `state` into `out` (resized as needed). Text mode needs `font`.
void render_screen(const pc::Screen_state& state, const Console_font& font, const Render_options& options,
                   Rgb_image& out);

// Rows [begin, end) of a picture.
struct Row_span {
    int begin;
    int end;
    bool empty() const { return begin >= end; }
};

// Keeps one picture up to date with a stream of screen states, drawing
// again only the rows whose part of the state changed: a host that shows
// every state spends on what changed, not on the whole screen.
class Screen_renderer {
public:
    explicit Screen_renderer(Render_options options = {}) : options_(options) {}

    // Brings picture() to `state` (text mode needs `font`, the same one at
    // every update) and returns the rows that may differ from the picture
    // before: from the first changed row to the last, all of them after a
    // change of mode or palette, none when nothing changed.
    Row_span update(const pc::Screen_state& state, const Console_font& font);
    // The rows the last update() drew again, as separate bands from top to
    // bottom (at most max_bands: the nearest ones are joined beyond that),
    // so that a host presents what changed and not the rows between.
    const std::vector<Row_span>& changed_bands() const { return bands_; }
    const Rgb_image& picture() const { return picture_; }

    static constexpr std::size_t max_bands = 8;

private:
    Render_options options_;
    Rgb_image picture_;
    bool have_picture_ = false;
    byte mode_ = 0;
    std::array<byte, 768> dac_{};
    std::array<Rgb, 256> palette_{};
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    std::vector<byte> source_; // the video memory or text cells picture_ shows
    std::vector<Row_span> bands_;
};

} // namespace platform::picture

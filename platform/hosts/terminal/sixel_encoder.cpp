/*
 * Turns mode 13h frames into sixel escape sequences appended to the caller's string. draw()
 * compares the new frame with shown_ and picks the band of picture rows to send, which is the
 * whole height when shown_ is empty. encode_band() numbers the band's colours and writes one image
 * per group of at most registers_ colours, calling encode_strip() for every six rows.
 * encode_strip() relies on band_first_row_ and color_of_pixel_, so encode_band() must fill them
 * first.
 */
#include "platform/hosts/terminal/sixel_encoder.h"

#include <algorithm>
#include <unordered_map>

#include "platform/picture/render.h"

namespace platform::hosts {

namespace {

// Sixel colour components run from 0 to 100. Adding 127 rounds to the nearest: 255 gives 100 and
// 128 gives 50.
int percent(std::uint32_t component) { return static_cast<int>((component * 100 + 127) / 255); }

// A repeat such as "!3F" is no shorter than "FFF", so the short form starts at four.
void append_run(std::string& out, int count, char sixel) {
    if (count >= 4) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

} // namespace

Sixel_encoder::Sixel_encoder(int color_registers) : registers_(std::clamp(color_registers, 2, 256)) {}

void Sixel_encoder::place(const Image_placement& placement) {
    placement_ = placement;
    shown_.clear();
}

void Sixel_encoder::draw(const pc::Screen_state& state, std::string& out) {
    graphics_pixels(state, now_);
    const Image_placement& p = placement_;
    int y0 = 0;
    int y1 = p.height_px;
    if (!shown_.empty()) {
        const picture::Rect r = changed_rect(shown_, now_);
        if (r.empty()) return;
        y0 = 0;
        while (p.source_row(y0) < r.y) ++y0;
        y1 = y0;
        while (y1 < p.height_px && p.source_row(y1) < r.bottom()) ++y1;
        // An image starts at the top of a cell: the band is whole cell rows.
        const int cell = std::max(1, p.cell_px.height);
        // Rounds the start down and the end up: with 20-pixel cells, rows 47 to 63 become 40 to
        // 80. The last cell row may be cut short by the picture's height.
        y0 = y0 / cell * cell;
        y1 = std::min(p.height_px, (y1 + cell - 1) / cell * cell);
    }
    out += "\x1b[" + std::to_string(p.row + y0 / std::max(1, p.cell_px.height) + 1) + ';' +
           std::to_string(p.column + 1) + 'H';
    encode_band(y0, y1, out);
    shown_.swap(now_);
}

void Sixel_encoder::encode_band(int y0, int y1, std::string& out) {
    const Image_placement& p = placement_;
    // The colours of the source rows the band shows, numbered in order of
    // first use.
    const int sy0 = p.source_row(y0);
    const int sy1 = p.source_row(y1 - 1) + 1;
    band_first_row_ = sy0;
    std::unordered_map<std::uint32_t, int> number;
    band_colors_.clear();
    color_of_pixel_.resize(static_cast<std::size_t>((sy1 - sy0) * picture::graphics_width));
    for (int sy = sy0; sy < sy1; ++sy) {
        for (int x = 0; x < picture::graphics_width; ++x) {
            const std::uint32_t c = now_[static_cast<std::size_t>(sy * picture::graphics_width + x)];
            // The size before the push is the next free number, so a colour's number is also its
            // index in band_colors_.
            auto [it, added] = number.try_emplace(c, static_cast<int>(band_colors_.size()));
            if (added) band_colors_.push_back(c);
            color_of_pixel_[static_cast<std::size_t>((sy - sy0) * picture::graphics_width + x)] = it->second;
        }
    }
    const int colors = static_cast<int>(band_colors_.size());
    // With 16 registers, 40 colours make three images of 16, 16 and 8. Each image numbers its
    // registers from 0 again, hence the `first` offset.
    for (int first = 0; first < colors; first += registers_) {
        const int group = std::min(registers_, colors - first);
        // 1:1 pixels, unset pixels transparent, the band's size.
        out += "\x1bP9;1;0q\"1;1;" + std::to_string(p.width_px) + ';' + std::to_string(y1 - y0);
        for (int i = 0; i < group; ++i) {
            const std::uint32_t c = band_colors_[static_cast<std::size_t>(first + i)];
            out += '#' + std::to_string(i) + ";2;" + std::to_string(percent(c >> 16)) + ';' +
                   std::to_string(percent((c >> 8) & 0xFF)) + ';' + std::to_string(percent(c & 0xFF));
        }
        for (int y = y0; y < y1; y += 6) {
            encode_strip(y, std::min(y + 6, y1), first, group, out);
            // '-' moves down to the next strip; after the last one it is left out, as nothing
            // follows.
            if (y + 6 < y1) out += '-';
        }
        out += "\x1b\\";
    }
}

void Sixel_encoder::encode_strip(int y, int y_end, int first_color, int colors, std::string& out) {
    const Image_placement& p = placement_;
    sixels_.assign(static_cast<std::size_t>(colors * picture::graphics_width), 0);
    // Starting with first at the width and end at 0 leaves an empty range for a colour the strip
    // doesn't use, which the output loop skips.
    first_column_.assign(static_cast<std::size_t>(colors), picture::graphics_width);
    end_column_.assign(static_cast<std::size_t>(colors), 0);
    for (int bit = 0; bit < y_end - y; ++bit) {
        const int sy = p.source_row(y + bit) - band_first_row_;
        const int* row = color_of_pixel_.data() + static_cast<std::size_t>(sy * picture::graphics_width);
        for (int x = 0; x < picture::graphics_width; ++x) {
            const int c = row[x] - first_color;
            if (c < 0 || c >= colors) continue;
            // Bit 0 is the strip's top row. If a source pixel fills the upper three rows, its bits
            // make 7, written as '?' + 7 = 'F'.
            sixels_[static_cast<std::size_t>(c * picture::graphics_width + x)] |= static_cast<unsigned char>(1 << bit);
            first_column_[static_cast<std::size_t>(c)] = std::min(first_column_[static_cast<std::size_t>(c)], x);
            end_column_[static_cast<std::size_t>(c)] = std::max(end_column_[static_cast<std::size_t>(c)], x + 1);
        }
    }
    bool any = false;
    for (int c = 0; c < colors; ++c) {
        const int x0 = first_column_[static_cast<std::size_t>(c)];
        const int x1 = end_column_[static_cast<std::size_t>(c)];
        if (x0 >= x1) continue;
        if (any) out += '$'; // back to the strip's left edge
        any = true;
        out += '#' + std::to_string(c);
        // '?' is the sixel with no bits set, so it moves right to the colour's first column
        // without painting.
        if (x0 > 0) append_run(out, x0 * p.scale, '?');
        const unsigned char* s = sixels_.data() + static_cast<std::size_t>(c * picture::graphics_width);
        for (int x = x0; x < x1;) {
            // Equal neighbours join into one run before scaling: three source columns of 'F' at
            // scale 4 become "!12F".
            int e = x + 1;
            while (e < x1 && s[e] == s[x]) ++e;
            append_run(out, (e - x) * p.scale, static_cast<char>('?' + s[x]));
            x = e;
        }
    }
}

} // namespace platform::hosts

// How an enlarged picture looks: sharp (nearest-neighbour pixels), or as a
// VGA monitor showed it, with its scan lines or with a CRT's beam, mask and
// glow. Every host and recording that shows a look draws it here, so that
// a window, a page, a terminal image, a screenshot and a video of one frame
// have the same pixels.
//
// The interface is rows in, RGB rows out: a picture (Rgb_image), the size
// it is enlarged to and the destination rows to draw into a 32-bit XRGB
// buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture/render.h"

namespace platform::picture {

enum class Look { sharp, scanlines, crt };

const char* look_name(Look look);

// The darker of the two lines each source row shows as with `scanlines`
// keeps this share of its brightness.
constexpr double scanline_gap_level = 0.70;
// Below this enlargement (destination rows per source row) a line has no
// room for a profile: `scanlines` and `crt` are drawn sharp.
constexpr double least_look_enlargement = 2.0;
// The CRT's shadow mask needs at least this many destination columns a
// source pixel; below, its stripes would beat with the pixels.
constexpr double least_mask_enlargement = 4.0;
// With `crt`, the mean brightness of a plain field is this share of its
// sharp brightness (the mask and the line gaps darken, the gain and the
// glow make up for most of it).
constexpr double crt_mean_level = 0.95;
// Share of the blurred picture the CRT's glow adds.
constexpr double crt_glow_share = 5.0 / 64;
// Source rows the glow reaches on each side.
constexpr int crt_glow_rows = 2;

// Destination pixel (x, y) of `src` enlarged to width x height shows source
// pixel (floor((2x + 1) * src.width / (2 * width)), floor((2y + 1) * src.height / (2 * height))).
int nearest_source_index(int i, int src_size, int dst_size);

// Enlarges `src` to width x height into `out` (rows `pitch_px` pixels
// apart) by that rule.
void enlarge_nearest(const Rgb_image& src, int width, int height, std::uint32_t* out, int pitch_px);
// The same for destination rows [row_begin, row_end) only; `out` is still
// the destination's first row.
void enlarge_nearest_rows(const Rgb_image& src, int width, int height, std::uint32_t* out, int pitch_px, int row_begin,
                          int row_end);

// Draws a picture enlarged with one look. It keeps tables made for the last
// size it drew at, so a host keeps one for its view.
class Look_renderer {
public:
    explicit Look_renderer(Look look = Look::sharp) : look_(look) {}

    Look look() const { return look_; }
    // The look drawn when a picture src_height rows tall is enlarged to
    // `height` rows: sharp below least_look_enlargement.
    Look look_at(int src_height, int height) const;

    // Destination rows [row_begin, row_end) of `src` enlarged to
    // width x height; `out` is the destination's first row.
    void draw_rows(const Rgb_image& src, int width, int height, std::uint32_t* out, int pitch_px, int row_begin,
                   int row_end);
    void draw(const Rgb_image& src, int width, int height, std::uint32_t* out, int pitch_px) {
        draw_rows(src, width, height, out, pitch_px, 0, height);
    }
    // The destination rows that may change when source rows first..last
    // change (the glow reaches beyond them).
    Row_span rows_showing(int src_height, int height, int first, int last) const;

    // Once per renderer, when a look was drawn sharp for want of room: a
    // line that says so; else empty.
    std::string take_fallback_notice();

private:
    void prepare(const Rgb_image& src, int width, int height);
    void draw_look_rows(const Rgb_image& src, std::uint32_t* out, int pitch_px, int row_begin, int row_end);
    void make_planes(const Rgb_image& src, int first_row, int end_row);
    void make_glow(int first_row, int end_row);
    void make_colours(int row, int step);
    void write_line(std::uint32_t* line) const;

    static constexpr int phase_steps = 64;
    // A phase step's two levels of each channel value in one entry: under
    // a stripe in the low byte, beside one in the high byte.
    using Level_pairs = std::array<std::uint16_t, 256>;
    // Destination columns [offset, offset + length) of each source pixel
    // (length 1 or 2) show its colour `colour` (see colours_).
    struct Column_run {
        int colour, offset, length;
    };

    Look look_;
    bool fell_back_ = false;
    bool noticed_ = false;
    // What the tables are made for.
    int src_width_ = 0, src_height_ = 0, width_ = 0, height_ = 0;
    bool masked_ = false;
    int factor_ = 0;                   // destination columns a source pixel, where that is whole
    std::vector<Level_pairs> levels_;  // by phase step
    std::vector<Column_run> runs_;     // where factor_ is whole
    std::vector<int> picks_;           // else, the entry of colours_ each destination column shows
    std::vector<int> rows_, steps_;    // source row and phase step of each destination row
    std::vector<byte> planes_;         // the picture's channels, a plane each, for the rows drawn
    std::vector<byte> glow_;           // the glow's share of the picture, planes as planes_
    std::vector<std::uint16_t> sums_;  // a row's vertical glow sums, padded at both ends
    std::vector<std::uint16_t> pairs_; // one line's level pairs, a plane a channel
    std::vector<Rgb> colours_;         // one line's colours of each source pixel: under the red,
                                       // green and blue stripe (the first alone where unmasked)
};

} // namespace platform::picture

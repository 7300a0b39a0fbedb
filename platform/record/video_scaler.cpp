/*
 * Enlarges a picture of palette indices, or converts an RGB picture already at the video's size,
 * into the planes of a video frame. The constructor works out once which source column and row
 * each output pixel shows, and the two index conversions then only look positions up. Both walk
 * the output row by row, make a row when its source differs from the last one made, and otherwise
 * copy the output row above. The conversions change nothing in the object, so several threads may
 * use one scaler at once, each with its own output planes.
 */
#include "platform/record/video_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/picture/composed_picture.h"

namespace platform::record {

namespace {

// Chroma tables hold samples times 64, so that four of them add up to 256
// times the mean.
constexpr int chroma_scale = 64;

// Takes the source position under the centre of each output pixel, (i + 1/2) * source / out, in
// whole numbers by doubling both sides. For 640 to 1600, outputs 0 to 5 give 0, 0, 1, 1, 1, 2, so
// columns are 2 and 3 wide in turn. The last output stays below source_size, so the map never
// points past the source.
std::vector<int> source_of_each(int out_size, int source_size) {
    std::vector<int> map(static_cast<std::size_t>(out_size));
    for (int i = 0; i < out_size; ++i)
        map[static_cast<std::size_t>(i)] = static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * source_size /
                                                            (2 * static_cast<std::int64_t>(out_size)));
    return map;
}

// Limits before rounding, so that the cast cannot wrap.
byte to_byte(double v) { return static_cast<byte>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

} // namespace

// The luma weights add up to 1, so a grey has b - luma and r - luma at zero and both chroma at
// 128. White gives Y = 16 + 219 = 235; pure blue gives Cb = 128 + 112 = 240.
Ycbcr bt709_limited(std::uint32_t rgb) {
    const double r = static_cast<double>((rgb >> 16) & 0xFF);
    const double g = static_cast<double>((rgb >> 8) & 0xFF);
    const double b = static_cast<double>(rgb & 0xFF);
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {16.0 + luma * 219.0 / 255.0, 128.0 + (b - luma) / 1.8556 * 224.0 / 255.0,
            128.0 + (r - luma) / 1.5748 * 224.0 / 255.0};
}

Video_scaler::Video_scaler(int width, int height)
    : width_(width),
      height_(height),
      source_x_(source_of_each(width, picture::composed_width)),
      wide_source_x_(source_of_each(width, wide_text_width)),
      source_y_(source_of_each(height, picture::composed_height)) {
    // Chroma is made from 2x2 blocks, hence the even sizes. From 640x400 up, no composed column or
    // row is skipped; the 720-pixel table does skip some at widths below 720.
    if (width < picture::composed_width || height < picture::composed_height || width % 2 != 0 || height % 2 != 0)
        throw std::invalid_argument("video size must be even and at least 640x400");
}

namespace {

// The pointer test settles rows repeated by the enlargement at once; memcmp finds different source
// rows with equal contents.
bool same_row(const byte* a, const byte* b, int width) {
    return a == b || std::memcmp(a, b, static_cast<std::size_t>(width)) == 0;
}

} // namespace

// Rows are made once for each different source row (or pair of rows, for
// chroma) and copied while the source repeats, as mode 13h rows do.
void Video_scaler::to_yuv420(const byte* indices, const std::array<std::uint32_t, 256>& palette, Plane y, Plane cb,
                             Plane cr, int source_width) const {
    // source_columns takes any width but 720 as 640, and the row buffers below hold 720 entries,
    // so other widths must stop here.
    if (source_width != picture::composed_width && source_width != wide_text_width)
        throw std::invalid_argument("a video's source is 640 or 720 pixels wide");
    const std::vector<int>& source_x = source_columns(source_width);
    const auto source_size = static_cast<std::size_t>(source_width);
    std::array<byte, 256> y_of{};
    std::array<int, 256> cb_of{}, cr_of{};
    // Colours are converted once per palette entry, leaving only table lookups and sums for the
    // pixels.
    for (std::size_t i = 0; i < 256; ++i) {
        const Ycbcr c = bt709_limited(palette[i]);
        y_of[i] = to_byte(c.y);
        cb_of[i] = static_cast<int>(std::lround(c.cb * chroma_scale));
        cr_of[i] = static_cast<int>(std::lround(c.cr * chroma_scale));
    }
    auto source_row = [indices, source_width](int row) {
        return indices + static_cast<std::ptrdiff_t>(row) * source_width;
    };

    std::array<byte, wide_text_width> luma{};
    const byte* made = nullptr; // the source row of the last row made
    for (int row = 0; row < height_; ++row) {
        byte* out = y.data + static_cast<std::ptrdiff_t>(row) * y.stride;
        const byte* src = source_row(source_y_[static_cast<std::size_t>(row)]);
        // Null until a row has been made, so the first row never copies from above the plane.
        if (made != nullptr && same_row(src, made, source_width)) {
            std::memcpy(out, out - y.stride, static_cast<std::size_t>(width_));
            continue;
        }
        made = src;
        // Palette lookup happens at source width, before the columns are repeated.
        for (std::size_t i = 0; i < source_size; ++i) luma[i] = y_of[src[i]];
        for (int x = 0; x < width_; ++x) out[x] = luma[static_cast<std::size_t>(source_x[static_cast<std::size_t>(x)])];
    }

    const int chroma_width = width_ / 2;
    std::array<int, wide_text_width> cb_pair{}, cr_pair{}; // top and bottom source row, each column
    const byte* made_top = nullptr;
    const byte* made_bottom = nullptr;
    for (int row = 0; row < height_ / 2; ++row) {
        // The two output rows under a chroma row may show different source rows: at height 1200
        // each source row fills three, so chroma row 1 mixes source rows 0 and 1.
        const byte* top = source_row(source_y_[static_cast<std::size_t>(2 * row)]);
        const byte* bottom = source_row(source_y_[static_cast<std::size_t>(2 * row + 1)]);
        byte* out_cb = cb.data + static_cast<std::ptrdiff_t>(row) * cb.stride;
        byte* out_cr = cr.data + static_cast<std::ptrdiff_t>(row) * cr.stride;
        // Both rows must match, since the same top row can be paired with another bottom row.
        if (made_top != nullptr && same_row(top, made_top, source_width) &&
            same_row(bottom, made_bottom, source_width)) {
            std::memcpy(out_cb, out_cb - cb.stride, static_cast<std::size_t>(chroma_width));
            std::memcpy(out_cr, out_cr - cr.stride, static_cast<std::size_t>(chroma_width));
            continue;
        }
        made_top = top;
        made_bottom = bottom;
        for (std::size_t i = 0; i < source_size; ++i) {
            cb_pair[i] = cb_of[top[i]] + cb_of[bottom[i]];
            cr_pair[i] = cr_of[top[i]] + cr_of[bottom[i]];
        }
        constexpr int half = 2 * chroma_scale; // rounds the mean of four
        for (int x = 0; x < chroma_width; ++x) {
            const auto left = static_cast<std::size_t>(source_x[static_cast<std::size_t>(2 * x)]);
            const auto right = static_cast<std::size_t>(source_x[static_cast<std::size_t>(2 * x + 1)]);
            // Two samples of 240 and two of 128 add up to 47104; with 128 added and divided by 256
            // that gives 184. A mean of samples within 16..240 needs no clamp.
            out_cb[x] = static_cast<byte>((cb_pair[left] + cb_pair[right] + half) / (4 * chroma_scale));
            out_cr[x] = static_cast<byte>((cr_pair[left] + cr_pair[right] + half) / (4 * chroma_scale));
        }
    }
}

namespace {

// bt709_limited's sums in 16.16 fixed point: luma from one pixel, the two
// chroma from the sums of four.
struct Fixed_bt709 {
    int y_r, y_g, y_b, cb_r, cb_g, cb_b, cr_r, cr_g, cr_b;
};

// Built on the first call; C++ makes that initialisation happen once even when threads arrive
// together.
const Fixed_bt709& fixed_bt709() {
    static const Fixed_bt709 f = [] {
        auto fixed = [](double v) { return static_cast<int>(std::lround(v * 65536.0)); };
        constexpr double kr = 0.2126, kg = 0.7152, kb = 0.0722, luma_range = 219.0 / 255, chroma_range = 224.0 / 255;
        // A chroma sample is the mean of four pixels' sums: a quarter each.
        constexpr double cb_scale = chroma_range / 1.8556 / 4, cr_scale = chroma_range / 1.5748 / 4;
        // Rounded, the three Cb factors still add up to zero (-1649 - 5547 + 7196), as do the Cr
        // ones, so greys keep chroma at exactly 128.
        return Fixed_bt709{fixed(kr * luma_range),     fixed(kg * luma_range), fixed(kb * luma_range),
                           fixed(-kr * cb_scale),      fixed(-kg * cb_scale),  fixed((1 - kb) * cb_scale),
                           fixed((1 - kr) * cr_scale), fixed(-kg * cr_scale),  fixed(-kb * cr_scale)};
    }();
    return f;
}

int red_of(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int green_of(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int blue_of(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

} // namespace

void Video_scaler::rgb_to_yuv420(const std::uint32_t* rgb, Plane y, Plane cb, Plane cr) const {
    const Fixed_bt709& f = fixed_bt709();
    // Each offset is the zero level plus one half, so that the shift rounds to nearest. White's
    // luma sum is 56284 * 255 + 1081344, which shifts down to 235.
    constexpr int luma_offset = (16 << 16) + (1 << 15), chroma_offset = (128 << 16) + (1 << 15);
    const auto width = static_cast<std::size_t>(width_);
    for (int row = 0; row < height_; ++row) {
        // The input rows follow each other without padding, while each plane has its own stride.
        const std::uint32_t* in = rgb + static_cast<std::size_t>(row) * width;
        byte* out = y.data + static_cast<std::ptrdiff_t>(row) * y.stride;
        for (std::size_t x = 0; x < width; ++x)
            out[x] = static_cast<byte>(
                (f.y_r * red_of(in[x]) + f.y_g * green_of(in[x]) + f.y_b * blue_of(in[x]) + luma_offset) >> 16);
    }
    for (int row = 0; row < height_ / 2; ++row) {
        const std::uint32_t* top = rgb + static_cast<std::size_t>(2 * row) * width;
        const std::uint32_t* bottom = top + width;
        byte* out_cb = cb.data + static_cast<std::ptrdiff_t>(row) * cb.stride;
        byte* out_cr = cr.data + static_cast<std::ptrdiff_t>(row) * cr.stride;
        for (std::size_t x = 0; x < width / 2; ++x) {
            const std::uint32_t four[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
            int r = 0, g = 0, b = 0;
            // Sums reach 1020 a channel; the quarter is already in the factors, and the totals fit
            // an int.
            for (const std::uint32_t p : four) {
                r += red_of(p);
                g += green_of(p);
                b += blue_of(p);
            }
            out_cb[x] =
                static_cast<byte>(std::clamp((f.cb_r * r + f.cb_g * g + f.cb_b * b + chroma_offset) >> 16, 0, 255));
            out_cr[x] =
                static_cast<byte>(std::clamp((f.cr_r * r + f.cr_g * g + f.cr_b * b + chroma_offset) >> 16, 0, 255));
        }
    }
}

// Always reads rows of 640 indices; 9-pixel text does not fit here.
void Video_scaler::to_bgr0(const byte* indices, const std::array<std::uint32_t, 256>& palette, Plane out) const {
    const byte* made = nullptr;
    for (int row = 0; row < height_; ++row) {
        byte* line = out.data + static_cast<std::ptrdiff_t>(row) * out.stride;
        const byte* src =
            indices + static_cast<std::ptrdiff_t>(source_y_[static_cast<std::size_t>(row)]) * picture::composed_width;
        if (made != nullptr && same_row(src, made, picture::composed_width)) {
            std::memcpy(line, line - out.stride, static_cast<std::size_t>(width_) * 4);
            continue;
        }
        made = src;
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t c = palette[src[source_x_[static_cast<std::size_t>(x)]]];
            // Shifts fix the byte order whatever the machine's: 0x00123456 is stored as 56, 34,
            // 12, 00.
            line[4 * x] = static_cast<byte>(c);
            line[4 * x + 1] = static_cast<byte>(c >> 8);
            line[4 * x + 2] = static_cast<byte>(c >> 16);
            line[4 * x + 3] = 0;
        }
    }
}

} // namespace platform::record

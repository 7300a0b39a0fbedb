#include "platform/picture/look.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace platform::picture {

namespace {

// Under a stripe of the mask its own colour passes whole, the others this
// share of it.
constexpr double crt_unlit_level = 0.72;
// The beam's width (standard deviation, in source rows) for a dark and a
// full channel: brighter pixels spread wider over the line.
constexpr double crt_beam_dark = 0.20;
constexpr double crt_beam_full = 0.36;

// Where destination row or column i falls inside its source pixel, from 0
// (its first edge) to 1.
double source_phase(int i, int src_size, int dst_size) {
    const std::int64_t twice = static_cast<std::int64_t>(2 * i + 1) * src_size;
    const std::int64_t period = 2 * static_cast<std::int64_t>(dst_size);
    return static_cast<double>(twice % period) / static_cast<double>(period);
}

// The beam's centre is `centre` (a phase); see prepare().
double crt_beam(double phase, double centre, double v) {
    const double d = phase - centre;
    const double sigma = crt_beam_dark + (crt_beam_full - crt_beam_dark) * v;
    return std::exp(-d * d / (2 * sigma * sigma));
}

byte to_byte(double v) { return static_cast<byte>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

} // namespace

const char* look_name(Look look) {
    switch (look) {
    case Look::scanlines: return "scanlines";
    case Look::crt: return "crt";
    case Look::sharp: break;
    }
    return "sharp";
}

int nearest_source_index(int i, int src_size, int dst_size) {
    return static_cast<int>(static_cast<std::int64_t>(2 * i + 1) * src_size /
                            (2 * static_cast<std::int64_t>(dst_size)));
}

void enlarge_nearest(const Rgb_image& src, int width, int height, std::uint32_t* out, int pitch_px) {
    enlarge_nearest_rows(src, width, height, out, pitch_px, 0, height);
}

void enlarge_nearest_rows(const Rgb_image& src, int width, int height, std::uint32_t* out, int pitch_px, int row_begin,
                          int row_end) {
    if (width <= 0 || height <= 0 || src.width <= 0 || src.height <= 0) return;
    row_begin = std::max(row_begin, 0);
    row_end = std::min(row_end, height);
    // A whole multiple of the source width repeats each source pixel that
    // many times (the sampling rule gives exactly that); other widths
    // sample through a column table.
    const int factor = width % src.width == 0 ? width / src.width : 0;
    std::vector<int> columns;
    if (factor == 0) {
        columns.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
            columns[static_cast<std::size_t>(x)] = nearest_source_index(x, src.width, width);
    }
    const std::size_t line_bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    int previous_row = -1;
    const std::uint32_t* previous_line = nullptr;
    for (int y = row_begin; y < row_end; ++y) {
        std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * pitch_px;
        const int row = nearest_source_index(y, src.height, height);
        const Rgb* s = &src.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(src.width)];
        if (row == previous_row) {
            std::memcpy(line, previous_line, line_bytes);
        } else if (factor == 1) {
            std::memcpy(line, s, line_bytes);
        } else if (factor > 1) {
            std::uint32_t* o = line;
            for (int x = 0; x < src.width; ++x, o += factor) std::fill_n(o, factor, s[x]);
        } else {
            for (int x = 0; x < width; ++x) line[x] = s[columns[static_cast<std::size_t>(x)]];
        }
        previous_row = row;
        previous_line = line;
    }
}

Look Look_renderer::look_at(int src_height, int height) const {
    if (look_ == Look::sharp || src_height <= 0) return Look::sharp;
    return height < least_look_enlargement * src_height ? Look::sharp : look_;
}

Row_span Look_renderer::rows_showing(int src_height, int height, int first, int last) const {
    if (look_at(src_height, height) == Look::crt) {
        first = std::max(first - crt_glow_rows, 0);
        last = std::min(last + crt_glow_rows, src_height - 1);
    }
    Row_span span{height, height};
    for (int y = 0; y < height; ++y) {
        const int row = nearest_source_index(y, src_height, height);
        if (row >= first && span.begin == height) span.begin = y;
        if (row > last) {
            span.end = y;
            break;
        }
    }
    if (span.end < span.begin) span.end = span.begin;
    return span;
}

std::string Look_renderer::take_fallback_notice() {
    if (!fell_back_ || noticed_) return {};
    noticed_ = true;
    return std::string("KOB_LOOK=") + look_name(look_) + ": the picture is enlarged less than " +
           std::to_string(static_cast<int>(least_look_enlargement)) + " times; it is shown sharp";
}

void Look_renderer::draw_rows(const Rgb_image& src, int width, int height, std::uint32_t* out, int pitch_px,
                              int row_begin, int row_end) {
    if (width <= 0 || height <= 0 || src.width <= 0 || src.height <= 0) return;
    if (look_at(src.height, height) == Look::sharp) {
        if (look_ != Look::sharp) fell_back_ = true;
        enlarge_nearest_rows(src, width, height, out, pitch_px, row_begin, row_end);
        return;
    }
    prepare(src, width, height);
    draw_look_rows(src, out, pitch_px, std::max(row_begin, 0), std::min(row_end, height));
}

// The tables hold, for each phase step of a line and each channel value,
// the output with and without the mask's stripe over it. The CRT's gain is
// found for each value so that a plain field of it, over the rows and
// columns of this size, averages crt_mean_level of it: the look darkens
// lines and columns, never the picture.
void Look_renderer::prepare(const Rgb_image& src, int width, int height) {
    if (src.width == src_width_ && src.height == src_height_ && width == width_ && height == height_) return;
    src_width_ = src.width;
    src_height_ = src.height;
    width_ = width;
    height_ = height;
    masked_ = look_ == Look::crt && width >= least_mask_enlargement * src.width;
    factor_ = width % src.width == 0 ? width / src.width : 0;

    std::vector<int> stripes(static_cast<std::size_t>(width));
    std::array<double, 3> lit_share{};
    for (int x = 0; x < width; ++x) {
        const int stripe = std::min(2, static_cast<int>(source_phase(x, src.width, width) * 3));
        stripes[static_cast<std::size_t>(x)] = stripe;
        lit_share[static_cast<std::size_t>(stripe)] += 1.0 / width;
    }
    // Colour 0 is the unmasked one, else the stripe's.
    auto colour_at = [&](int x) { return masked_ ? stripes[static_cast<std::size_t>(x)] : 0; };
    runs_.clear();
    picks_.clear();
    if (factor_ > 0) {
        // Runs of one colour, cut into pairs so that a pixel's run is one
        // store.
        for (int x = 0; x < factor_; ++x) {
            const int colour = colour_at(x);
            if (!runs_.empty() && runs_.back().colour == colour && runs_.back().length == 1)
                runs_.back().length = 2;
            else
                runs_.push_back({colour, x, 1});
        }
    } else {
        picks_.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
            picks_[static_cast<std::size_t>(x)] = colour_at(x) * src.width + nearest_source_index(x, src.width, width);
    }
    rows_.resize(static_cast<std::size_t>(height));
    steps_.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows_[static_cast<std::size_t>(y)] = nearest_source_index(y, src.height, height);
        steps_[static_cast<std::size_t>(y)] = static_cast<int>(source_phase(y, src.height, height) * phase_steps);
    }
    const std::size_t plane_size = static_cast<std::size_t>(src.width) * static_cast<std::size_t>(src.height);
    planes_.resize(3 * plane_size);
    glow_.resize(look_ == Look::crt ? 3 * plane_size : 0);
    sums_.resize(3 * static_cast<std::size_t>(src.width + 2 * crt_glow_rows));
    pairs_.resize(3 * static_cast<std::size_t>(src.width));
    colours_.resize((masked_ ? 3 : 1) * static_cast<std::size_t>(src.width));

    std::array<double, phase_steps> row_share{};
    for (int y = 0; y < height; ++y) {
        const int step = static_cast<int>(source_phase(y, src.height, height) * phase_steps);
        row_share[static_cast<std::size_t>(step)] += 1.0 / height;
    }

    levels_.assign(phase_steps, Level_pairs{});
    if (look_ == Look::scanlines) {
        for (int step = 0; step < phase_steps; ++step)
            for (int v = 0; v < 256; ++v) {
                const bool gap = step >= phase_steps / 2;
                const auto level = static_cast<std::uint16_t>(gap ? std::lround(v * scanline_gap_level) : v);
                levels_[static_cast<std::size_t>(step)][static_cast<std::size_t>(v)] =
                    static_cast<std::uint16_t>(level | level << 8);
            }
        return;
    }

    // One gain for all channels: with an uneven mask (a source pixel of 4
    // or 5 columns) the channels' lit shares differ a little, so their mean
    // is used.
    // The beam is centred on the destination row just above a source
    // row's middle: where a source row is an even number of rows tall, a
    // centred beam would light its two middle rows alike, and at twice the
    // size no line would show.
    const double centre = 0.5 - 0.5 * src.height / height;
    const double lit = masked_ ? (lit_share[0] + lit_share[1] + lit_share[2]) / 3 : 1.0;
    const double unlit_level = masked_ ? crt_unlit_level : 1.0;
    for (int v = 1; v < 256; ++v) {
        const double value = v / 255.0;
        auto mean_at = [&](double gain) {
            double mean = 0;
            for (int step = 0; step < phase_steps; ++step) {
                const double share = row_share[static_cast<std::size_t>(step)];
                if (share == 0) continue;
                const double beam = value * gain * crt_beam((step + 0.5) / phase_steps, centre, value);
                const double on = std::min(1.0, std::min(1.0, beam) + crt_glow_share * value);
                const double off = std::min(1.0, std::min(1.0, beam * unlit_level) + crt_glow_share * value);
                mean += share * (lit * on + (1 - lit) * off);
            }
            return mean;
        };
        double low = 0, high = 16;
        for (int i = 0; i < 40; ++i) {
            const double mid = (low + high) / 2;
            (mean_at(mid) < crt_mean_level * value ? low : high) = mid;
        }
        const double gain = (low + high) / 2;
        for (int step = 0; step < phase_steps; ++step) {
            const double beam = value * gain * crt_beam((step + 0.5) / phase_steps, centre, value);
            levels_[static_cast<std::size_t>(step)][static_cast<std::size_t>(v)] =
                static_cast<std::uint16_t>(to_byte(beam) | to_byte(beam * unlit_level) << 8);
        }
    }
}

// The picture's rows [first_row, end_row) as three planes of channel
// values, which the loops below take whole rows at a time.
void Look_renderer::make_planes(const Rgb_image& src, int first_row, int end_row) {
    const auto w = static_cast<std::size_t>(src.width);
    const std::size_t plane_size = w * static_cast<std::size_t>(src.height);
    for (int y = first_row; y < end_row; ++y) {
        const Rgb* s = &src.pixels[static_cast<std::size_t>(y) * w];
        byte* r = &planes_[static_cast<std::size_t>(y) * w];
        byte* g = r + plane_size;
        byte* b = g + plane_size;
        for (std::size_t x = 0; x < w; ++x) {
            r[x] = static_cast<byte>(s[x] >> 16);
            g[x] = static_cast<byte>(s[x] >> 8);
            b[x] = static_cast<byte>(s[x]);
        }
    }
}

// The glow: the picture blurred over crt_glow_rows pixels each way
// (binomial weights), crt_glow_share of it, for source rows
// [first_row, end_row); the planes must hold crt_glow_rows more rows on
// each side where there are any.
void Look_renderer::make_glow(int first_row, int end_row) {
    static_assert(crt_glow_rows == 2, "the weights are 1 4 6 4 1");
    const int w = src_width_, h = src_height_;
    const auto width = static_cast<std::size_t>(w);
    const std::size_t plane_size = width * static_cast<std::size_t>(h);
    const std::size_t padded = width + 2 * crt_glow_rows;
    // crt_glow_share / 256 (the weights' sum squared) in 16.16 fixed point.
    const auto scale = static_cast<std::uint32_t>(std::lround(crt_glow_share / 256.0 * 65536.0));
    for (int y = first_row; y < end_row; ++y) {
        const std::size_t near[5] = {
            static_cast<std::size_t>(std::clamp(y - 2, 0, h - 1)) * width,
            static_cast<std::size_t>(std::clamp(y - 1, 0, h - 1)) * width,
            static_cast<std::size_t>(y) * width,
            static_cast<std::size_t>(std::clamp(y + 1, 0, h - 1)) * width,
            static_cast<std::size_t>(std::clamp(y + 2, 0, h - 1)) * width,
        };
        for (std::size_t c = 0; c < 3; ++c) {
            const byte* plane = &planes_[c * plane_size];
            const byte *p0 = plane + near[0], *p1 = plane + near[1], *p2 = plane + near[2], *p3 = plane + near[3],
                       *p4 = plane + near[4];
            // The edge pixels repeat crt_glow_rows times on each side.
            std::uint16_t* v = &sums_[c * padded + crt_glow_rows];
            for (std::size_t x = 0; x < width; ++x)
                v[x] = static_cast<std::uint16_t>(p0[x] + 4 * p1[x] + 6 * p2[x] + 4 * p3[x] + p4[x]);
            v[-2] = v[-1] = v[0];
            v[width] = v[width + 1] = v[width - 1];
            byte* g = &glow_[c * plane_size + near[2]];
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t sum = v[x - 2] + 4u * v[x - 1] + 6u * v[x] + 4u * v[x + 1] + v[x + 2];
                g[x] = static_cast<byte>((sum * scale + 32768) >> 16);
            }
        }
    }
}

namespace {

// A channel's level under (shift 0) or beside (shift 8) a stripe, with
// the glow over it.
inline std::uint32_t level(std::uint16_t pair, byte glow, int shift) {
    return static_cast<std::uint32_t>(
        std::min<std::int16_t>(static_cast<std::int16_t>(((pair >> shift) & 0xFF) + glow), 255));
}

void unmasked_colours(const std::uint16_t* __restrict tr, const std::uint16_t* __restrict tg,
                      const std::uint16_t* __restrict tb, const byte* __restrict gr, const byte* __restrict gg,
                      const byte* __restrict gb, std::size_t w, Rgb* __restrict out) {
    for (std::size_t x = 0; x < w; ++x)
        out[x] = level(tr[x], gr[x], 0) << 16 | level(tg[x], gg[x], 0) << 8 | level(tb[x], gb[x], 0);
}

// Each pixel's colour under the red, the green and the blue stripe.
void masked_colours(const std::uint16_t* __restrict tr, const std::uint16_t* __restrict tg,
                    const std::uint16_t* __restrict tb, const byte* __restrict gr, const byte* __restrict gg,
                    const byte* __restrict gb, std::size_t w, Rgb* __restrict red, Rgb* __restrict green,
                    Rgb* __restrict blue) {
    for (std::size_t x = 0; x < w; ++x) {
        const std::uint32_t lr = level(tr[x], gr[x], 0), ur = level(tr[x], gr[x], 8);
        const std::uint32_t lg = level(tg[x], gg[x], 0), ug = level(tg[x], gg[x], 8);
        const std::uint32_t lb = level(tb[x], gb[x], 0), ub = level(tb[x], gb[x], 8);
        red[x] = lr << 16 | ug << 8 | ub;
        green[x] = ur << 16 | lg << 8 | ub;
        blue[x] = ur << 16 | ug << 8 | lb;
    }
}

template <int factor, bool masked>
constexpr int stripe_of(int j) {
    return masked ? std::min(2, (2 * j + 1) * 3 / (2 * factor)) : 0;
}

// A line of source pixels `factor` destination columns each, each column
// showing the colour of its stripe (or the one colour, unmasked); the
// columns' pattern is made at compile time.
template <int factor, bool masked>
void write_pixels(const Rgb* colours, std::size_t w, std::uint32_t* __restrict line) {
    const Rgb* __restrict red = colours;
    const Rgb* __restrict green = colours + (masked ? w : 0);
    const Rgb* __restrict blue = colours + (masked ? 2 * w : 0);
    for (std::size_t x = 0; x < w; ++x) {
        [&]<int... j>(std::integer_sequence<int, j...>) {
            ((line[x * factor + j] = stripe_of<factor, masked>(j) == 0   ? red[x]
                                     : stripe_of<factor, masked>(j) == 1 ? green[x]
                                                                         : blue[x]),
             ...);
        }
        (std::make_integer_sequence<int, factor>{});
    }
}

} // namespace

// colours_ for source row `row` at a phase step: each pixel's colour under
// each stripe of the mask, or its one colour where there is no mask.
void Look_renderer::make_colours(int row, int step) {
    const auto w = static_cast<std::size_t>(src_width_);
    const std::size_t plane_size = w * static_cast<std::size_t>(src_height_);
    const std::size_t at = static_cast<std::size_t>(row) * w;
    const Level_pairs& levels = levels_[static_cast<std::size_t>(step)];
    const byte *sr = &planes_[at], *sg = sr + plane_size, *sb = sg + plane_size;
    std::uint16_t *tr = pairs_.data(), *tg = tr + w, *tb = tg + w;
    for (std::size_t x = 0; x < w; ++x) {
        tr[x] = levels[sr[x]];
        tg[x] = levels[sg[x]];
        tb[x] = levels[sb[x]];
    }
    Rgb* c0 = colours_.data();
    if (look_ != Look::crt) { // scan lines: no glow, no mask
        for (std::size_t x = 0; x < w; ++x)
            c0[x] = static_cast<Rgb>((tr[x] & 0xFF) << 16 | (tg[x] & 0xFF) << 8 | (tb[x] & 0xFF));
        return;
    }
    const byte* glow = &glow_[at];
    if (!masked_) {
        unmasked_colours(tr, tg, tb, glow, glow + plane_size, glow + 2 * plane_size, w, c0);
    } else {
        masked_colours(tr, tg, tb, glow, glow + plane_size, glow + 2 * plane_size, w, c0, c0 + w, c0 + 2 * w);
    }
}

void Look_renderer::write_line(std::uint32_t* line) const {
    const auto w = static_cast<std::size_t>(src_width_);
    if (factor_ == 0) {
        for (std::size_t x = 0; x < picks_.size(); ++x) line[x] = colours_[static_cast<std::size_t>(picks_[x])];
        return;
    }
    const Rgb* colours = colours_.data();
    switch (factor_ * 2 + (masked_ ? 1 : 0)) {
    case 4: return write_pixels<2, false>(colours, w, line);
    case 6: return write_pixels<3, false>(colours, w, line);
    case 8: return write_pixels<4, false>(colours, w, line);
    case 9: return write_pixels<4, true>(colours, w, line);
    case 10: return write_pixels<5, false>(colours, w, line);
    case 11: return write_pixels<5, true>(colours, w, line);
    case 12: return write_pixels<6, false>(colours, w, line);
    case 13: return write_pixels<6, true>(colours, w, line);
    case 14: return write_pixels<7, false>(colours, w, line);
    case 15: return write_pixels<7, true>(colours, w, line);
    case 16: return write_pixels<8, false>(colours, w, line);
    case 17: return write_pixels<8, true>(colours, w, line);
    default: break;
    }
    const auto factor = static_cast<std::size_t>(factor_);
    for (const Column_run& run : runs_) {
        const Rgb* c = &colours_[static_cast<std::size_t>(run.colour) * w];
        std::uint32_t* o = line + run.offset;
        if (run.length == 1) {
            for (std::size_t x = 0; x < w; ++x) o[x * factor] = c[x];
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint64_t two = c[x] * 0x100000001ull;
                std::memcpy(o + x * factor, &two, sizeof two);
            }
        }
    }
}

void Look_renderer::draw_look_rows(const Rgb_image& src, std::uint32_t* out, int pitch_px, int row_begin, int row_end) {
    if (row_begin >= row_end) return;
    const bool glow = look_ == Look::crt;
    const int first = rows_[static_cast<std::size_t>(row_begin)];
    const int end = rows_[static_cast<std::size_t>(row_end - 1)] + 1;
    const int reach = glow ? crt_glow_rows : 0;
    make_planes(src, std::max(first - reach, 0), std::min(end + reach, src.height));
    if (glow) make_glow(first, end);
    const std::size_t line_bytes = static_cast<std::size_t>(width_) * sizeof(std::uint32_t);
    int previous_row = -1, previous_kind = -1;
    const std::uint32_t* previous_line = nullptr;
    for (int y = row_begin; y < row_end; ++y) {
        const int row = rows_[static_cast<std::size_t>(y)];
        const int step = steps_[static_cast<std::size_t>(y)];
        std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * pitch_px;
        // Scan lines have two kinds of line, the CRT one a phase step.
        const int kind = look_ == Look::scanlines ? (step >= phase_steps / 2 ? 1 : 0) : step;
        if (row == previous_row && kind == previous_kind) {
            std::memcpy(line, previous_line, line_bytes);
            continue;
        }
        previous_row = row;
        previous_kind = kind;
        previous_line = line;
        make_colours(row, step);
        write_line(line);
    }
}

} // namespace platform::picture

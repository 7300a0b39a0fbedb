#include "platform/picture/look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::picture {

namespace {

constexpr Rgb channel_masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};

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
    draw_look_rows(src, width, height, out, pitch_px, std::max(row_begin, 0), std::min(row_end, height));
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

    columns_.resize(static_cast<std::size_t>(width));
    stripes_.resize(static_cast<std::size_t>(width));
    std::array<double, 3> lit_share{};
    for (int x = 0; x < width; ++x) {
        columns_[static_cast<std::size_t>(x)] = nearest_source_index(x, src.width, width);
        const int stripe = std::min(2, static_cast<int>(source_phase(x, src.width, width) * 3));
        stripes_[static_cast<std::size_t>(x)] = stripe;
        lit_share[static_cast<std::size_t>(stripe)] += 1.0 / width;
    }
    std::array<double, phase_steps> row_share{};
    for (int y = 0; y < height; ++y) {
        const int step = static_cast<int>(source_phase(y, src.height, height) * phase_steps);
        row_share[static_cast<std::size_t>(step)] += 1.0 / height;
    }

    levels_.assign(phase_steps, Level_table{});
    if (look_ == Look::scanlines) {
        for (int step = 0; step < phase_steps; ++step)
            for (int v = 0; v < 256; ++v) {
                const bool gap = step >= phase_steps / 2;
                const byte level = gap ? static_cast<byte>(std::lround(v * scanline_gap_level)) : static_cast<byte>(v);
                levels_[static_cast<std::size_t>(step)][0][static_cast<std::size_t>(v)] = level;
                levels_[static_cast<std::size_t>(step)][1][static_cast<std::size_t>(v)] = level;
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
            levels_[static_cast<std::size_t>(step)][1][static_cast<std::size_t>(v)] = to_byte(beam);
            levels_[static_cast<std::size_t>(step)][0][static_cast<std::size_t>(v)] = to_byte(beam * unlit_level);
        }
    }
}

// The glow: the picture blurred over crt_glow_rows pixels each way
// (binomial weights), crt_glow_share of it, for source rows
// [first_row, end_row).
void Look_renderer::make_glow(const Rgb_image& src, int first_row, int end_row) {
    static constexpr int weights[] = {1, 4, 6, 4, 1};
    const int w = src.width, h = src.height;
    glow_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // The rows' weighted sums, three channels a pixel, with the edge pixels
    // repeated crt_glow_rows times on each side.
    const int padded = w + 2 * crt_glow_rows;
    std::vector<int> sums(3 * static_cast<std::size_t>(padded));
    // crt_glow_share / 256 (the weights' sum squared) in 16.16 fixed point.
    const auto scale = static_cast<int>(std::lround(crt_glow_share / 256.0 * 65536.0));
    for (int y = first_row; y < end_row; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = -crt_glow_rows; k <= crt_glow_rows; ++k) {
            const Rgb* s =
                &src.pixels[static_cast<std::size_t>(std::clamp(y + k, 0, h - 1)) * static_cast<std::size_t>(w)];
            const int weight = weights[k + crt_glow_rows];
            int* at = sums.data() + 3 * crt_glow_rows;
            for (int x = 0; x < w; ++x, at += 3) {
                at[0] += weight * static_cast<int>((s[x] >> 16) & 0xFF);
                at[1] += weight * static_cast<int>((s[x] >> 8) & 0xFF);
                at[2] += weight * static_cast<int>(s[x] & 0xFF);
            }
        }
        for (int e = 0; e < crt_glow_rows; ++e)
            for (int c = 0; c < 3; ++c) {
                sums[static_cast<std::size_t>(3 * e + c)] = sums[static_cast<std::size_t>(3 * crt_glow_rows + c)];
                sums[static_cast<std::size_t>(3 * (padded - 1 - e) + c)] =
                    sums[static_cast<std::size_t>(3 * (padded - 1 - crt_glow_rows) + c)];
            }
        Rgb* g = &glow_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
        const int* at = sums.data() + 3 * crt_glow_rows;
        for (int x = 0; x < w; ++x, at += 3) {
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                const int sum = at[c - 6] + 4 * at[c - 3] + 6 * at[c] + 4 * at[c + 3] + at[c + 6];
                channel[c] = (sum * scale + 32768) >> 16;
            }
            g[x] = (static_cast<Rgb>(channel[0]) << 16) | (static_cast<Rgb>(channel[1]) << 8) |
                   static_cast<Rgb>(channel[2]);
        }
    }
}

void Look_renderer::draw_look_rows(const Rgb_image& src, int width, int height, std::uint32_t* out, int pitch_px,
                                   int row_begin, int row_end) {
    if (row_begin >= row_end) return;
    const bool glow = look_ == Look::crt;
    if (glow)
        make_glow(src, nearest_source_index(row_begin, src.height, height),
                  nearest_source_index(row_end - 1, src.height, height) + 1);
    const auto src_width = static_cast<std::size_t>(src.width);
    lit_.resize(src_width);
    unlit_.resize(src_width);
    const int factor = width % src.width == 0 ? width / src.width : 0;
    std::vector<Rgb> pattern; // the mask over the columns of one source pixel, where all are alike
    if (masked_ && factor > 0)
        for (int x = 0; x < factor; ++x) pattern.push_back(channel_masks[stripes_[static_cast<std::size_t>(x)]]);
    const std::size_t line_bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    int previous_row = -1, previous_kind = -1;
    const std::uint32_t* previous_line = nullptr;
    for (int y = row_begin; y < row_end; ++y) {
        const int row = nearest_source_index(y, src.height, height);
        const int step = static_cast<int>(source_phase(y, src.height, height) * phase_steps);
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
        const Level_table& levels = levels_[static_cast<std::size_t>(step)];
        const Rgb* s = &src.pixels[static_cast<std::size_t>(row) * src_width];
        const Rgb* g = glow ? &glow_[static_cast<std::size_t>(row) * src_width] : nullptr;
        // The bright scan line is the source row itself.
        const Rgb* lit = look_ == Look::scanlines && kind == 0 ? s : lit_.data();
        for (std::size_t x = 0; lit != s && x < src_width; ++x) {
            const Rgb p = s[x];
            const std::size_t r = (p >> 16) & 0xFF, gr = (p >> 8) & 0xFF, b = p & 0xFF;
            int glow_r = 0, glow_g = 0, glow_b = 0;
            if (g != nullptr) {
                glow_r = static_cast<int>((g[x] >> 16) & 0xFF);
                glow_g = static_cast<int>((g[x] >> 8) & 0xFF);
                glow_b = static_cast<int>(g[x] & 0xFF);
            }
            auto level = [&](const std::array<byte, 256>& table) {
                return (static_cast<Rgb>(std::min(255, table[r] + glow_r)) << 16) |
                       (static_cast<Rgb>(std::min(255, table[gr] + glow_g)) << 8) |
                       static_cast<Rgb>(std::min(255, table[b] + glow_b));
            };
            lit_[x] = level(levels[1]);
            if (masked_) unlit_[x] = level(levels[0]);
        }
        if (!masked_ && factor > 0) {
            std::uint32_t* o = line;
            for (std::size_t x = 0; x < src_width; ++x, o += factor) std::fill_n(o, factor, lit[x]);
        } else if (!masked_) {
            for (int x = 0; x < width; ++x)
                line[x] = lit[static_cast<std::size_t>(columns_[static_cast<std::size_t>(x)])];
        } else if (factor > 0) {
            std::uint32_t* o = line;
            for (std::size_t x = 0; x < src_width; ++x, o += factor) {
                const Rgb on = lit_[x], off = unlit_[x];
                for (int j = 0; j < factor; ++j) {
                    const Rgb mask = pattern[static_cast<std::size_t>(j)];
                    o[j] = (on & mask) | (off & ~mask);
                }
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const auto sx = static_cast<std::size_t>(columns_[static_cast<std::size_t>(x)]);
                const Rgb mask = channel_masks[stripes_[static_cast<std::size_t>(x)]];
                line[x] = (lit_[sx] & mask) | (unlit_[sx] & ~mask);
            }
        }
    }
}

} // namespace platform::picture

/*
 * Finds the drawn part of a screen picture, widens it to a crop that looks square, and resamples
 * that crop to RGBA. For each output pixel, scale_picture asks source_span which source rows and
 * columns it covers. Two masks over the whole picture then decide the result: the coloured mask
 * says which pixels lend their colour, and its closed form says which count as opaque. Masks and
 * pixels share one row-by-row layout, so one index serves them all.
 */
#include "tools/icons/icon_image.h"

#include <algorithm>
#include <cmath>

namespace icons {

namespace {

using platform::picture::Rgb;
using platform::picture::Rgb_image;

int red(Rgb c) { return static_cast<int>((c >> 16) & 0xFF); }
int green(Rgb c) { return static_cast<int>((c >> 8) & 0xFF); }
int blue(Rgb c) { return static_cast<int>(c & 0xFF); }
// Rec. 601 weights, in thousandths.
int luma(Rgb c) { return 299 * red(c) + 587 * green(c) + 114 * blue(c); }

bool inside(const Rgb_image& picture, int x, int y) {
    return x >= 0 && y >= 0 && x < picture.width && y < picture.height;
}

// The source pixels [first, last) whose centres fall in output pixel `i`
// of `size_px` along a crop side starting at `start` of `length` pixels;
// at least the one under the output pixel's centre when scaling up.
struct Span {
    int first;
    int last;
};

// Neighbouring output pixels round the same boundary, so when scaling down no source pixel is
// skipped or counted twice. With length 10 and size_px 4 the scale is 2.5 and the spans are [0,2),
// [2,5), [5,7) and [7,10).
Span source_span(int start, int length, int i, int size_px) {
    const double scale = static_cast<double>(length) / size_px;
    int first = static_cast<int>(std::ceil(i * scale - 0.5));
    int last = static_cast<int>(std::ceil((i + 1) * scale - 0.5));
    // Scaling up can leave no centre in the span: length 2 to size 4 gives [0,0) for i = 0, which
    // becomes [0,1). A span is thus never empty, and scale_picture can divide by its pixel count.
    if (last <= first) {
        first = static_cast<int>(std::floor((i + 0.5) * scale));
        last = first + 1;
    }
    return {start + first, start + last};
}

// Widened before multiplying, so that large pictures don't overflow int. Negative coordinates
// would wrap to huge values, hence the range checks ahead of the calls.
std::size_t index(int width, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// `mask` grown by `radius_px` in every direction (a square), or shrunk
// when `grow` is false; outside the picture counts as unset.
std::vector<bool> grown(const std::vector<bool>& mask, int width, int height, int radius_px, bool grow) {
    // A square can be handled as a row pass followed by a column pass over its result: with radius
    // 2 that is 10 reads per pixel instead of 25.
    std::vector<bool> across(mask.size()), out(mask.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool any = false, all = true;
            for (int dx = -radius_px; dx <= radius_px; ++dx) {
                const bool set = x + dx >= 0 && x + dx < width && mask[index(width, x + dx, y)];
                any = any || set;
                all = all && set;
            }
            across[index(width, x, y)] = grow ? any : all;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool any = false, all = true;
            for (int dy = -radius_px; dy <= radius_px; ++dy) {
                const bool set = y + dy >= 0 && y + dy < height && across[index(width, x, y + dy)];
                any = any || set;
                all = all && set;
            }
            out[index(width, x, y)] = grow ? any : all;
        }
    return out;
}

// `mask` with its gaps up to 2 * radius_px wide filled: grown, then shrunk
// back.
std::vector<bool> closed(const std::vector<bool>& mask, int width, int height, int radius_px) {
    // With radius 2, set columns 10 and 15 grow to 8..17 and shrink back to 10..15, gap filled.
    // Columns 10 and 16 leave 13 unset after growing, so that gap reopens.
    if (radius_px <= 0) return mask;
    return grown(grown(mask, width, height, radius_px, true), width, height, radius_px, false);
}

void put(Rgba_image& image, int x, int y, Rgb color, int alpha) {
    std::uint8_t* p = &image.rgba[4 * index(image.width, x, y)];
    p[0] = static_cast<std::uint8_t>(red(color));
    p[1] = static_cast<std::uint8_t>(green(color));
    p[2] = static_cast<std::uint8_t>(blue(color));
    p[3] = static_cast<std::uint8_t>(alpha);
}

} // namespace

std::optional<Rect> bounding_box(const Rgb_image& picture, Rect within, Rgb background) {
    // The edges start inside out, so the first hit sets all four; if they are still crossed after
    // the scan, nothing was found.
    int left = within.x + within.width, right = within.x - 1;
    int top = within.y + within.height, bottom = within.y - 1;
    for (int y = within.y; y < within.y + within.height; ++y)
        for (int x = within.x; x < within.x + within.width; ++x) {
            if (!inside(picture, x, y) || picture.at(x, y) == background) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < left) return std::nullopt;
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

// Width is reckoned in pixel widths, so the box height is first multiplied by the aspect. A 50x40
// box with margin 2 and aspect 1.2 gives max(50, 48) + 4 = 54 columns and 54 / 1.2 = 45 rows.
Rect square_around(Rect box, int margin_px, double pixel_aspect) {
    const double width = std::max(static_cast<double>(box.width), box.height * pixel_aspect) + 2.0 * margin_px;
    const int crop_width = static_cast<int>(std::lround(width));
    const int crop_height = static_cast<int>(std::lround(width / pixel_aspect));
    // Centred: the halves of the added width and height, rounded down on the left and top.
    return Rect{box.x - (crop_width - box.width) / 2, box.y - (crop_height - box.height) / 2, crop_width, crop_height};
}

Rgba_image scale_picture(const Rgb_image& picture, Rect crop, int width_px, int height_px, Downscale downscale,
                         const Transparency& transparency) {
    const std::size_t count = picture.pixels.size();
    std::vector<bool> colored(count, true);
    if (transparency.background)
        for (std::size_t i = 0; i < count; ++i) colored[i] = picture.pixels[i] != *transparency.background;
    const std::vector<bool> opaque = closed(colored, picture.width, picture.height, transparency.outline_radius_px);
    // Without a background colour every pixel counts as coloured, so the 0 never reaches the
    // output.
    const Rgb background = transparency.background.value_or(0);

    Rgba_image out{
        width_px, height_px,
        std::vector<std::uint8_t>(4 * static_cast<std::size_t>(width_px) * static_cast<std::size_t>(height_px), 0)};
    for (int iy = 0; iy < height_px; ++iy) {
        const Span rows = source_span(crop.y, crop.height, iy, height_px);
        for (int ix = 0; ix < width_px; ++ix) {
            const Span columns = source_span(crop.x, crop.width, ix, width_px);
            long sum_r = 0, sum_g = 0, sum_b = 0;
            int covered = 0, opaque_count = 0, colored_count = 0;
            std::optional<Rgb> brightest;
            for (int y = rows.first; y < rows.last; ++y)
                for (int x = columns.first; x < columns.last; ++x) {
                    // Counted before the bounds check, so that an averaged pixel partly outside
                    // the picture loses opacity in proportion.
                    ++covered;
                    if (!inside(picture, x, y)) continue;
                    const std::size_t i = index(picture.width, x, y);
                    // Counted before the colour test: a filled gap adds opacity but leaves the
                    // mean colour undiluted.
                    if (opaque[i]) ++opaque_count;
                    if (!colored[i]) continue;
                    const Rgb c = picture.pixels[i];
                    ++colored_count;
                    sum_r += red(c);
                    sum_g += green(c);
                    sum_b += blue(c);
                    if (!brightest || luma(c) > luma(*brightest)) brightest = c;
                }
            // The output starts zeroed, so a skipped pixel stays fully transparent.
            if (opaque_count == 0) continue;
            if (downscale == Downscale::brightest) {
                // Only filled gap pixels may have been covered; then there is no brightest one and
                // the background colour stands in.
                put(out, ix, iy, brightest.value_or(background), 255);
            } else {
                Rgb color = background;
                if (colored_count > 0) {
                    const auto mean = [colored_count](long sum) {
                        return static_cast<Rgb>((sum + colored_count / 2) / colored_count);
                    };
                    color = (mean(sum_r) << 16) | (mean(sum_g) << 8) | mean(sum_b);
                }
                // Rounded to nearest: 3 opaque of 8 covered gives (765 + 4) / 8 = 96.
                put(out, ix, iy, color, (255 * opaque_count + covered / 2) / covered);
            }
        }
    }
    return out;
}

} // namespace icons

#include "platform/hosts/window/window_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pc/vga.h"

namespace platform {

Window_settings Window_settings::from(const Settings& settings) {
    return {aspect_setting(settings), settings.whole_number("KOB_SCALE", 0), settings.whole_number("KOB_FULLSCREEN", 0) == 1};
}

namespace {

constexpr int max_scale = 16;

int sample_index(int i, int src_size, int dst_size) {
    return static_cast<int>(static_cast<std::int64_t>(2 * i + 1) * src_size / (2 * static_cast<std::int64_t>(dst_size)));
}

} // namespace

Size window_picture_shape(int picture_width, int picture_height, Aspect aspect) {
    if (aspect == Aspect::classic) return {4, 3};
    return {picture_width, picture_height};
}

Rect letterbox(int window_width, int window_height, Size shape) {
    Rect r;
    if (window_width <= 0 || window_height <= 0 || shape.width <= 0 || shape.height <= 0) return r;
    const std::int64_t w = window_width, h = window_height, sw = shape.width, sh = shape.height;
    if (w * sh >= h * sw) { // wider than the shape: bars left and right
        r.height = window_height;
        r.width = static_cast<int>(std::min(w, (2 * h * sw + sh) / (2 * sh)));
    } else {
        r.width = window_width;
        r.height = static_cast<int>(std::min(h, (2 * w * sh + sw) / (2 * sw)));
    }
    r.x = (window_width - r.width) / 2;
    r.y = (window_height - r.height) / 2;
    return r;
}

Size text_screen_size(Aspect aspect) {
    constexpr int width = Vga::text_columns * 9, height = Vga::text_rows * text_cell_height;
    if (aspect == Aspect::classic) return {width, width * 3 / 4};
    return {width, height};
}

Size window_size_at_scale(int scale, Aspect aspect) {
    const Size text = text_screen_size(aspect);
    const int height = (aspect == Aspect::classic ? graphics_height * 6 / 5 : graphics_height) * scale;
    return {std::max(graphics_width * scale, text.width), std::max(height, text.height)};
}

int largest_window_scale(int room_width, int room_height, Aspect aspect) {
    int scale = 1;
    for (int s = 2; s <= max_scale; ++s) {
        const Size size = window_size_at_scale(s, aspect);
        if (size.width <= room_width && size.height <= room_height) scale = s;
    }
    return scale;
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
        for (int x = 0; x < width; ++x) columns[static_cast<std::size_t>(x)] = sample_index(x, src.width, width);
    }
    const std::size_t line_bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    int previous_row = -1;
    const std::uint32_t* previous_line = nullptr;
    for (int y = row_begin; y < row_end; ++y) {
        std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * pitch_px;
        const int row = sample_index(y, src.height, height);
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

Row_span rows_showing(int src_height, int dst_height, int first, int last) {
    Row_span span{dst_height, dst_height};
    for (int y = 0; y < dst_height; ++y) {
        const int row = sample_index(y, src_height, dst_height);
        if (row >= first && span.begin == dst_height) span.begin = y;
        if (row > last) {
            span.end = y;
            break;
        }
    }
    if (span.end < span.begin) span.end = span.begin;
    return span;
}

} // namespace platform

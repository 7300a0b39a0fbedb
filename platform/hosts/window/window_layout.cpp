/*
 * Integer geometry for the window: the display shape, the rectangle of that shape inside a window,
 * the window size for a scale, and the enlarged rows that a band of source rows touches. The
 * functions hold no state, and the scale search builds on the window size, which builds on the
 * text screen's size.
 */
#include "platform/hosts/window/window_layout.h"

#include <algorithm>

#include "platform/pc/vga.h"

namespace platform::hosts {

Window_settings Window_settings::from(const pc::Settings& settings) {
    return {picture::aspect_setting(settings), settings.whole_number("KOB_SCALE", 0),
            settings.whole_number("KOB_FULLSCREEN", 0) == 1, picture::look_setting(settings)};
}

namespace {

constexpr int max_scale = 16;

int sample_index(int i, int src_size, int dst_size) { return picture::nearest_source_index(i, src_size, dst_size); }

} // namespace

picture::Size window_picture_shape(int picture_width, int picture_height, picture::Aspect aspect) {
    if (aspect == picture::Aspect::classic) return {4, 3};
    return {picture_width, picture_height};
}

picture::Rect letterbox(int window_width, int window_height, picture::Size shape) {
    picture::Rect r;
    // Also keeps a zero shape out of the divisions below.
    if (window_width <= 0 || window_height <= 0 || shape.width <= 0 || shape.height <= 0) return r;
    const std::int64_t w = window_width, h = window_height, sw = shape.width, sh = shape.height;
    if (w * sh >= h * sw) { // wider than the shape: bars left and right
        r.height = window_height;
        // h * sw / sh rounded to nearest. A 1920x1080 window at 4:3 gives (8640 + 3) / 6 = 1440,
        // leaving bars of 240.
        r.width = static_cast<int>(std::min(w, (2 * h * sw + sh) / (2 * sh)));
    } else {
        r.width = window_width;
        r.height = static_cast<int>(std::min(h, (2 * w * sh + sw) / (2 * sw)));
    }
    r.x = (window_width - r.width) / 2;
    r.y = (window_height - r.height) / 2;
    return r;
}

picture::Size text_screen_size(picture::Aspect aspect) {
    constexpr int width = pc::Vga::text_columns * 9, height = pc::Vga::text_rows * picture::text_cell_height;
    if (aspect == picture::Aspect::classic) return {width, width * 3 / 4};
    return {width, height};
}

picture::Size window_size_at_scale(int scale, picture::Aspect aspect) {
    const picture::Size text = text_screen_size(aspect);
    const int height =
        (aspect == picture::Aspect::classic ? picture::graphics_height * 6 / 5 : picture::graphics_height) * scale;
    // Classic scale 2 would be 640x480 and is raised to 720x540; scale 3 gives 960x720.
    return {std::max(picture::graphics_width * scale, text.width), std::max(height, text.height)};
}

int largest_window_scale(int room_width, int room_height, picture::Aspect aspect) {
    int scale = 1;
    for (int s = 2; s <= max_scale; ++s) {
        const picture::Size size = window_size_at_scale(s, aspect);
        // The last fitting scale wins. Classic in 1920x1080: 4 needs 1280x960 and fits, 5 needs
        // 1600x1200 and does not.
        if (size.width <= room_width && size.height <= room_height) scale = s;
    }
    return scale;
}

picture::Row_span rows_showing(int src_height, int dst_height, int first, int last) {
    // dst_height marks both ends as not found; end keeps it when the band reaches the bottom.
    picture::Row_span span{dst_height, dst_height};
    for (int y = 0; y < dst_height; ++y) {
        const int row = sample_index(y, src_height, dst_height);
        // Tested before the end: if sampling skips the band, one y sets both ends and the span is
        // empty.
        if (row >= first && span.begin == dst_height) span.begin = y;
        if (row > last) {
            span.end = y;
            break;
        }
    }
    if (span.end < span.begin) span.end = span.begin;
    return span;
}

} // namespace platform::hosts

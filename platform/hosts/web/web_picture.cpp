/*
 * Converts the changed pixels of a picture to RGBA bytes and gathers the rectangle that holds
 * them. last_ and rgba_ are written together, pixel by pixel, so after an update both stand for
 * the same picture. A row left out of may_differ is not looked at, so a change there would stay
 * unseen.
 */
#include "platform/hosts/web/web_picture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform::hosts {

picture::Rect Web_picture::update(const picture::Rgb_image& picture, picture::Row_span may_differ) {
    const bool resized = picture.width != width_ || picture.height != height_ || rgba_.empty();
    if (resized) {
        width_ = picture.width;
        height_ = picture.height;
        last_ = picture.pixels;
        rgba_.resize(picture.pixels.size() * 4);
    }
    const auto row_width = static_cast<std::size_t>(width_);
    picture::Rect changed;
    const int first_row = resized ? 0 : std::max(may_differ.begin, 0);
    const int end_row = resized ? height_ : std::min(may_differ.end, height_);
    for (int y = first_row; y < end_row; ++y) {
        const std::size_t first = static_cast<std::size_t>(y) * row_width;
        const picture::Rgb* now = picture.pixels.data() + first;
        picture::Rgb* before = last_.data() + first;
        int from = 0;
        int to = width_ - 1;
        // The two scans have no bounds check: they rely on the row comparison before them, which
        // leaves only rows with a differing pixel. If pixels 2 and 5 of a row differ, from stops
        // at 2, to stops at 5, and four pixels are written.
        if (!resized) {
            // Most rows of most frames are as they were: one comparison each.
            if (std::memcmp(now, before, row_width * sizeof(picture::Rgb)) == 0) continue;
            while (now[from] == before[from]) ++from;
            while (now[to] == before[to]) --to;
        }
        std::uint8_t* out = rgba_.data() + (first + static_cast<std::size_t>(from)) * 4;
        for (int x = from; x <= to; ++x) {
            const picture::Rgb p = now[x];
            before[x] = p;
            *out++ = static_cast<std::uint8_t>(p >> 16);
            *out++ = static_cast<std::uint8_t>(p >> 8);
            *out++ = static_cast<std::uint8_t>(p);
            *out++ = 0xFF;
        }
        changed = unite(changed, picture::Rect{from, y, to - from + 1, 1});
    }
    if (resized) return {0, 0, width_, height_};
    return changed;
}

} // namespace platform::hosts

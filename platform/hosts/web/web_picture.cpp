#include "platform/hosts/web/web_picture.h"

#include <algorithm>
#include <cstddef>

namespace platform {

Changed_rect Web_picture::update(const Rgb_image& picture) {
    const bool resized = picture.width != width_ || picture.height != height_ || rgba_.empty();
    if (resized) {
        width_ = picture.width;
        height_ = picture.height;
        rgba_.assign(picture.pixels.size() * 4, 0);
    }
    int left = width_;
    int right = -1;
    int top = -1;
    int bottom = -1;
    std::size_t i = 0;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x, ++i) {
            const Rgb p = picture.pixels[i];
            std::uint8_t* out = &rgba_[i * 4];
            const std::uint8_t r = static_cast<std::uint8_t>(p >> 16);
            const std::uint8_t g = static_cast<std::uint8_t>(p >> 8);
            const std::uint8_t b = static_cast<std::uint8_t>(p);
            if (!resized && out[0] == r && out[1] == g && out[2] == b) continue;
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = 0xFF;
            left = std::min(left, x);
            right = std::max(right, x);
            if (top < 0) top = y;
            bottom = y;
        }
    }
    if (resized) return {0, 0, width_, height_};
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

} // namespace platform

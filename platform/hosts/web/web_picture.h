// The page's copy of the picture: RGBA bytes as a canvas takes them, and
// the rectangle that changed since the last picture, so that the page puts
// only that on its canvas (most frames of a scroller change a band).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/render.h"

namespace platform {

struct Changed_rect {
    int x = 0;
    int y = 0;
    int width = 0; // 0: nothing changed
    int height = 0;

    bool operator==(const Changed_rect&) const = default;
};

class Web_picture {
public:
    // Takes the new picture; returns where it differs from the one before
    // (all of it when its size changed, or for the first). Only the rows
    // `may_differ` are compared: the others are known to be as they were
    // (a Screen_renderer says which rows it drew again).
    Changed_rect update(const Rgb_image& picture, Row_span may_differ);
    Changed_rect update(const Rgb_image& picture) { return update(picture, {0, picture.height}); }

    const std::uint8_t* rgba() const { return rgba_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::vector<Rgb> last_; // the picture before, to compare row by row
    std::vector<std::uint8_t> rgba_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace platform

// The page's copy of the picture: RGBA bytes as a canvas takes them, and
// the rectangle that changed since the last picture, so that the page puts
// only that on its canvas (most frames of a scroller change a band).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/rect.h"
#include "platform/picture/render.h"

namespace platform::hosts {

class Web_picture {
public:
    // Takes the new picture; returns where it differs from the one before
    // (all of it when its size changed, or for the first; Rect{} when
    // nothing changed). Only the rows `may_differ` are compared: the others
    // are known to be as they were (a Screen_renderer says which rows it
    // drew again).
    picture::Rect update(const picture::Rgb_image& picture, picture::Row_span may_differ);
    picture::Rect update(const picture::Rgb_image& picture) { return update(picture, {0, picture.height}); }

    const std::uint8_t* rgba() const { return rgba_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::vector<picture::Rgb> last_; // the picture before, to compare row by row
    std::vector<std::uint8_t> rgba_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace platform::hosts

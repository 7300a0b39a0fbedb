// The 640x400 picture a screen state should record as, made from the
// renderer: graphics doubled in both directions, text in 8-wide cells.
#pragma once

#include <vector>

#include "platform/picture/render.h"

namespace expected {

inline std::vector<platform::picture::Rgb> picture_640x400(const platform::pc::Screen_state& state,
                                                           const platform::picture::Console_font& font) {
    constexpr int width = 640, height = 400;
    platform::picture::Rgb_image image;
    platform::picture::render_screen(state, font,
                                     platform::picture::Render_options{platform::picture::Cell_width::eight}, image);
    const int sx = width / image.width;
    const int sy = height / image.height;
    std::vector<platform::picture::Rgb> out(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out[static_cast<std::size_t>(y * width + x)] = image.at(x / sx, y / sy);
    return out;
}

} // namespace expected

// Icons cut from a picture of the screen: the part where the flag is,
// made square in the 4:3 shape of the monitors of the time and scaled to
// each icon size, the screen's background made transparent. Also the whole
// screen at 4:3, as a screenshot.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/picture/rect.h"
#include "platform/picture/render.h"

namespace icons {

using platform::picture::Rect;

// How many source pixels become one icon pixel.
enum class Downscale {
    // The mean colour of the covered pixels, the share that is not
    // background as the opacity: for pictures of solid shapes.
    average,
    // The brightest covered pixel, fully opaque: single-pixel dots on a
    // background would fade to nothing in an average.
    brightest,
};

// RGBA pixels, row by row, 4 bytes per pixel (R, G, B, A).
struct Rgba_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The smallest rectangle holding every pixel inside `within` that is not
// `background`; none when all of them are.
std::optional<Rect> bounding_box(const platform::picture::Rgb_image& picture, Rect within,
                                 platform::picture::Rgb background);

// A rectangle centred on `box`, `margin_px` wider on each side, that shows
// as a square when each pixel is `pixel_aspect` times as tall as it is
// wide. It may reach past the picture's edges.
Rect square_around(Rect box, int margin_px, double pixel_aspect);

// What of a picture is transparent in an icon.
struct Transparency {
    // The background colour; none: the whole picture is opaque.
    std::optional<platform::picture::Rgb> background;
    // Background pixels this close to shapes on two sides (gaps up to twice
    // as wide, such as those between the balls of a flag) are opaque, so
    // that a scaled-down flag stays solid; their colour is left out.
    int outline_radius_px = 0;
};

// `crop` of `picture` scaled to width_px x height_px. Parts of `crop`
// outside the picture are transparent.
Rgba_image scale_picture(const platform::picture::Rgb_image& picture, Rect crop, int width_px, int height_px,
                         Downscale downscale, const Transparency& transparency);

} // namespace icons

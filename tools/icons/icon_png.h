// Writing an RGBA image as a PNG file.
#pragma once

#include <string>

#include "tools/icons/icon_image.h"

namespace icons {

// Writes `image` to `path`. Throws std::runtime_error with a one-line
// message, leaving no file behind, when it cannot be written.
void write_png(const Rgba_image& image, const std::string& path);

} // namespace icons

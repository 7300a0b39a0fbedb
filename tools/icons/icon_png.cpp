/*
 * Hands the pixels to libpng's simplified write API and turns its failure into an exception.
 */
#include "tools/icons/icon_png.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

namespace icons {

void write_png(const Rgba_image& image, const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means tightly packed rows, which is how Rgba_image stores them.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
        std::remove(path.c_str());
        throw std::runtime_error("cannot write " + path + ": " + png.message);
    }
}

} // namespace icons

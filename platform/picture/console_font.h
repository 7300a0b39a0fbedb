// The VGA console font for text mode: 256 glyphs of 8x16 pixels in code
// page 437 order, read at run time from a PSF1 file (gzip-compressed or
// not), by default the one Debian's console-data package installs. Files
// and compressed fonts need zlib (console_font_file.cpp); the web build has
// none and reads an uncompressed font from memory.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/pc/types.h"

namespace platform::picture {

class Console_font_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Console_font {
public:
    static constexpr int glyph_width = 8;
    static constexpr int glyph_height = 16;
    static constexpr int glyph_count = 256;
    // Where the font is when no setting names one: Debian's console font
    // on Linux, the file beside the program on Windows (font_file_*.cpp).
    static std::string default_path();

    // Reads the font at `path` (default_path() when empty). Throws
    // Console_font_error with a one-line message: for a missing default
    // font it names the package to install.
    // The file must be a regular file of at most max_file_bytes.
    static Console_font load(const std::string& path);
    // The font in the bytes of a PSF1 file (gzip-compressed or not);
    // `name` is how messages call it.
    static Console_font from_bytes(std::span<const byte> data, const std::string& name);
    // The font in the bytes of an uncompressed PSF1 file.
    static Console_font from_psf(std::span<const byte> psf, const std::string& name);

    // Debian's fonts are a few kilobytes; the cap keeps a wrong path (a
    // disk image, a device) from being read whole.
    static constexpr std::size_t max_file_bytes = 1 << 20;

    // Pixel row `y` (0 at the top) of glyph `code`: bit 7 is the leftmost
    // pixel.
    byte row(byte code, int y) const {
        return rows_[static_cast<std::size_t>(code) * glyph_height + static_cast<std::size_t>(y)];
    }
    bool pixel(byte code, int x, int y) const { return (row(code, y) & (0x80 >> x)) != 0; }

private:
    std::array<byte, glyph_count * glyph_height> rows_{};
};

} // namespace platform::picture

/*
 * Checks the bytes of an uncompressed PSF1 font and copies its first 256 glyphs into a
 * Console_font.
 */
#include "platform/picture/console_font.h"

#include <cstring>

namespace platform::picture {

namespace {

constexpr byte psf1_magic0 = 0x36;
constexpr byte psf1_magic1 = 0x04;
constexpr std::size_t psf1_header_bytes = 4;
// 4 + 256 * 16 = 4100 bytes.
constexpr std::size_t needed_bytes = psf1_header_bytes + Console_font::glyph_count * Console_font::glyph_height;

} // namespace

Console_font Console_font::from_psf(std::span<const byte> psf, const std::string& name) {
    // The size is tested first, so that the header bytes read here and below exist.
    if (psf.size() < psf1_header_bytes || psf[0] != psf1_magic0 || psf[1] != psf1_magic1)
        throw Console_font_error("console font " + name + " is not a PSF1 font");
    if (psf[3] != glyph_height)
        throw Console_font_error("console font " + name + " has glyphs " + std::to_string(psf[3]) +
                                 " pixels high; text mode needs 8x16");
    // Bytes beyond needed_bytes are ignored, so a longer file is accepted.
    if (psf.size() < needed_bytes) throw Console_font_error("console font " + name + " is truncated");
    Console_font font;
    std::memcpy(font.rows_.data(), psf.data() + psf1_header_bytes, font.rows_.size());
    return font;
}

} // namespace platform::picture

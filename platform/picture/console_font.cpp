#include "platform/picture/console_font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr byte psf1_magic0 = 0x36;
constexpr byte psf1_magic1 = 0x04;
constexpr int psf1_header_bytes = 4;

struct Gz_closer {
    void operator()(gzFile_s* f) const { gzclose(f); }
};

} // namespace

Console_font Console_font::load(const std::string& requested) {
    const std::string path = requested.empty() ? default_path : requested;
    // gzopen reads plain files unchanged as well.
    std::unique_ptr<gzFile_s, Gz_closer> file(gzopen(path.c_str(), "rb"));
    if (!file) {
        if (requested.empty() || path == default_path)
            throw Console_font_error("console font " + path +
                                     " not found: install Debian's console-data package (or set KOB_FONT)");
        throw Console_font_error("cannot open console font " + path + ": " + std::strerror(errno));
    }
    byte header[psf1_header_bytes] = {};
    if (gzread(file.get(), header, sizeof header) != static_cast<int>(sizeof header) || header[0] != psf1_magic0 ||
        header[1] != psf1_magic1)
        throw Console_font_error("console font " + path + " is not a PSF1 font");
    if (header[3] != glyph_height)
        throw Console_font_error("console font " + path + " has glyphs " + std::to_string(header[3]) +
                                 " pixels high; text mode needs 8x16");
    Console_font font;
    const int bytes = static_cast<int>(font.rows_.size());
    if (gzread(file.get(), font.rows_.data(), static_cast<unsigned>(bytes)) != bytes)
        throw Console_font_error("console font " + path + " is truncated");
    return font;
}

} // namespace platform

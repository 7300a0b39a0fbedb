// Reading the console font from a file, and fonts compressed with gzip,
// through zlib.
#include "platform/picture/console_font.h"

#include <zlib.h>

#include <vector>

#include "platform/pc/quoted.h"
#include "platform/picture/font_file.h"

namespace platform::picture {

namespace {

constexpr std::size_t psf1_header_bytes = 4;
constexpr std::size_t needed_bytes = psf1_header_bytes + Console_font::glyph_count * Console_font::glyph_height;

bool is_gzip(std::span<const byte> data) { return data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B; }

// The first `out.size()` bytes of a gzip stream; how many there were.
std::size_t gunzip_start(std::span<const byte> data, std::span<byte> out, const std::string& name) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw Console_font_error("cannot read console font " + name);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The loop stops when `out` is full, even if the stream goes on, or when inflate reports
    // anything but Z_OK.
    int result = Z_OK;
    while (z.avail_out > 0 && result == Z_OK) result = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = out.size() - z.avail_out;
    // Released before the check below, which may throw.
    inflateEnd(&z);
    // Z_BUF_ERROR here means the input ran out early. That is let through, as from_psf rejects a
    // result shorter than its needed size.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
        throw Console_font_error("console font " + name + " is not a valid gzip file");
    return produced;
}

} // namespace

Console_font Console_font::from_bytes(std::span<const byte> data, const std::string& name) {
    if (!is_gzip(data)) return from_psf(data, name);
    // Room for the header and 256 glyphs only, so a stream that unpacks to far more takes no extra
    // memory.
    std::array<byte, needed_bytes> plain{};
    const std::size_t size = gunzip_start(data, plain, name);
    return from_psf(std::span<const byte>(plain).first(size), name);
}

Console_font Console_font::load(const std::string& requested) {
    const std::string default_file = default_path();
    const std::string path = requested.empty() ? default_file : requested;
    const std::string name = pc::quoted(path);
    // Compared by path, so naming the default file explicitly also gets the message for a missing
    // default font.
    const bool is_default = path == default_file;
    const std::vector<byte> data = font_file::read(path, name, is_default, max_file_bytes);
    return from_bytes(data, name);
}

} // namespace platform::picture

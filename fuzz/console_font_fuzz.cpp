// The console font loader: any bytes give a font or one clean line; a
// font read from plain bytes is exactly the 4096 bytes after the header,
// and the same bytes gzip-compressed give the same font.
#include <zlib.h>

#include <cstring>
#include <optional>
#include <vector>

#include "check.h"
#include "platform/picture/console_font.h"

using namespace platform::picture;

namespace {

std::vector<byte> gzip(const unsigned char* data, std::size_t size) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<byte> out(deflateBound(&z, size) + 64);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

bool same(const Console_font& a, const Console_font& b) {
    for (int c = 0; c < Console_font::glyph_count; ++c)
        for (int y = 0; y < Console_font::glyph_height; ++y)
            if (a.row(static_cast<byte>(c), y) != b.row(static_cast<byte>(c), y)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::span<const byte> bytes(data, size);
    const bool compressed = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    std::optional<Console_font> font;
    try {
        font = Console_font::from_bytes(bytes, "\"fuzz\"");
    } catch (const Console_font_error& e) {
        fuzz::require(fuzz::is_one_clean_line(e.what()), "a font error is one clean line");
    }
    if (compressed) return 0;
    if (font) {
        fuzz::require(size >= 4 + 4096 && data[0] == 0x36 && data[1] == 0x04 && data[3] == 16,
                      "only a PSF1 8x16 font is read");
        for (int c = 0; c < Console_font::glyph_count; ++c)
            for (int y = 0; y < Console_font::glyph_height; ++y)
                fuzz::require(font->row(static_cast<byte>(c), y) == data[4 + c * 16 + y], "the glyphs as stored");
    }
    const std::vector<byte> packed = gzip(data, size);
    std::optional<Console_font> unpacked;
    try {
        unpacked = Console_font::from_bytes(packed, "\"fuzz\"");
    } catch (const Console_font_error& e) {
        fuzz::require(fuzz::is_one_clean_line(e.what()), "a font error is one clean line");
    }
    fuzz::require(font.has_value() == unpacked.has_value(), "compressed or not, the same bytes are a font or not");
    if (font) fuzz::require(same(*font, *unpacked), "compressed or not, the same font");
    return 0;
}

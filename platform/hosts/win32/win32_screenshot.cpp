#include "platform/hosts/win32/win32_screenshot.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/hosts/win32/win32_png.h"
#include "platform/picture/composed_picture.h"
#include "platform/record/output_file.h"

namespace platform::hosts {

namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t get_be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::string file_name(const char* program, std::int64_t t_ns) {
    const std::int64_t ms = t_ns / 1'000'000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "-%lld.%03lld.png", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return std::string(program) + buffer;
}

} // namespace

std::vector<std::uint8_t> with_pixel_aspect(const std::vector<std::uint8_t>& png, std::uint32_t across,
                                            std::uint32_t down) {
    constexpr std::size_t signature = 8;
    std::vector<std::uint8_t> out(png.begin(),
                                  png.begin() + static_cast<std::ptrdiff_t>(std::min(signature, png.size())));
    std::size_t at = signature;
    bool header_done = false;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = get_be32(&png[at]);
        const std::size_t whole = 12 + static_cast<std::size_t>(length);
        if (at + whole > png.size()) throw std::runtime_error("cannot encode the screenshot: a broken PNG chunk");
        const bool phys = std::memcmp(&png[at + 4], "pHYs", 4) == 0;
        if (!phys)
            out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at),
                       png.begin() + static_cast<std::ptrdiff_t>(at + whole));
        if (!header_done) {
            header_done = true;
            std::vector<std::uint8_t> chunk;
            put_be32(chunk, 9);
            for (const char c : {'p', 'H', 'Y', 's'}) chunk.push_back(static_cast<std::uint8_t>(c));
            put_be32(chunk, across);
            put_be32(chunk, down);
            chunk.push_back(0); // unit unknown: an aspect ratio only
            put_be32(chunk, crc32(chunk.data() + 4, chunk.size() - 4));
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
        at += whole;
    }
    return out;
}

std::vector<std::uint8_t> win32_screenshot_png(const pc::Screen_state& state, const picture::Console_font& font,
                                               picture::Aspect aspect) {
    std::vector<std::uint32_t> rgb;
    picture::compose_rgb(state, font, rgb);
    std::vector<std::uint8_t> bgr(rgb.size() * 3);
    std::size_t i = 0;
    for (const std::uint32_t p : rgb) {
        bgr[i++] = static_cast<std::uint8_t>(p);
        bgr[i++] = static_cast<std::uint8_t>(p >> 8);
        bgr[i++] = static_cast<std::uint8_t>(p >> 16);
    }
    // Pixels per unit across and down: fewer down for a taller pixel.
    const bool square = aspect == picture::Aspect::square;
    return with_pixel_aspect(encode_png_bgr(bgr, picture::composed_width, picture::composed_height), square ? 1 : 6,
                             square ? 1 : 5);
}

std::string save_win32_screenshot(const pc::Screen_state& state, const char* program, const picture::Console_font& font,
                                  picture::Aspect aspect) {
    const std::vector<std::uint8_t> png = win32_screenshot_png(state, font, aspect);
    record::Output_file file(file_name(program, state.t_ns), record::Output_file::Existing::numbered);
    file.write(png.data(), png.size());
    file.commit();
    return file.final_path();
}

} // namespace platform::hosts

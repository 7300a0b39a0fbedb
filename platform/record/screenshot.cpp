/*
 * Composes a screen state into 32-bit pixels, packs them to RGB bytes, encodes these as a PNG in
 * memory and writes that to a new file. Plain screenshots go through picture_bytes() at the fixed
 * size, those with a monitor look through look_bytes() at the view's size; both share encode_png()
 * and write_png(). The file is opened only after encoding, so an encoding failure creates none.
 */
#include "platform/record/screenshot.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/picture/console_font.h"
#include "platform/picture/composed_picture.h"
#include "platform/picture/look.h"
#include "platform/picture/render.h"
#include "platform/record/output_file.h"

namespace platform::record {

namespace {

constexpr int shot_width = picture::composed_width;
constexpr int shot_height = picture::composed_height;

std::string file_name(const char* program, std::int64_t t_ns) {
    // Whole milliseconds, cut rather than rounded: 12'345'678'901 ns gives "-12.345.png".
    const std::int64_t ms = t_ns / 1'000'000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "-%lld.%03lld.png", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return std::string(program) + buffer;
}

std::vector<png_byte> rgb_bytes(const std::vector<std::uint32_t>& rgb);

// 640x400 RGB bytes: graphics doubled in both directions, text in 8-wide cells.
std::vector<png_byte> picture_bytes(const pc::Screen_state& state, const picture::Console_font& font) {
    std::vector<std::uint32_t> rgb;
    compose_rgb(state, font, rgb);
    return rgb_bytes(rgb);
}

// The picture as a view with a look shows it.
std::vector<png_byte> look_bytes(const pc::Screen_state& state, const picture::Console_font& font,
                                 const Screenshot_view& view) {
    picture::Rgb_image picture;
    picture::render_screen(state, font, view.options, picture);
    // One value per output pixel without padding, so the row stride passed to draw() equals the
    // width.
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height));
    picture::Look_renderer(view.look).draw(picture, view.width, view.height, rgb.data(), view.width);
    return rgb_bytes(rgb);
}

std::vector<png_byte> rgb_bytes(const std::vector<std::uint32_t>& rgb) {
    std::vector<png_byte> bytes(rgb.size() * 3);
    std::size_t i = 0;
    for (const std::uint32_t p : rgb) {
        // The top byte of the 32-bit value is dropped: 0x00AABBCC becomes AA, BB, CC.
        bytes[i++] = static_cast<png_byte>(p >> 16);
        bytes[i++] = static_cast<png_byte>(p >> 8);
        bytes[i++] = static_cast<png_byte>(p);
    }
    return bytes;
}

void put_be32(std::vector<png_byte>& out, std::uint32_t v) {
    // PNG stores its integers with the high byte first, whatever the host's order: 9 becomes 0, 0,
    // 0, 9.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<png_byte>(v >> shift));
}

// Puts a pHYs chunk (the pixel's shape, without a physical size) after the
// header chunk, which libpng's simplified writer does not write: 640x400
// with pixels 1.2 times as tall as wide shows 4:3 where a viewer honours it.
void add_pixel_aspect(std::vector<png_byte>& png, picture::Aspect aspect) {
    // Pixels per unit across and down: fewer down for a taller pixel.
    const std::uint32_t across = aspect == picture::Aspect::square ? 1 : 6;
    // Check with 640x400: 640 / 6 is about 106.7 and 400 / 5 is 80, which is 4:3.
    const std::uint32_t down = aspect == picture::Aspect::square ? 1 : 5;
    std::vector<png_byte> chunk;
    // The length counts the data alone: two 4-byte numbers and the unit byte.
    put_be32(chunk, 9);
    for (const char c : {'p', 'H', 'Y', 's'}) chunk.push_back(static_cast<png_byte>(c));
    put_be32(chunk, across);
    put_be32(chunk, down);
    chunk.push_back(0); // unit unknown: an aspect ratio only
    // A chunk's CRC covers its type and data but not the length, hence the 4 bytes skipped. It has
    // to be computed before it is appended itself.
    put_be32(chunk, static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    // IHDR must stay the first chunk and pHYs must come before the image data, so byte 33 is a
    // place that satisfies both.
    constexpr std::size_t after_header = 8 + 4 + 4 + 13 + 4; // signature, then IHDR's length, type, data and CRC
    png.insert(png.begin() + after_header, chunk.begin(), chunk.end());
}

std::vector<png_byte> encode_png(const std::vector<png_byte>& rgb, picture::Aspect aspect, int width = shot_width,
                                 int height = shot_height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no memory given, this call only finds the size needed; the second one writes. A row
    // stride of 0 tells libpng that the rows follow each other without gaps, as rgb_bytes() packs
    // them.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error(std::string("cannot encode the screenshot: ") + image.message);
    std::vector<png_byte> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error(std::string("cannot encode the screenshot: ") + image.message);
    // The second call sets `size` to the bytes really written; a tail left after them would follow
    // the PNG's end chunk.
    png.resize(size);
    add_pixel_aspect(png, aspect);
    return png;
}

std::string write_png(const std::vector<png_byte>& png, const char* program, std::int64_t t_ns) {
    // Never over another file, an earlier screenshot of the same machine
    // time among them: the name gets a number then ("kob-4.000-2.png").
    Output_file file(file_name(program, t_ns), Output_file::Existing::numbered);
    file.write(png.data(), png.size());
    file.commit();
    return file.final_path();
}

} // namespace

std::string save_screenshot(const pc::Screen_state& state, const char* program, const picture::Console_font* font,
                            picture::Aspect aspect) {
    // Graphics states draw no characters, so for them an empty font stands in below.
    if (font == nullptr && !picture::is_graphics(state))
        throw std::runtime_error("a text-mode screenshot needs the console font");
    return write_png(encode_png(picture_bytes(state, font != nullptr ? *font : picture::Console_font{}), aspect),
                     program, state.t_ns);
}

std::string save_screenshot(const pc::Screen_state& state, const char* program, const picture::Console_font* font,
                            picture::Aspect aspect, const Screenshot_view& view) {
    // A view without a usable size falls back as well, which also keeps negative sizes out of
    // look_bytes().
    if (view.look == picture::Look::sharp || view.width <= 0 || view.height <= 0)
        return save_screenshot(state, program, font, aspect);
    if (font == nullptr && !picture::is_graphics(state))
        throw std::runtime_error("a text-mode screenshot needs the console font");
    const std::vector<png_byte> rgb = look_bytes(state, font != nullptr ? *font : picture::Console_font{}, view);
    // The image already has the proportions seen in the view, so its pixels are marked square;
    // `aspect` counts only in the fallback above.
    return write_png(encode_png(rgb, picture::Aspect::square, view.width, view.height), program, state.t_ns);
}

std::string save_screenshot(const pc::Screen_state& state, const char* program, const std::string& font_path,
                            picture::Aspect aspect) {
    // Decided before loading, so that a font file that cannot be read does not stop a graphics
    // screenshot.
    if (picture::is_graphics(state))
        return save_screenshot(state, program, static_cast<const picture::Console_font*>(nullptr), aspect);
    const picture::Console_font font = picture::Console_font::load(font_path);
    return save_screenshot(state, program, &font, aspect);
}

bool can_save_screenshots() { return true; }

} // namespace platform::record

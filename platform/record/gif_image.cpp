/*
 * Turns a screen state into a GIF image block in two steps that callers chain: changed_rect
 * compares two states in source pixels or cells and scales the result to the picture, then
 * encode_gif_image composes palette indices for that rectangle and compresses them. Compression
 * runs through a throwaway giflib encoder per image that writes to memory, so that calls on
 * several threads share no encoder.
 */
#include "platform/record/gif_image.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/picture/render.h"
#include "platform/pc/vga.h"

namespace platform::record {

namespace {

constexpr int graphics_scale = 2;
constexpr int cell_width = 8;

struct Memory_sink {
    std::vector<byte> bytes;
};

int write_to_memory(GifFileType* gif, const GifByteType* data, int length) {
    auto* sink = static_cast<Memory_sink*>(gif->UserData);
    sink->bytes.insert(sink->bytes.end(), data, data + length);
    return length;
}

struct Gif_closer {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

struct Map_deleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using Color_map = std::unique_ptr<ColorMapObject, Map_deleter>;

// A colour 0x00AA5500 gives red 0xAA, green 0x55 and blue 0: the casts keep the low byte of each
// shift. giflib copies the entries, so the array may live on the stack.
Color_map make_map(const std::array<std::uint32_t, 256>& colors) {
    GifColorType entries[256];
    for (std::size_t i = 0; i < 256; ++i) {
        entries[i].Red = static_cast<GifByteType>(colors[i] >> 16);
        entries[i].Green = static_cast<GifByteType>(colors[i] >> 8);
        entries[i].Blue = static_cast<GifByteType>(colors[i]);
    }
    Color_map map(GifMakeMapObject(256, entries));
    if (!map) throw std::runtime_error("out of memory for a GIF colour table");
    return map;
}

std::array<std::uint32_t, 256> widened(const std::array<byte, 768>& dac) {
    std::array<std::uint32_t, 256> colors{};
    for (int i = 0; i < 256; ++i) colors[static_cast<std::size_t>(i)] = picture::dac_rgb(dac, static_cast<byte>(i));
    return colors;
}

// Built on first use and shared from then on; a static local is initialised once even when worker
// threads arrive together.
const ColorMapObject* global_map() {
    static const Color_map map = make_map(gif_global_colors());
    return map.get();
}

void check(int result, const char* what) {
    if (result != GIF_OK) throw std::runtime_error(std::string("GIF encoding failed: ") + what);
}

// Encodes `pixels` (rect.width x rect.height) as an image block through a
// giflib encoder writing to memory. The screen descriptor giflib insists on
// first is cut off again.
std::vector<byte> encode_pixels(const picture::Rect& rect, const ColorMapObject* local_map,
                                std::vector<GifPixelType>& pixels) {
    // Declared before `gif` so that it outlives it: closing the encoder still writes a trailer
    // through the sink.
    Memory_sink sink;
    int error = 0;
    std::unique_ptr<GifFileType, Gif_closer> gif(EGifOpen(&sink, &write_to_memory, &error));
    if (!gif) throw std::runtime_error("GIF encoding failed: cannot start an encoder");
    check(put_gif_screen_descriptor(gif.get()), "screen descriptor");
    const std::size_t start = sink.bytes.size();
    check(EGifPutImageDesc(gif.get(), rect.x, rect.y, rect.width, rect.height, false, local_map), "image descriptor");
    // One call takes the whole rectangle, since giflib counts pixels and not lines; the last pixel
    // also flushes the LZW data.
    check(EGifPutLine(gif.get(), pixels.data(), rect.width * rect.height), "image data");
    sink.bytes.erase(sink.bytes.begin(), sink.bytes.begin() + static_cast<std::ptrdiff_t>(start));
    // The bytes leave before `gif` is closed, so its trailer lands in the abandoned sink and not
    // in the image block.
    return std::move(sink.bytes);
}

picture::Rect graphics_change(const Recorded_screen& base, const Recorded_screen& screen) {
    picture::Rect changed;
    for (int y = 0; y < picture::graphics_height; ++y) {
        const byte* a = &base.cells[static_cast<std::size_t>(y * picture::graphics_width)];
        const byte* b = &screen.cells[static_cast<std::size_t>(y * picture::graphics_width)];
        if (std::memcmp(a, b, picture::graphics_width) == 0) continue;
        // memcmp has found a difference, so both scans stop inside the row.
        int x0 = 0;
        while (a[x0] == b[x0]) ++x0;
        int x1 = picture::graphics_width - 1;
        while (a[x1] == b[x1]) --x1;
        changed = unite(changed, picture::Rect{x0, y, x1 - x0 + 1, 1});
    }
    // An image block needs a pixel, so the top left one is drawn again. The states can be equal
    // when one between them was left out.
    if (changed.empty()) return {0, 0, 1, 1};
    // Pixels 10 to 12 of row 5 give {10, 5, 3, 1}, which becomes {20, 10, 6, 2} in the 640x400
    // picture.
    return scaled(changed, graphics_scale, graphics_scale);
}

picture::Rect text_change(const Recorded_screen& base, const Recorded_screen& screen) {
    picture::Rect changed;
    for (int row = 0; row < pc::Vga::text_rows; ++row) {
        for (int column = 0; column < pc::Vga::text_columns; ++column) {
            const std::size_t i = 2 * static_cast<std::size_t>(row * pc::Vga::text_columns + column);
            if (base.cells[i] == screen.cells[i] && base.cells[i + 1] == screen.cells[i + 1]) continue;
            changed = unite(changed, picture::Rect{column, row, 1, 1});
        }
    }
    if (changed.empty()) return {0, 0, 1, 1};
    // Column 3 of row 2 becomes {24, 32, 8, 16}.
    return scaled(changed, cell_width, picture::text_cell_height);
}

} // namespace

const std::array<std::uint32_t, 256>& gif_global_colors() {
    static const std::array<std::uint32_t, 256> colors = widened(pc::Vga::default_palette);
    return colors;
}

int put_gif_screen_descriptor(GifFileType* gif) {
    return EGifPutScreenDesc(gif, gif_width, gif_height, 8, 0, global_map());
}

picture::Rect changed_rect(const Recorded_screen* base, const Recorded_screen& screen) {
    // Pixels already drawn keep their old colours in a GIF, so a new palette needs the whole
    // picture drawn again even where the indices are equal.
    if (base == nullptr || base->graphics != screen.graphics || base->dac != screen.dac) return picture::composed_whole;
    return screen.graphics ? graphics_change(*base, screen) : text_change(*base, screen);
}

std::vector<byte> encode_gif_image(const Recorded_screen& screen, const picture::Rect& rect,
                                   const picture::Console_font& font) {
    // Each worker thread keeps its picture buffer from frame to frame.
    thread_local std::vector<GifPixelType> pixels;
    compose_indices(screen.graphics, screen.cells.data(), font, rect, pixels);
    // A null local table makes the block refer to the global one.
    const Color_map local = screen.default_palette() ? nullptr : make_map(widened(screen.dac));
    return encode_pixels(rect, local.get(), pixels);
}

std::vector<byte> encode_gif_blank_image() {
    std::vector<GifPixelType> pixel(1, 0);
    return encode_pixels({0, 0, 1, 1}, nullptr, pixel);
}

} // namespace platform::record

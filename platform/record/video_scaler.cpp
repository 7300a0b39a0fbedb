#include "platform/record/video_scaler.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/picture/composed_picture.h"

namespace platform {

namespace {

// Chroma tables hold samples times 64, so that four of them add up to 256
// times the mean.
constexpr int chroma_scale = 64;

std::vector<int> source_of_each(int out_size, int source_size) {
    std::vector<int> map(static_cast<std::size_t>(out_size));
    for (int i = 0; i < out_size; ++i)
        map[static_cast<std::size_t>(i)] = static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * source_size / (2 * static_cast<std::int64_t>(out_size)));
    return map;
}

byte to_byte(double v) { return static_cast<byte>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

} // namespace

Ycbcr bt709_limited(std::uint32_t rgb) {
    const double r = static_cast<double>((rgb >> 16) & 0xFF);
    const double g = static_cast<double>((rgb >> 8) & 0xFF);
    const double b = static_cast<double>(rgb & 0xFF);
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {16.0 + luma * 219.0 / 255.0, 128.0 + (b - luma) / 1.8556 * 224.0 / 255.0,
            128.0 + (r - luma) / 1.5748 * 224.0 / 255.0};
}

Video_scaler::Video_scaler(int width, int height)
    : width_(width),
      height_(height),
      source_x_(source_of_each(width, composed_width)),
      source_y_(source_of_each(height, composed_height)) {
    if (width < composed_width || height < composed_height || width % 2 != 0 || height % 2 != 0)
        throw std::invalid_argument("video size must be even and at least 640x400");
}

void Video_scaler::to_yuv420(const byte* indices, const std::array<std::uint32_t, 256>& palette, Plane y, Plane cb,
                             Plane cr) const {
    std::array<byte, 256> y_of{};
    std::array<int, 256> cb_of{}, cr_of{};
    for (std::size_t i = 0; i < 256; ++i) {
        const Ycbcr c = bt709_limited(palette[i]);
        y_of[i] = to_byte(c.y);
        cb_of[i] = static_cast<int>(std::lround(c.cb * chroma_scale));
        cr_of[i] = static_cast<int>(std::lround(c.cr * chroma_scale));
    }
    for (int row = 0; row < height_; ++row) {
        byte* out = y.data + static_cast<std::ptrdiff_t>(row) * y.stride;
        if (row > 0 && source_y_[static_cast<std::size_t>(row)] == source_y_[static_cast<std::size_t>(row - 1)]) {
            std::memcpy(out, out - y.stride, static_cast<std::size_t>(width_));
            continue;
        }
        const byte* src = indices + static_cast<std::ptrdiff_t>(source_y_[static_cast<std::size_t>(row)]) * composed_width;
        for (int x = 0; x < width_; ++x) out[x] = y_of[src[source_x_[static_cast<std::size_t>(x)]]];
    }
    const int chroma_width = width_ / 2;
    for (int row = 0; row < height_ / 2; ++row) {
        const int top = source_y_[static_cast<std::size_t>(2 * row)];
        const int bottom = source_y_[static_cast<std::size_t>(2 * row + 1)];
        byte* out_cb = cb.data + static_cast<std::ptrdiff_t>(row) * cb.stride;
        byte* out_cr = cr.data + static_cast<std::ptrdiff_t>(row) * cr.stride;
        if (row > 0 && top == source_y_[static_cast<std::size_t>(2 * row - 2)] &&
            bottom == source_y_[static_cast<std::size_t>(2 * row - 1)]) {
            std::memcpy(out_cb, out_cb - cb.stride, static_cast<std::size_t>(chroma_width));
            std::memcpy(out_cr, out_cr - cr.stride, static_cast<std::size_t>(chroma_width));
            continue;
        }
        const byte* src_top = indices + static_cast<std::ptrdiff_t>(top) * composed_width;
        const byte* src_bottom = indices + static_cast<std::ptrdiff_t>(bottom) * composed_width;
        for (int x = 0; x < chroma_width; ++x) {
            const int left = source_x_[static_cast<std::size_t>(2 * x)];
            const int right = source_x_[static_cast<std::size_t>(2 * x + 1)];
            const byte a = src_top[left], b = src_top[right], c = src_bottom[left], d = src_bottom[right];
            constexpr int half = 2 * chroma_scale; // rounds the mean of four
            out_cb[x] = static_cast<byte>((cb_of[a] + cb_of[b] + cb_of[c] + cb_of[d] + half) / (4 * chroma_scale));
            out_cr[x] = static_cast<byte>((cr_of[a] + cr_of[b] + cr_of[c] + cr_of[d] + half) / (4 * chroma_scale));
        }
    }
}

void Video_scaler::to_bgr0(const byte* indices, const std::array<std::uint32_t, 256>& palette, Plane out) const {
    for (int row = 0; row < height_; ++row) {
        byte* line = out.data + static_cast<std::ptrdiff_t>(row) * out.stride;
        if (row > 0 && source_y_[static_cast<std::size_t>(row)] == source_y_[static_cast<std::size_t>(row - 1)]) {
            std::memcpy(line, line - out.stride, static_cast<std::size_t>(width_) * 4);
            continue;
        }
        const byte* src = indices + static_cast<std::ptrdiff_t>(source_y_[static_cast<std::size_t>(row)]) * composed_width;
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t c = palette[src[source_x_[static_cast<std::size_t>(x)]]];
            line[4 * x] = static_cast<byte>(c);
            line[4 * x + 1] = static_cast<byte>(c >> 8);
            line[4 * x + 2] = static_cast<byte>(c >> 16);
            line[4 * x + 3] = 0;
        }
    }
}

} // namespace platform

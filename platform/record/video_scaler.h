// The 640x400 picture of palette indices (composed_picture.h), or text
// mode's 720x400 with 9-pixel cells, enlarged to a video's size, as 4:2:0
// BT.709 limited-range planes or as RGB.
//
// Output pixel (x, y) shows the source pixel under its centre, so that each
// source pixel covers whole output pixels and, where the ratio is not
// whole, the wider columns and taller rows are spread evenly: at 1600x1200
// a mode 13h pixel (two composed pixels each way) is exactly 5x6.
//
// Chroma is the mean of the 2x2 output pixels each sample covers (centre
// siting), so a colour edge through a chroma block blends there and
// nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/types.h"
#include "platform/picture/composed_picture.h"

namespace platform::record {

struct Plane {
    byte* data;
    int stride; // bytes from one row to the next
};

// BT.709 in limited range (Y 16..235, Cb and Cr 16..240) of one 0x00RRGGBB
// colour, unrounded: what a 4:2:0 sample averages.
struct Ycbcr {
    double y, cb, cr;
};
Ycbcr bt709_limited(std::uint32_t rgb);

// The width of text mode with 9-pixel cells, as the VGA shows it.
constexpr int wide_text_width = 720;

class Video_scaler {
public:
    // Even sizes, at least 640x400.
    Video_scaler(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // The source column of each output column for a source `source_width`
    // wide (640 or 720), the source row of each row.
    const std::vector<int>& source_columns(int source_width = picture::composed_width) const {
        return source_width == wide_text_width ? wide_source_x_ : source_x_;
    }
    const std::vector<int>& source_rows() const { return source_y_; }

    // `indices`: `source_width` (640 or 720) by 400, row by row; `palette`:
    // 0x00RRGGBB.
    void to_yuv420(const byte* indices, const std::array<std::uint32_t, 256>& palette, Plane y, Plane cb, Plane cr,
                   int source_width = picture::composed_width) const;
    // `rgb`: 0x00RRGGBB at the video's size, row by row (a picture drawn
    // with a look).
    void rgb_to_yuv420(const std::uint32_t* rgb, Plane y, Plane cb, Plane cr) const;
    // Bytes B, G, R, 0 a pixel, from 640x400.
    void to_bgr0(const byte* indices, const std::array<std::uint32_t, 256>& palette, Plane out) const;

private:
    int width_;
    int height_;
    std::vector<int> source_x_;
    std::vector<int> wide_source_x_;
    std::vector<int> source_y_;
};

} // namespace platform::record

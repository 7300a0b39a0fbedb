// Mode 13h as sixel images: the enlarged picture is sent whole at first
// and then as the band of cell rows that changed. Each band carries the
// exact colours it uses (mode 13h has at most 256), in as many images as
// the terminal's colour registers need; pixels of colours an image leaves
// out stay transparent, so the images together paint every pixel once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hosts/terminal/image_layout.h"

namespace platform::hosts {

class Sixel_encoder {
public:
    // `color_registers`: how many colours one image may define.
    explicit Sixel_encoder(int color_registers);

    // The picture is shown at `placement` (on cell boundaries) from the
    // next draw on, sent whole.
    void place(const Image_placement& placement);
    // Appends what makes the terminal show `state` (mode 13h).
    void draw(const pc::Screen_state& state, std::string& out);
    // The screen was cleared: the next draw sends the whole picture.
    void forget() { shown_.clear(); }
    int color_registers() const { return registers_; }

private:
    void encode_band(int y0, int y1, std::string& out);
    void encode_strip(int y, int y_end, int first_color, int colors, std::string& out);

    int registers_;
    Image_placement placement_;
    std::vector<std::uint32_t> shown_; // source pixels shown; empty: nothing
    std::vector<std::uint32_t> now_;
    // Scratch space of a band.
    int band_first_row_ = 0;
    std::vector<int> color_of_pixel_;        // colour number of each source pixel in the band
    std::vector<std::uint32_t> band_colors_; // colour number -> RGB
    std::vector<unsigned char> sixels_;      // per colour of a group: one sixel per source column
    std::vector<int> first_column_, end_column_;
};

} // namespace platform::hosts

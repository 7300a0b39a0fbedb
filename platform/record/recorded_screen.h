// What a recording keeps of one screen state: only what its picture
// depends on, in the form the 640x400 composer takes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/screen_state.h"

namespace platform {

struct Recorded_screen {
    bool graphics = false;
    std::vector<byte> cells; // 64000 bytes of video memory, or the 4000 bytes of text cells
    std::array<byte, 768> dac{}; // graphics only
    std::int64_t t_ns = 0;

    static Recorded_screen from(const Screen_state& state);
    // Shows the same picture as `other`.
    bool same_picture(const Recorded_screen& other) const;
    bool default_palette() const;
};

} // namespace platform

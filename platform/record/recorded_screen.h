// What a recording keeps of one screen state: only what its picture
// depends on, in the form the 640x400 composer takes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/screen_state.h"

namespace platform::record {

struct Recorded_screen {
    bool graphics = false;
    std::vector<byte> cells;     // 64000 bytes of video memory, or the 4000 bytes of text cells
    std::array<byte, 768> dac{}; // graphics only
    std::int64_t t_ns = 0;

    static Recorded_screen from(const pc::Screen_state& state);
    // Becomes `state`'s, in the buffer it has.
    void assign(const pc::Screen_state& state);
    // Shows the same picture as `state`.
    bool shows(const pc::Screen_state& state) const;
    // Shows the same picture as `other`.
    bool same_picture(const Recorded_screen& other) const;
    bool default_palette() const;
};

// The screen shown now in a recording that learns how long a picture was
// shown only once a different one replaces it: states that show the same
// picture again are passed over.
//
// The screens it makes are recycled: one whose last holder lets go goes
// back to the pending screen, which fills it again for a later state, so
// that a recording allocates no picture buffers once it has as many as it
// keeps at once. Holders may let go on any thread.
class Pending_screen {
public:
    Pending_screen();

    // Takes `state` as the screen shown now unless it shows the same
    // picture. Returns the screen it replaced, shown until now()->t_ns;
    // null for the first state and for the same picture.
    std::shared_ptr<const Recorded_screen> replace(const pc::Screen_state& state);
    // The screen shown now; null before the first state.
    const std::shared_ptr<const Recorded_screen>& now() const { return now_; }

private:
    struct Spares;
    std::shared_ptr<Spares> spares_; // shared with the screens' deleters
    std::shared_ptr<const Recorded_screen> now_;
};

} // namespace platform::record

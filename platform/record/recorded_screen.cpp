#include "platform/record/recorded_screen.h"

#include <utility>

#include "platform/picture/render.h"

namespace platform {

namespace {

constexpr std::size_t graphics_bytes = static_cast<std::size_t>(graphics_width) * graphics_height;

} // namespace

Recorded_screen Recorded_screen::from(const Screen_state& state) {
    Recorded_screen s;
    s.graphics = is_graphics(state);
    s.t_ns = state.t_ns;
    if (s.graphics) {
        s.cells.assign(state.vram.begin(), state.vram.begin() + graphics_bytes);
        s.dac = state.dac;
    } else {
        s.cells.assign(state.text.begin(), state.text.end());
    }
    return s;
}

bool Recorded_screen::same_picture(const Recorded_screen& other) const {
    return graphics == other.graphics && cells == other.cells && (!graphics || dac == other.dac);
}

bool Recorded_screen::default_palette() const { return !graphics || dac == Vga::default_palette; }

std::shared_ptr<const Recorded_screen> Pending_screen::replace(const Screen_state& state) {
    auto screen = std::make_shared<const Recorded_screen>(Recorded_screen::from(state));
    if (now_ && screen->same_picture(*now_)) return nullptr;
    std::swap(now_, screen);
    return screen;
}

} // namespace platform

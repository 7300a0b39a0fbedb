/*
 * Copies the bytes that decide a screen's picture and compares them, so that a repeated picture
 * costs no copy. Pending_screen::replace() tests the new state with shows(), fills a spare with
 * assign() and swaps it in. The shared_ptr's deleter brings a screen back to the mutex-guarded
 * spares when its last holder lets go.
 */
#include "platform/record/recorded_screen.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/picture/render.h"

namespace platform::record {

namespace {

constexpr std::size_t graphics_bytes = static_cast<std::size_t>(picture::graphics_width) * picture::graphics_height;
// More than the recorders keep at once (the jobs in flight and the screens
// before and after them); any beyond are freed.
constexpr std::size_t most_spares = 48;

} // namespace

Recorded_screen Recorded_screen::from(const pc::Screen_state& state) {
    Recorded_screen s;
    s.assign(state);
    return s;
}

void Recorded_screen::assign(const pc::Screen_state& state) {
    graphics = picture::is_graphics(state);
    t_ns = state.t_ns;
    if (graphics) {
        cells.assign(state.vram.begin(), state.vram.begin() + graphics_bytes);
        dac = state.dac;
    } else {
        cells.assign(state.text.begin(), state.text.end());
        dac = {};
    }
}

bool Recorded_screen::same_picture(const Recorded_screen& other) const {
    return graphics == other.graphics && cells == other.cells && (!graphics || dac == other.dac);
}

bool Recorded_screen::shows(const pc::Screen_state& state) const {
    if (graphics != picture::is_graphics(state)) return false;
    // `cells` holds just the visible bytes and bounds the comparison; video memory past them
    // cannot make two pictures differ.
    if (graphics) return dac == state.dac && std::equal(cells.begin(), cells.end(), state.vram.begin());
    return std::equal(cells.begin(), cells.end(), state.text.begin(), state.text.end());
}

bool Recorded_screen::default_palette() const { return !graphics || dac == pc::Vga::default_palette; }

struct Pending_screen::Spares {
    std::mutex mutex;
    std::vector<std::unique_ptr<Recorded_screen>> screens;

    void give_back(Recorded_screen* screen) {
        // Declared before the lock, so a screen beyond the limit is freed after the mutex is
        // released.
        std::unique_ptr<Recorded_screen> owned(screen);
        std::lock_guard lock(mutex);
        if (screens.size() < most_spares) screens.push_back(std::move(owned));
    }
    std::unique_ptr<Recorded_screen> take() {
        std::lock_guard lock(mutex);
        if (screens.empty()) return std::make_unique<Recorded_screen>();
        std::unique_ptr<Recorded_screen> screen = std::move(screens.back());
        screens.pop_back();
        return screen;
    }
};

Pending_screen::Pending_screen() : spares_(std::make_shared<Spares>()) {}

std::shared_ptr<const Recorded_screen> Pending_screen::replace(const pc::Screen_state& state) {
    // The kept screen retains its first time: pictures A, A, B at 0, 10 and 20 ms return A with
    // t_ns 0 on the third call, and now()->t_ns is then 20 ms.
    if (now_ && now_->shows(state)) return nullptr;
    std::unique_ptr<Recorded_screen> filled = spares_->take();
    filled->assign(state);
    // The deleter holds its own share of the spares, so a screen may outlive the Pending_screen
    // that made it.
    std::shared_ptr<const Recorded_screen> screen(filled.release(),
                                                  [spares = spares_](Recorded_screen* s) { spares->give_back(s); });
    std::swap(now_, screen);
    return screen;
}

} // namespace platform::record

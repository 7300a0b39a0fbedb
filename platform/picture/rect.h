// A size and a rectangle on a grid of pixels or of text cells: the type
// does not say which, the names that hold them do (`cell_px`, `cells`).
// A rectangle covers columns x .. x + width - 1 and rows y .. y + height - 1.
#pragma once

#include <algorithm>

namespace platform::picture {

struct Size {
    int width = 0;
    int height = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // One past the last column and the last row.
    constexpr int right() const { return x + width; }
    constexpr int bottom() const { return y + height; }
    constexpr bool empty() const { return width <= 0 || height <= 0; }
    constexpr bool contains(int column, int row) const {
        return column >= x && column < right() && row >= y && row < bottom();
    }

    bool operator==(const Rect&) const = default;
};

// The smallest rectangle holding both. An empty one adds nothing: the
// union of two empty ones is Rect{}, so that a union grown from Rect{}
// over what changed is Rect{} when nothing did.
constexpr Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b.empty() ? Rect{} : b;
    if (b.empty()) return a;
    const int x = std::min(a.x, b.x);
    const int y = std::min(a.y, b.y);
    return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

// `r` on a grid `sx` times finer across and `sy` times finer down: source
// pixels or text cells as the pixels of the picture that shows them.
constexpr Rect scaled(const Rect& r, int sx, int sy) { return {r.x * sx, r.y * sy, r.width * sx, r.height * sy}; }

} // namespace platform::picture

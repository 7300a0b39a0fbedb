#include <gtest/gtest.h>

#include <ostream>

#include "platform/picture/rect.h"

namespace platform {

// Failures show the rectangle, not its bytes.
void PrintTo(const platform::picture::Rect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << "}";
}

} // namespace platform

using platform::picture::Rect;

namespace {

struct Unite_case {
    const char* name;
    Rect a;
    Rect b;
    Rect want;
};

TEST(Rect, UniteHoldsBothAndEmptyAddsNothing) {
    const Unite_case cases[] = {
        {"both empty", {}, {}, {}},
        {"empty ones elsewhere are still nothing", {5, 7, 0, 3}, {9, 2, 4, 0}, {}},
        {"empty first", {}, {3, 4, 5, 6}, {3, 4, 5, 6}},
        {"empty second, away from the first", {3, 4, 5, 6}, {100, 100, 0, 0}, {3, 4, 5, 6}},
        {"negative width is empty", {0, 0, -4, 10}, {2, 2, 1, 1}, {2, 2, 1, 1}},
        {"overlapping", {0, 0, 4, 4}, {2, 3, 4, 4}, {0, 0, 6, 7}},
        {"apart", {10, 1, 2, 1}, {1, 20, 1, 2}, {1, 1, 11, 21}},
        {"inside", {0, 0, 10, 10}, {2, 3, 1, 1}, {0, 0, 10, 10}},
        {"touching rows grow a band", {0, 5, 320, 1}, {7, 6, 3, 1}, {0, 5, 320, 2}},
    };
    for (const Unite_case& c : cases) {
        EXPECT_EQ(unite(c.a, c.b), c.want) << c.name;
        EXPECT_EQ(unite(c.b, c.a), c.want) << c.name << ", the other way";
    }
}

TEST(Rect, ContainsIncludesTheFirstAndExcludesTheEnd) {
    struct Case {
        Rect r;
        int x, y;
        bool want;
    };
    const Case cases[] = {
        {{2, 3, 4, 5}, 2, 3, true},    // the top left corner
        {{2, 3, 4, 5}, 5, 7, true},    // the bottom right pixel
        {{2, 3, 4, 5}, 6, 3, false},   // right(): one past the last column
        {{2, 3, 4, 5}, 2, 8, false},   // bottom(): one past the last row
        {{2, 3, 4, 5}, 1, 4, false},   // left of it
        {{2, 3, 4, 5}, 3, 2, false},   // above it
        {{2, 3, 0, 5}, 2, 3, false},   // an empty one holds nothing
        {{-4, -4, 8, 8}, -4, 3, true}, // left of the origin
    };
    for (const Case& c : cases) EXPECT_EQ(c.r.contains(c.x, c.y), c.want) << c.x << ", " << c.y;
}

TEST(Rect, EdgesEmptinessAndScaling) {
    const Rect r{3, 4, 5, 6};
    EXPECT_EQ(r.right(), 8);
    EXPECT_EQ(r.bottom(), 10);
    EXPECT_FALSE(r.empty());
    EXPECT_TRUE((Rect{3, 4, 0, 6}).empty());
    EXPECT_TRUE((Rect{3, 4, 5, 0}).empty());
    EXPECT_TRUE((Rect{3, 4, 5, -1}).empty());
    // Text cells of 8 x 16 pixels: cell (5, 3) is pixels 40..47, 48..63.
    EXPECT_EQ(scaled(Rect{5, 3, 1, 1}, 8, 16), (Rect{40, 48, 8, 16}));
    EXPECT_EQ(scaled(r, 2, 2), (Rect{6, 8, 10, 12}));
}

} // namespace

/*
 * Pins down two constant texts, the greeting and the scroll text, character by character: their
 * lengths, their parts, the characters they use, and that each character leads through glyph_index
 * to a glyph that has_glyph confirms. The tests only read the arrays, so they can run in any
 * order. Offsets and counts are written out as numbers, so a change to either text means changing
 * them in several tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "content/letters.h"
#include "content/text.h"

namespace {

// Lengths of the runs of c, in order.
std::vector<int> runs_of(const std::string& s, char c) {
    std::vector<int> runs;
    int run = 0;
    for (const char ch : s) {
        if (ch == c) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    // A run that reaches the end has no other character after it to close it; without this the
    // scroll text's final 23 carets would be lost.
    if (run > 0) {
        runs.push_back(run);
    }
    return runs;
}

} // namespace

TEST(Texts, LengthsAndTerminatingZero) {
    EXPECT_EQ(sizeof greet_text, 66u);
    EXPECT_EQ(std::strlen(greet_text), 65u);
    EXPECT_EQ(greet_text[65], '\0');
    EXPECT_EQ(sizeof text, 615u);
    EXPECT_EQ(std::strlen(text), 614u);
    EXPECT_EQ(text[614], '\0');
}

TEST(Texts, GreetingParts) {
    const std::string greeting(greet_text);
    EXPECT_EQ(greeting.substr(0, 4), std::string(4, '^'));
    EXPECT_EQ(greeting.substr(4, 13), "QUELLSTANDIAN");
    EXPECT_EQ(greeting.substr(17, 1), "^");
    EXPECT_EQ(greeting.substr(18, 10), "ENGINEERS!");
    EXPECT_EQ(greeting.substr(28, 28), std::string(28, '^'));
    EXPECT_EQ(greeting.substr(56), std::string(9, ' '));
}

TEST(Texts, ShownGreetingHasNoRedBall) {
    // Characters 1 to 29: three carets, the words and two carets. The spaces at the end stay
    // outside, as a space has glyph 31.
    const std::string shown(greet_text + 1, 29);
    EXPECT_EQ(shown, "^^^QUELLSTANDIAN^ENGINEERS!^^");
    EXPECT_EQ(glyph_index(shown.front()), 29);
    EXPECT_EQ(glyph_index(shown.back()), 29);
    for (const char c : shown) {
        EXPECT_NE(glyph_index(c), 31) << "'" << c << "'";
    }
}

TEST(Texts, ScrollTextSpacesAndCarets) {
    const std::string scroll(text);
    int spaces = 0;
    for (const char c : scroll) {
        spaces += c == ' ' ? 1 : 0;
    }
    EXPECT_EQ(spaces, 109);
    EXPECT_NE(scroll.find("EXISTS.  NOW"), std::string::npos);
    EXPECT_EQ(runs_of(scroll, '^'), (std::vector<int>{2, 2, 8, 23}));
    EXPECT_EQ(scroll.substr(614 - 23), std::string(23, '^'));
    // Character 590 is no caret, so the last run is exactly 23 long.
    EXPECT_NE(scroll[614 - 24], '^');
}

TEST(Texts, ScrollTextStartsWithARedBall) {
    EXPECT_EQ(text[0], ' ');
    EXPECT_EQ(glyph_index(text[0]), 31);
}

TEST(Texts, ScrollTextUsesAllCapitalsButJQZAndFourMarks) {
    std::set<char> used(text, text + 614);
    std::set<char> allowed{' ', '!', '.', '?', '^'};
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (c != 'J' && c != 'Q' && c != 'Z') {
            allowed.insert(c);
        }
    }
    // Equality works both ways: no other character occurs, and each allowed one occurs at least
    // once.
    EXPECT_EQ(used, allowed);
}

TEST(Texts, EveryCharacterHasAGlyph) {
    for (int i = 0; i < 65; ++i) {
        EXPECT_TRUE(has_glyph(glyph_index(greet_text[i]))) << "greet_text[" << i << "]";
    }
    for (int i = 0; i < 614; ++i) {
        EXPECT_TRUE(has_glyph(glyph_index(text[i]))) << "text[" << i << "]";
    }
}

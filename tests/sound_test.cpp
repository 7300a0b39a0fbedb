/*
 * Pins chosen entries of the melody table, comparing complete position lists so that an extra
 * occurrence fails just as a missing one does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "content/sound.h"

namespace {

// Positions come back ascending, and the list is empty when no entry matches.
std::vector<int> indices_of(int frequency_hz) {
    std::vector<int> found;
    for (int i = 0; i < soundlist_length; ++i) {
        if (soundlist[i] == frequency_hz) {
            found.push_back(i);
        }
    }
    return found;
}

} // namespace

TEST(Melody, DeepestAndHighestTones) {
    EXPECT_EQ(*std::min_element(std::begin(soundlist), std::end(soundlist)), 262);
    EXPECT_EQ(*std::max_element(std::begin(soundlist), std::end(soundlist)), 2488);
    EXPECT_EQ(indices_of(262), std::vector<int>{1});
    EXPECT_EQ(indices_of(2488), std::vector<int>{53});
}

// These pairs differ by 1 Hz: turning entry 11 from 587 into 588 would fail the first two checks.
TEST(Melody, NearDuplicateTones) {
    EXPECT_EQ(indices_of(587), std::vector<int>{11});
    // The outer parentheses keep the list's commas from splitting the macro's arguments.
    EXPECT_EQ(indices_of(588), (std::vector<int>{6, 15, 31}));
    EXPECT_EQ(indices_of(699), std::vector<int>{13});
    EXPECT_EQ(indices_of(698), std::vector<int>{29});
}

TEST(Melody, OpeningAndClosingNotes) {
    EXPECT_EQ(soundlist[0], 311);
    EXPECT_EQ(soundlist[63], 1176);
}

/*
 * Pins the two 256-entry wave tables and the flag displacement built on them. The table tests
 * recompute entries from a cosine or sine formula truncated toward zero and compare them exactly.
 * The displacement tests then feed resting dots and phases to wave_displacement and compare the
 * whole-number result with two local models, one in extended precision that must agree throughout
 * and one in plain double that must miss in a known number of cases. Expected values depend on
 * truncation and on the rounding of the factors, so even a change in the last bit of the
 * arithmetic can show up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "content/fix.h"
#include "content/verticie.h"

namespace {

// Pi as 3.14 is part of the expected values. With a closer pi, entry 128 of the cosine would come
// to -512 instead of -511.
constexpr double two_pi = 2 * 3.14;

// The cast drops the fraction toward zero: k = 13 gives about 486.18, stored as 486.
int cos_formula_truncated(int k) { return static_cast<int>(512 * std::cos(k * two_pi / 256)); }

// The small phase shift keeps zero out of the sine table: k = 0 gives about -1.61, so -1, and k =
// 128 gives about 2.42, so 2.
int sin_formula_truncated(int k) { return static_cast<int>(512 * std::sin(k * two_pi / 256 - 0.00314)); }

// Indices come back in ascending order, so a result compares directly with range(). Taking the
// array by reference lets only a table of exactly NUMBER_OF_DEGREES entries compile.
std::vector<int> indices_of(const std::int16_t (&table)[NUMBER_OF_DEGREES], int value) {
    std::vector<int> found;
    for (int k = 0; k < NUMBER_OF_DEGREES; ++k) {
        if (table[k] == value) {
            found.push_back(k);
        }
    }
    return found;
}

// Both ends are included; first above last gives an empty list.
std::vector<int> range(int first, int last) {
    std::vector<int> values;
    for (int v = first; v <= last; ++v) {
        values.push_back(v);
    }
    return values;
}

// The displacement as the flag was first computed: the table value times the
// double factor plus the rest coordinate, all in a 64-bit significand, then
// truncated toward zero.
wave_position extended_displacement(std::int16_t lx, std::int16_t ly, std::int16_t phase) {
    // The byte cast wraps negative indices modulo 256: ly = -85 at phase 0 reads entry 171, -444,
    // and -444 * 0.07 - 150 = -181.08 truncates to -181. The factor must stay a widened double,
    // not 0.07L, because the double lies slightly above 0.07 and that excess decides some results.
    const long double x = sin_table[static_cast<byte>(ly - 2 * phase)] * static_cast<long double>(0.07) + lx;
    const long double y = cos_table[static_cast<byte>(lx - phase)] * static_cast<long double>(0.05) + ly;
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

// The same in plain double arithmetic. volatile keeps the compiler from
// contracting the multiply-add into one rounding.
wave_position double_displacement(std::int16_t lx, std::int16_t ly, std::int16_t phase) {
    // Rounding happens twice here, once in the stored product and once in the sum, and either can
    // lose the factor's excess.
    volatile double x_product = sin_table[static_cast<byte>(ly - 2 * phase)] * 0.07;
    volatile double y_product = cos_table[static_cast<byte>(lx - phase)] * 0.05;
    const double x = x_product + lx;
    const double y = y_product + ly;
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

} // namespace

TEST(WaveTables, TellingRows) {
    struct Row {
        int k;
        int cos_value;
        int sin_value;
    };
    const Row rows[] = {
        {0, 512, -1},     {1, 511, 10},    {13, 486, 158},   {64, 0, 511},    {128, -511, 2},
        {129, -511, -10}, {192, -1, -511}, {211, 229, -458}, {255, 511, -15},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(cos_table[row.k], row.cos_value) << "k = " << row.k;
        EXPECT_EQ(sin_table[row.k], row.sin_value) << "k = " << row.k;
    }
}

TEST(WaveTables, CosineEntry211IsTheOneExceptionToTheFormula) {
    // The two bounds show that the formula lands just under 229, so truncation gives 228 and the
    // table's 229 has to be kept as a special case.
    const double exact = 512 * std::cos(211 * two_pi / 256);
    EXPECT_GT(exact, 228.999);
    EXPECT_LT(exact, 229.0);
    EXPECT_EQ(cos_formula_truncated(211), 228);
    EXPECT_EQ(cos_table[211], 229);
}

TEST(WaveTables, EveryOtherEntryIsTheTruncatedFormula) {
    for (int k = 0; k < NUMBER_OF_DEGREES; ++k) {
        if (k != 211) {
            EXPECT_EQ(cos_table[k], cos_formula_truncated(k)) << "k = " << k;
        }
        EXPECT_EQ(sin_table[k], sin_formula_truncated(k)) << "k = " << k;
    }
}

// The formula gives about -511.9994, which truncates up to -511; this is why no cosine entry
// reaches -512.
TEST(WaveTables, CosineEntry128IsTheClosestCallAndTruncatesUp) {
    const double exact = 512 * std::cos(128 * two_pi / 256);
    EXPECT_GT(exact, -512.0);
    EXPECT_LT(exact, -511.999);
    EXPECT_EQ(cos_table[128], -511);
}

TEST(WaveTables, SineIsNotTheQuarterTurnedCosine) {
    int differing = 0;
    for (int k = 0; k < NUMBER_OF_DEGREES; ++k) {
        // Adding 192 modulo 256 steps back a quarter turn. At k = 64 the sine is 511 against
        // cosine entry 0, 512, a difference of 1; at k = 128 it is 2 against 0.
        const int difference = std::abs(sin_table[k] - cos_table[(k + 192) % 256]);
        EXPECT_LE(difference, 2) << "k = " << k;
        if (difference != 0) {
            ++differing;
        }
    }
    EXPECT_EQ(differing, 178);
}

TEST(WaveTables, Extremes) {
    EXPECT_EQ(*std::max_element(std::begin(cos_table), std::end(cos_table)), 512);
    EXPECT_EQ(*std::min_element(std::begin(cos_table), std::end(cos_table)), -511);
    EXPECT_EQ(*std::max_element(std::begin(sin_table), std::end(sin_table)), 511);
    EXPECT_EQ(*std::min_element(std::begin(sin_table), std::end(sin_table)), -511);
    EXPECT_EQ(indices_of(cos_table, 512), std::vector<int>{0});
    EXPECT_EQ(indices_of(cos_table, -511), range(126, 130));
    EXPECT_EQ(indices_of(sin_table, 511), range(62, 66));
    EXPECT_EQ(indices_of(sin_table, -511), range(190, 194));
    EXPECT_EQ(indices_of(cos_table, 0), std::vector<int>{64});
    EXPECT_TRUE(indices_of(sin_table, 0).empty());
}

TEST(WaveDisplacement, EdgeCasesOfEntry0And125) {
    // a and b are the wrapped sine and cosine indices, sv and cv the table values there, sx and sy
    // the truncated results. Checking each stage shows whether a failure lies in the index, the
    // table or the arithmetic.
    struct Case {
        int entry;
        int phase;
        int a, sv, sx;
        int b, cv, sy;
    };
    const Case cases[] = {
        {0, 0, 171, -444, -181, 106, -438, -106},  {0, 49, 73, 500, -114, 57, 87, -80},
        {0, 50, 71, 504, -114, 56, 100, -79},      {0, 42, 87, 433, -119, 64, 0, -85},
        {125, 255, 198, -506, -85, 207, 183, -50},
    };
    for (const Case& c : cases) {
        const point_type& dot = dot_flag_verts[c.entry];
        const std::int16_t phase = static_cast<std::int16_t>(c.phase);
        SCOPED_TRACE(testing::Message() << "entry " << c.entry << " phase " << c.phase);
        EXPECT_EQ(static_cast<byte>(dot.ly - 2 * c.phase), c.a);
        EXPECT_EQ(sin_table[c.a], c.sv);
        EXPECT_EQ(static_cast<byte>(dot.lx - c.phase), c.b);
        EXPECT_EQ(cos_table[c.b], c.cv);
        const wave_position p = wave_displacement(dot.lx, dot.ly, phase);
        EXPECT_EQ(p.sx, c.sx);
        EXPECT_EQ(p.sy, c.sy);
    }
}

TEST(WaveDisplacement, Entry0AtPhase0LandsAtColumn75Row98) {
    const wave_position p = wave_displacement(dot_flag_verts[0].lx, dot_flag_verts[0].ly, 0);
    // Negative coordinates wrap in 16 bits: -106 * 320 - 181 = -34101, and adding 65536 gives
    // 31435, which is 98 * 320 + 75.
    const word index = static_cast<word>(static_cast<word>(p.sy) * 320 + static_cast<word>(p.sx));
    EXPECT_EQ(index, 98 * 320 + 75);
}

TEST(WaveDisplacement, DisplaceStoresSxSyAndLeavesTheRestOfTheRecord) {
    // sx and sy start at 1000 and 2000 so that a missing store would show.
    point_type dot{-150, -85, 7, 2, 1000, 2000, 9, 1};
    displace(dot, 0);
    EXPECT_EQ(dot.sx, -181);
    EXPECT_EQ(dot.sy, -106);
    EXPECT_EQ(dot.lx, -150);
    EXPECT_EQ(dot.ly, -85);
    EXPECT_EQ(dot.lz, 7);
    EXPECT_EQ(dot.lt, 2);
    EXPECT_EQ(dot.sz, 9);
    EXPECT_EQ(dot.st, 1);
}

TEST(WaveDisplacement, EqualsTheExtendedPrecisionFormForEveryDotAndPhase) {
    // The comparison needs a long double with at least a 64-bit significand; on a platform without
    // one the test stops here.
    ASSERT_GE(std::numeric_limits<long double>::digits, 64);
    int compared = 0;
    for (const point_type& dot : dot_flag_verts) {
        for (int phase = 0; phase < NUMBER_OF_DEGREES; ++phase) {
            const std::int16_t p = static_cast<std::int16_t>(phase);
            const wave_position ours = wave_displacement(dot.lx, dot.ly, p);
            const wave_position extended = extended_displacement(dot.lx, dot.ly, p);
            ASSERT_EQ(ours.sx, extended.sx) << dot.lx << "," << dot.ly << " phase " << phase;
            ASSERT_EQ(ours.sy, extended.sy) << dot.lx << "," << dot.ly << " phase " << phase;
            ++compared;
        }
    }
    // The count proves that the loops covered 126 dots at 256 phases and did not pass on an empty
    // table.
    EXPECT_EQ(compared, 126 * 256);
}

TEST(WaveDisplacement, PlainDoubleFallsOneShortIn504Combinations) {
    int differing = 0;
    for (const point_type& dot : dot_flag_verts) {
        for (int phase = 0; phase < NUMBER_OF_DEGREES; ++phase) {
            const std::int16_t p = static_cast<std::int16_t>(phase);
            const wave_position ours = wave_displacement(dot.lx, dot.ly, p);
            const wave_position plain = double_displacement(dot.lx, dot.ly, p);
            const int dx = ours.sx - plain.sx;
            const int dy = ours.sy - plain.sy;
            // Positions are negative, so truncation moves them up. A sum rounded down onto a whole
            // number misses that step and ends one lower, never higher.
            EXPECT_TRUE(dx == 0 || dx == 1) << dot.lx << "," << dot.ly << " phase " << phase;
            EXPECT_TRUE(dy == 0 || dy == 1) << dot.lx << "," << dot.ly << " phase " << phase;
            EXPECT_FALSE(dx != 0 && dy != 0) << "both coordinates differ";
            if (dx != 0 || dy != 0) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 504);
}

TEST(WaveDisplacement, WholeProductsKeepTheFactorsExcess) {
    // 500*0.07 and 100*0.05 are whole in decimal terms; the factors' excess
    // keeps the sums above -115 and -80, which plain double rounds away.
    const point_type& dot = dot_flag_verts[0];
    // At phase 49 the sine entry is 500, and at phase 50 the cosine entry is 100.
    EXPECT_EQ(wave_displacement(dot.lx, dot.ly, 49).sx, -114);
    EXPECT_EQ(double_displacement(dot.lx, dot.ly, 49).sx, -115);
    EXPECT_EQ(wave_displacement(dot.lx, dot.ly, 50).sy, -79);
    EXPECT_EQ(double_displacement(dot.lx, dot.ly, 50).sy, -80);
}

TEST(WaveDisplacement, RangesOverAllDotsAndPhases) {
    // Zero can seed the position minima only because the positions are all negative; the maxima
    // need a seed below them.
    int min_sx = 0, max_sx = -32768, min_sy = 0, max_sy = -32768;
    int min_dx = 0, max_dx = 0, min_dy = 0, max_dy = 0;
    for (const point_type& dot : dot_flag_verts) {
        for (int phase = 0; phase < NUMBER_OF_DEGREES; ++phase) {
            const wave_position p = wave_displacement(dot.lx, dot.ly, static_cast<std::int16_t>(phase));
            min_sx = std::min<int>(min_sx, p.sx);
            max_sx = std::max<int>(max_sx, p.sx);
            min_sy = std::min<int>(min_sy, p.sy);
            max_sy = std::max<int>(max_sy, p.sy);
            // These differences include the truncation: 511 * 0.07 is only 35.77, but -150 + 35.77
            // truncates to -114, a move of 36. Downward the same step shortens the move to 35.
            min_dx = std::min(min_dx, p.sx - dot.lx);
            max_dx = std::max(max_dx, p.sx - dot.lx);
            min_dy = std::min(min_dy, p.sy - dot.ly);
            max_dy = std::max(max_dy, p.sy - dot.ly);
        }
    }
    EXPECT_EQ(min_sx, -185);
    EXPECT_EQ(max_sx, -14);
    EXPECT_EQ(min_sy, -110);
    EXPECT_EQ(max_sy, -34);
    EXPECT_EQ(min_dx, -35);
    EXPECT_EQ(max_dx, 36);
    EXPECT_EQ(min_dy, -25);
    EXPECT_EQ(max_dy, 26);
}

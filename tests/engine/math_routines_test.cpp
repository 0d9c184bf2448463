/*
 * Checks the interpolated table lookup and float-to-int truncation. For the lookup it covers the
 * blend of neighbouring values, that only the needed values are read, and how whole, negative and
 * NaN positions are handled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/sgmath.h"

TEST(InterpLookup, InterpolatesBetweenNeighboursAndReadsOnlyThem) {
    // Exactly four values on the heap: under ASan a read past values[3] fails.
    const auto values = std::make_unique<float[]>(4);
    const float v[] = {1.0f, 3.0f, -1.0f, 5.0f};
    for (int i = 0; i < 4; ++i) values[i] = v[i];
    struct Case {
        float position, expected;
    };
    // Each expected value is a straight blend of the two values around the position: 2.75 gives -1
    // + 0.75 × (5 - -1) = 3.5.
    const Case cases[] = {{0.0f, 1.0f},  {0.5f, 2.0f},  {0.25f, 1.5f}, {1.0f, 3.0f},
                          {1.25f, 2.0f}, {2.75f, 3.5f}, {3.0f, 5.0f}};  // 3: the last value alone
    for (const Case& c : cases) EXPECT_FLOAT_EQ(_SGInterpLookup(values.get(), c.position), c.expected) << c.position;
}

TEST(InterpLookup, WholePositionIgnoresTheNextValue) {
    // A NaN next value would spoil any blend, so getting exactly 2.0 shows that position 0 reads
    // values[0] alone.
    const float values[] = {2.0f, std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(_SGInterpLookup(values, 0.0f), 2.0f);
}

TEST(InterpLookup, NegativeOrNaNPositionReadsTheFirstValue) {
    const float values[] = {7.0f, 9.0f};
    EXPECT_EQ(_SGInterpLookup(values, -3.5f), 7.0f);
    EXPECT_EQ(_SGInterpLookup(values, std::numeric_limits<float>::quiet_NaN()), 7.0f);
}

TEST(Truncate, GivesTheIntegerPart) {
    struct Case {
        float x;
        int expected;
    };
    const Case cases[] = {{0.0f, 0}, {0.999f, 0}, {1.0f, 1}, {2.5f, 2}, {100.99f, 100}, {2757.25f, 2757}, {1048576.5f, 1048576}};
    for (const Case& c : cases) EXPECT_EQ(_SGTruncate(c.x), c.expected) << c.x;
}

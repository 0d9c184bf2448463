#include <gtest/gtest.h>

#include <vector>

#include "engine/sgsignal.h"

// The block forms draw exactly the values Next() would, block after block,
// in the guard range, the unit range and ranges whose values a float holds
// only rounded, and leave the generator where Next() would have left it.
TEST(Dither, BlockFormsDrawTheSameSequenceAsNext) {
    struct Range {
        const char* name;
        double low, high;  // low > high: the guard range
    };
    const Range ranges[] = {{"guard", 1.0, 0.0},      {"unit", 0.0, 1.0},      {"symmetric", -1.0, 1.0},
                            {"uneven", -0.3, 0.7},    {"off by a third", -1.0 / 3.0, 1.0},
                            {"huge", -1e30, 1e30},    {"narrow", 0.5, 0.5 + 0x1p-40}};
    for (std::int32_t seed : {0, 1, 42 << 16, -123456789, 0x7fffffff}) {
        for (const Range& range : ranges) {
            SCOPED_TRACE(testing::Message() << seed << " " << range.name);
            SGDither one(seed), fill(seed), add(seed);
            for (SGDither* d : {&one, &fill, &add}) {
                if (range.low > range.high)
                    d->SetDenormalGuardRange();
                else if (range.low != 0.0 || range.high != 1.0)
                    d->SetRange(range.low, range.high);
            }
            for (int block = 0; block < 3; ++block) {
                SGSignal filled, added(0.25f);
                fill.Fill(filled);
                add.Add(added);
                for (unsigned i = 0; i < BlockLength; ++i) {
                    const double v = one.Next();
                    ASSERT_EQ(filled[i], static_cast<float>(v)) << block << ":" << i;
                    ASSERT_EQ(added[i], static_cast<float>(0.25f + v)) << block << ":" << i;
                }
            }
            EXPECT_EQ(fill.Seed(), one.Seed());
            EXPECT_EQ(add.Seed(), one.Seed());
        }
    }
}

// The guard range's single-precision form holds by an argument about how near
// its quotients come to a rounding boundary; here every one of the 2^15 values
// the generator can draw is checked against Next(), drawn in blocks until each
// has come up.
TEST(Dither, GuardRangeBlocksGiveNextsFloatForEveryDrawnValue) {
    SGDither one(20261214), fill(20261214);
    one.SetDenormalGuardRange();
    fill.SetDenormalGuardRange();
    std::vector<bool> seen(32768, false);
    int unseen = 32768;
    for (int block = 0; block < 20000 && unseen > 0; ++block) {
        SGSignal filled;
        fill.Fill(filled);
        for (unsigned i = 0; i < BlockLength; ++i) {
            const int r = (one.Seed() >> 16) & 0x7fff;
            const float expected = static_cast<float>(one.Next());
            ASSERT_EQ(filled[i], expected) << "r = " << r;
            if (!seen[r]) {
                seen[r] = true;
                --unseen;
            }
        }
    }
    EXPECT_EQ(unseen, 0);
}

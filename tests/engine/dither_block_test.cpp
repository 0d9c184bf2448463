#include <gtest/gtest.h>

#include "engine/sgsignal.h"

// The block forms draw exactly the values Next() would, block after block,
// in the guard range and in the unit range, and leave the generator where
// Next() would have left it.
TEST(Dither, BlockFormsDrawTheSameSequenceAsNext) {
    for (std::int32_t seed : {0, 1, 42 << 16, -123456789, 0x7fffffff}) {
        for (bool guard : {true, false}) {
            SCOPED_TRACE(testing::Message() << seed << (guard ? " guard" : " unit"));
            SGDither one(seed), fill(seed), add(seed);
            for (SGDither* d : {&one, &fill, &add})
                if (guard) d->SetDenormalGuardRange();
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

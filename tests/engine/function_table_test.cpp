/*
 * Checks SGFunctionTable, which holds Count() values plus one guard point at index Count().
 * AddSine sums sine partials into the table, Normalize scales it to a peak, FillPanLaw writes a
 * fixed pan curve, and Clear zeroes it. The tests check that the guard point is written in each
 * case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/sgtables.h"

TEST(FunctionTable, StartsAtZeroAndClears) {
    SGFunctionTable table(16);
    EXPECT_EQ(table.Count(), 16u);
    for (unsigned i = 0; i <= 16; ++i) EXPECT_EQ(table.Values()[i], 0.0f) << i;
    // AddSine's arguments, as the tests below show: partial number, amplitude, phase in degrees,
    // then offset.
    table.AddSine(1, 1, 0, 0.5);
    table.Clear();
    for (unsigned i = 0; i <= 16; ++i) EXPECT_EQ(table.Values()[i], 0.0f) << i;
}

TEST(FunctionTable, AddSineDrawsOneCycleWithItsGuardPoint) {
    SGFunctionTable table(1024);
    table.AddSine(1, 1, 0, 0);
    const float* v = table.Values();
    EXPECT_NEAR(v[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v[256], 1.0f, 1e-6f);
    EXPECT_NEAR(v[512], 0.0f, 1e-6f);
    EXPECT_NEAR(v[768], -1.0f, 1e-6f);
    EXPECT_EQ(v[1024], v[0]);
    for (int i = 0; i < 1024; ++i) EXPECT_NEAR(v[i], std::sin(2 * M_PI * i / 1024), 1e-6) << i;
}

TEST(FunctionTable, AddSineSumsPartialsWithPhaseAndOffset) {
    SGFunctionTable table(1024);
    table.AddSine(1, 0.5, 0, 0.5);  // the flanger's LFO shape: 0 .. 1
    table.AddSine(3, 0.25, 90, 0);  // a cosine partial on top
    const float* v = table.Values();
    for (int i = 0; i < 1024; ++i) {
        const double expected = 0.5 + 0.5 * std::sin(2 * M_PI * i / 1024) + 0.25 * std::cos(2 * M_PI * 3 * i / 1024);
        ASSERT_NEAR(v[i], expected, 2e-6) << i;
    }
    // At sample 0 the sine is 0 and the 90-degree partial is at its peak, so the value is 0.5 + 0
    // + 0.25 = 0.75.
    EXPECT_NEAR(v[0], 0.75f, 1e-6f);
    EXPECT_EQ(v[1024], v[0]);
}

TEST(FunctionTable, NormalizeScalesToThePeak) {
    SGFunctionTable table(8);
    const float before[] = {0.5f, -2.0f, 1.0f, 0.0f, 1.5f, -0.25f, 2.0f, 0.75f};
    for (int i = 0; i < 8; ++i) table.Values()[i] = before[i];
    table.Values()[8] = 123.0f;  // a stale guard is not searched and is replaced
    // The peak magnitude is 2, so every value is scaled by 0.55 / 2 = 0.275. The stale guard at
    // index 8 plays no part in finding the peak.
    table.Normalize(0.55);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(table.Values()[i], before[i] * 0.275f) << i;
    EXPECT_EQ(table.Values()[8], table.Values()[0]);

    SGFunctionTable silent(8);
    // An all-zero table stays zero instead of being divided by a zero peak.
    silent.Normalize(0.55);
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(silent.Values()[i], 0.0f) << i;
}

TEST(FunctionTable, PanLawIsUnityInTheCentreAndSilentAtTheFarEnd) {
    SGFunctionTable table(1024);
    // 5.0 is a stale guard value, so the later check that v[1024] is 0 shows FillPanLaw wrote the
    // guard.
    table.Values()[1024] = 5.0f;  // the pan law writes the guard point too
    table.FillPanLaw();
    const float* v = table.Values();
    EXPECT_NEAR(v[0], 1.0f, 1e-6f);
    EXPECT_NEAR(v[256], 1.2071f, 1e-4f);
    EXPECT_NEAR(v[512], 1.0f, 1e-6f);
    EXPECT_NEAR(v[1024], 0.0f, 1e-6f);
    // Rises to its top at a quarter, then falls steadily to the far end.
    for (int i = 1; i <= 256; ++i) ASSERT_GT(v[i], v[i - 1]) << i;
    for (int i = 257; i <= 1024; ++i) ASSERT_LT(v[i], v[i - 1]) << i;
}

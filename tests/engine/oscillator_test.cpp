/*
 * Exercises an oscillator reading a function table. The tests cover turning a frequency into a
 * table increment, linear interpolation that includes a guard entry after the last point, and
 * phase wrapping into 0..N. They also check that block filling matches single ticks and that bad
 * increments and phases are clamped into the table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/sgtables.h"

TEST(Oscillator, ReadsASineAt441HzAndWrapsJustAboveZero) {
    SGFunctionTable table(1024);
    table.AddSine(1, 1, 0, 0);
    SGOscillator osc(table);
    EXPECT_EQ(osc.Phase(), 0.0);
    EXPECT_EQ(osc.Increment(), 1.0);
    osc.SetFrequency(441.0);
    // The increment is table length times frequency over the sample rate: 1024 * 441 / 44100 =
    // 10.24, matching the 44100 rate in the expected sine below.
    EXPECT_EQ(osc.Increment(), 10.24);

    for (int n = 0; n < 100; ++n) {
        // The tolerance allows for linear interpolation between neighbouring table points.
        EXPECT_NEAR(osc.Tick(), std::sin(2 * M_PI * 441.0 * n / 44100.0), 2e-5) << n;
        ASSERT_LE(osc.Phase(), 1024.0);
        ASSERT_GE(osc.Phase(), 0.0);
    }
    // 100 steps of 10.24 sum to a rounding error above 1024, which wraps.
    EXPECT_GT(osc.Phase(), 0.0);
    EXPECT_LT(osc.Phase(), 1e-9);
    EXPECT_NEAR(osc.Tick(), 0.0f, 1e-6f) << "the 101st read is at about 0";

    for (int n = 0; n < 100000; ++n) {
        osc.Tick();
        ASSERT_LE(osc.Phase(), 1024.0) << n;
        ASSERT_GE(osc.Phase(), 0.0) << n;
    }
}

TEST(Oscillator, APhaseOfExactlyNReadsTheGuardPoint) {
    SGFunctionTable table(4);
    // Four table points plus a fifth guard entry at index 4, equal to entry 0, so a phase between
    // 3 and 4 has a right neighbour.
    const float values[] = {0.5f, 1.0f, -1.0f, 0.25f, 0.5f};  // guard = value 0
    for (int i = 0; i <= 4; ++i) table.Values()[i] = values[i];
    SGOscillator osc(table);
    osc.SetIncrement(0.0);
    osc.SetPhase(4.0);
    EXPECT_EQ(osc.Tick(), 0.5f);
    EXPECT_EQ(osc.Phase(), 4.0) << "a phase equal to N stays";
    osc.SetIncrement(1.5);
    EXPECT_EQ(osc.Tick(), 0.5f);   // at 4
    // 4 + 1.5 = 5.5, and subtracting the table length 4 gives 1.5.
    EXPECT_EQ(osc.Phase(), 1.5);   // 5.5 wrapped
    EXPECT_FLOAT_EQ(osc.Tick(), 0.0f);   // at 1.5: halfway between 1.0 and -1.0
    EXPECT_FLOAT_EQ(osc.Tick(), 0.25f);  // at 3
    // 3 + 1.5 = 4.5 wraps to 0.5, halfway between entry 0 (0.5) and entry 1 (1.0), giving 0.75.
    EXPECT_FLOAT_EQ(osc.Tick(), 0.75f);  // at 0.5 (4.5 wrapped): between 0.5 and 1.0
}

TEST(Oscillator, FillGivesTheSameSamplesAsTicks) {
    SGFunctionTable table(1024);
    table.AddSine(1, 1, 0, 0);
    table.AddSine(5, 0.3, 45, 0);
    SGOscillator a(table), b(table);
    a.SetFrequency(1234.5);
    b.SetFrequency(1234.5);
    SGSignal block;
    for (int k = 0; k < 20; ++k) {
        a.Fill(block);
        // Exact equality: Fill must produce bit-identical samples and the same final phase as
        // repeated Tick calls.
        for (unsigned i = 0; i < BlockLength; ++i) ASSERT_EQ(block[i], b.Tick()) << k << ":" << i;
    }
    EXPECT_EQ(a.Phase(), b.Phase());
}

TEST(Oscillator, BadIncrementsAndPhasesStayInsideTheTable) {
    SGFunctionTable table(1024);
    table.AddSine(1, 1, 0, 0);
    // Negative, NaN, infinite, huge and longer-than-table increments; each is expected to end up
    // within 0..1024.
    const double increments[] = {-5.0, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), 1e300, 3000.5};
    for (double inc : increments) {
        SCOPED_TRACE(inc);
        SGOscillator osc(table);
        // Negative and NaN phases are both expected to reset to 0.
        osc.SetPhase(-3.0);
        EXPECT_EQ(osc.Phase(), 0.0);
        osc.SetPhase(std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(osc.Phase(), 0.0);
        osc.SetIncrement(inc);
        EXPECT_GE(osc.Increment(), 0.0);
        EXPECT_LE(osc.Increment(), 1024.0);
        for (int n = 0; n < 1000; ++n) {
            const float x = osc.Tick();
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_LE(std::abs(x), 1.0f);
            ASSERT_LE(osc.Phase(), 1024.0);
        }
    }
}

/*
 * Checks SGEqualPowerMix. Set turns a wetness into wet and dry gains whose squares sum to about 1.
 * Apply scales a block in place by the wet gain and adds the dry block scaled by the dry gain.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/sgdelay.h"

TEST(EqualPowerMix, GainsFollowTheWetness) {
    struct Case {
        double wetness;
        float wet, dry;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At either end the larger gain is 0.99985, not 1, and the middle gives 0.707 for both.
    // Wetness out of range clamps to the nearer end, and NaN counts as fully dry.
    const Case cases[] = {
        {1.0, 0.99985f, 0.0f}, {0.0, 0.0f, 0.99985f}, {0.5, 0.707f, 0.707f},
        {2.0, 0.99985f, 0.0f},  // clamped to fully wet
        {-1.0, 0.0f, 0.99985f}, {nan, 0.0f, 0.99985f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wetness);
        SGEqualPowerMix mix;
        mix.Set(c.wetness);
        EXPECT_NEAR(mix.Wet(), c.wet, 1e-5f);
        EXPECT_NEAR(mix.Dry(), c.dry, 1e-5f);
        // Equal power: the two gains' squares sum to about 1 everywhere.
        EXPECT_NEAR(mix.Wet() * mix.Wet() + mix.Dry() * mix.Dry(), 1.0f, 1e-3f);
    }
}

TEST(EqualPowerMix, AppliesWetToTheEffectAndDryToTheInput) {
    SGEqualPowerMix mix;
    SGSignal effect, dry;
    for (unsigned i = 0; i < BlockLength; ++i) {
        effect[i] = 0.01f * static_cast<float>(i);
        dry[i] = 1.0f - 0.003f * static_cast<float>(i);
    }
    SGSignal out = effect;
    mix.Apply(out, dry);  // initially wet 1, dry 0
    // Exact equality: a fresh mix must pass the effect through unchanged, so its wet gain is
    // exactly 1, unlike the 0.99985 that Set(1.0) gives.
    for (unsigned i = 0; i < BlockLength; ++i) ASSERT_EQ(out[i], effect[i]) << i;

    mix.Set(0.3);
    out = effect;
    mix.Apply(out, dry);
    for (unsigned i = 0; i < BlockLength; ++i) ASSERT_FLOAT_EQ(out[i], effect[i] * mix.Wet() + dry[i] * mix.Dry()) << i;
    EXPECT_GT(mix.Dry(), mix.Wet());
}

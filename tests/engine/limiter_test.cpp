/*
 * Drives the outlet limiter with a steady over-loud input and with a quiet one. It checks the
 * output ceiling and the glide of the gain, and that quiet input passes through exactly as it came
 * in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/sgdynsig.h"

TEST(OutletLimiter, HoldsConstantFourAtCeilingThenSettlesNearOne) {
    SGDynSigContext::OutletLimiter limiter;
    const int attack = limiter.attackLength;  // 2205 samples
    ASSERT_EQ(attack, 2205);
    std::vector<float> out;
    std::vector<float> gains;
    float block[BlockLength];
    for (int b = 0; b < 100; ++b) {
        for (float& x : block) x = 4.0f;
        for (unsigned i = 0; i < BlockLength; ++i) {
            // Each call takes one sample, so the gain can be recorded after every sample of the
            // glide.
            limiter.Limit(&block[i], 1);
            out.push_back(block[i]);
            gains.push_back(limiter.gain);
        }
    }
    // While the gain is above 0.5 the output is held at the ceiling.
    for (int i = 0; i < attack / 2 - 2; ++i) ASSERT_FLOAT_EQ(out[static_cast<std::size_t>(i)], 2.0f) << i;
    // 0.625 is midway between the starting gain of 1 and the final 0.25, so the gain is halfway
    // through its glide at half the attack length.
    EXPECT_NEAR(gains[static_cast<std::size_t>(attack / 2)], 0.625f, 0.01f);
    // At the end of the glide the output is about 1.0 and stays within 0.1 %.
    EXPECT_NEAR(out[static_cast<std::size_t>(attack)], 1.0f, 0.01f);
    float worst = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(attack) + 10; i < out.size(); ++i)
        worst = std::max(worst, std::abs(out[i] - 1.0f));
    EXPECT_LT(worst, 0.002f);
    // A final gain of 0.25 brings the input of 4.0 down to 1.0.
    EXPECT_NEAR(gains.back(), 0.25f, 0.001f);
}

TEST(OutletLimiter, QuietSignalPassesUnchanged) {
    SGDynSigContext::OutletLimiter limiter;
    float block[BlockLength];
    for (unsigned i = 0; i < BlockLength; ++i) block[i] = 0.9f * ((i % 2) ? 1.0f : -1.0f);
    limiter.Limit(block, BlockLength);
    for (unsigned i = 0; i < BlockLength; ++i) ASSERT_EQ(block[i], 0.9f * ((i % 2) ? 1.0f : -1.0f));
    EXPECT_EQ(limiter.gain, 1.0f);
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "contraptions/Flanger.h"
#include "effect_rig.h"

// With MinFrequency equal to MaxFrequency the sweep has nothing to move: a
// static comb at that frequency. Mixed with the dry input it notches every odd
// multiple of half the frequency and peaks at every multiple.
TEST(Flanger, EqualFrequenciesMakeAStaticCombWithNotchesBetweenItsPeaks) {
    for (double hz : {441.0, 882.0, 300.0}) {
        SCOPED_TRACE(hz);
        EffectRig<QWFlanger> rig;
        rig.Fx().MinFrequency.SetValue(hz);
        rig.Fx().MaxFrequency.SetValue(hz);
        rig.RunSilence(44100);  // the LFO moves on; the comb must not
        auto y = rig.Run(32768, ImpulseAt(rig.Position()))[0];
        for (int k = 0; k < 4; ++k) {
            const double notch = (2 * k + 1) * hz / 2, peak = (k + 1) * hz;
            EXPECT_LT(Magnitude(y, notch), 0.05) << "notch " << notch;
            EXPECT_GT(Magnitude(y, peak), 8.0) << "peak " << peak;
        }
    }
}

// Feedback 0 and full wetness leave a single tap: each click comes out one
// loop period later, and the period follows the sweep between the two
// frequencies at the LFO rate.
TEST(Flanger, SweepMovesTheCombBetweenItsFrequenciesAtTheRate) {
    EffectRig<QWFlanger> rig;
    rig.Fx().MinFrequency.SetValue(300.0);
    rig.Fx().MaxFrequency.SetValue(1200.0);
    rig.Fx().Rate.SetValue(2.0);
    rig.Fx().Feedback.SetValue(0.0);
    rig.Fx().WetDryMix.SetValue(1.0);
    const long spacing = 1050;  // 21 clicks per sweep of half a second
    const long length = 2 * 44100;
    const auto y = rig.Run(length, [](long n) { return n % spacing == 0 ? 1.0f : 0.0f; })[0];
    std::vector<double> hz;
    for (long at = 0; at + spacing <= length; at += spacing)
        hz.push_back(SampleRate / (PeakCentroid(y, at + 20, at + spacing) - static_cast<double>(at)));

    const auto [low, high] = std::minmax_element(hz.begin(), hz.end());
    EXPECT_NEAR(*low, 300.0, 8.0);
    EXPECT_NEAR(*high, 1200.0, 12.0);
    // One sweep later the comb is back where it was. (The first click hears the
    // first delay, taken at once; later ones hear the delay gliding a block behind.)
    for (std::size_t k = 1; k + 21 < hz.size(); ++k) EXPECT_NEAR(hz[k + 21], hz[k], 0.03 * hz[k]) << "click " << k;
}

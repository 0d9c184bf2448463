#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "contraptions/Combs5.h"
#include "effect_rig.h"

namespace {
// Only comb k is heard.
void Solo(QW5Combs& fx, int k) {
    for (int j = 0; j < QW5Combs::CombCount; ++j) fx.Gain[j].SetValue(j == k ? 1.0 : 0.0);
}

// Samples between the first two clicks of a pulse train.
double PulseSpacing(const std::vector<float>& y, double expected) {
    const long guess = static_cast<long>(expected);
    const double first = PeakCentroid(y, 0, guess + guess / 2);
    const double second = PeakCentroid(y, static_cast<long>(first) + guess / 2, static_cast<long>(first) + guess * 3 / 2);
    return second - first;
}
}  // namespace

TEST(FiveCombs, SilentUntilTheInputGainIsRaised) {
    EffectRig<QW5Combs> rig;
    const auto y = rig.Run(44100, Noise())[0];
    for (float v : y) ASSERT_LT(std::fabs(v), 1e-5f);
}

// An impulse gives a pulse train per comb at its frequency, falling by 60 dB
// in its reverb time. The decay is measured on loops of whole samples (110.25
// Hz is 400 samples): a fractional loop's interpolation also dulls the train
// a little on every pass, so there the highs die sooner than the reverb time.
TEST(FiveCombs, EachCombRingsAtItsFrequencyAndDecaysInItsReverbTime) {
    const double hz[] = {110, 220, 440, 880, 1760};
    for (int k = 0; k < QW5Combs::CombCount; ++k) {
        SCOPED_TRACE(hz[k]);
        const double seconds = k + 1.0;
        {
            EffectRig<QW5Combs> rig;
            rig.Fx().InputGain.SetValue(1.0);
            Solo(rig.Fx(), k);
            const auto y = rig.Run(8192, ImpulseAt(0))[0];
            EXPECT_NEAR(PulseSpacing(y, SampleRate / hz[k]), SampleRate / hz[k], 0.05);
        }
        EffectRig<QW5Combs> rig;
        rig.Fx().InputGain.SetValue(1.0);
        Solo(rig.Fx(), k);
        const double wholeLoop = SampleRate / std::round(SampleRate / hz[k]);
        rig.Fx().Frequency[k].SetValue(wholeLoop);
        const auto y = rig.Run(static_cast<long>((1.5 * seconds + 0.3) * SampleRate), ImpulseAt(0))[0];
        EXPECT_NEAR(DecayTime(y), seconds, 0.02 * seconds);
    }
}

// With the default gains the output is the five trains added at 1, 1/2, 1/4,
// 1/8 and 1/16.
TEST(FiveCombs, OutputAddsTheFiveTrainsAtTheirGains) {
    const long length = 22050;
    EffectRig<QW5Combs> all;
    all.Fx().InputGain.SetValue(1.0);
    const auto mix = all.Run(length, ImpulseAt(0))[0];
    std::vector<double> sum(mix.size(), 0.0);
    const double gains[] = {1, 0.5, 0.25, 0.125, 0.0625};
    for (int k = 0; k < QW5Combs::CombCount; ++k) {
        EffectRig<QW5Combs> solo;
        solo.Fx().InputGain.SetValue(1.0);
        Solo(solo.Fx(), k);
        const auto y = solo.Run(length, ImpulseAt(0))[0];
        for (std::size_t n = 0; n < y.size(); ++n) sum[n] += gains[k] * y[n];
    }
    for (std::size_t n = 0; n < mix.size(); ++n) ASSERT_NEAR(mix[n], sum[n], 1e-4) << n;
    EXPECT_GT(Rms(mix, 0, length), 0.01);
}

// The loop gain is worked out when the reverb time is set, from the frequency
// the comb has then: a new frequency alone keeps the old gain, so comb 0 at
// 220 Hz with the gain for 110 Hz and 1 s dies away in half a second, until the
// reverb time is set again.
TEST(FiveCombs, FrequencyChangeAloneKeepsTheOldLoopGain) {
    EffectRig<QW5Combs> rig;
    rig.Fx().InputGain.SetValue(1.0);
    Solo(rig.Fx(), 0);
    rig.Fx().Frequency[0].SetValue(110.25);  // loops of 400 and 200 samples
    rig.RunSilence(BlockLength);
    rig.Fx().Frequency[0].SetValue(220.5);
    rig.RunSilence(BlockLength);  // the loop glides to its new length
    auto y = rig.Run(57330, ImpulseAt(rig.Position()))[0];
    EXPECT_NEAR(PulseSpacing(y, 200.0), 200.0, 0.05);
    EXPECT_NEAR(DecayTime(y), 0.5, 0.01);

    rig.Fx().ReverbTime[0].SetValue(1.0);
    rig.RunSilence(5 * 44100);  // the old ring dies away
    y = rig.Run(88200, ImpulseAt(rig.Position()))[0];
    EXPECT_NEAR(DecayTime(y), 1.0, 0.02);
}

// The 0.06 s rings hold loops down to about 15.7 Hz. A lower frequency from a
// document plays the longest loop the ring holds, and its reverb time is
// still kept, since the gain comes from the loop really played.
TEST(FiveCombs, FrequencyBelowTheRingPlaysTheLongestLoopWithTheRightDecay) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double hz : {10.0, 0.0, -50.0, nan}) {
        SCOPED_TRACE(hz);
        EffectRig<QW5Combs> rig;
        rig.Fx().InputGain.SetValue(1.0);
        Solo(rig.Fx(), 0);
        rig.Fx().Frequency[0].SetValue(hz);
        const auto y = rig.Run(static_cast<long>(1.2 * SampleRate), ImpulseAt(0))[0];
        EXPECT_NEAR(PulseSpacing(y, 2815.0), 2815.0, 0.05);
        // One click per loop: nine loops of 2815 samples after the first, the tenth is 60 dB * 9 * 2815 / 44100 down.
        const double first = std::fabs(y[2815]), tenth = std::fabs(y[10 * 2815]);
        EXPECT_NEAR(20.0 * std::log10(first / tenth), 60.0 * 9 * 2815 / SampleRate, 0.05);
        EXPECT_NEAR(rig.Fx().Comb(0).Frequency(), SampleRate / 2815.0, 1e-9);
    }
}

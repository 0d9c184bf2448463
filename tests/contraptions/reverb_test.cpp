#include <gtest/gtest.h>

#include <cmath>

#include "contraptions/CmixReverb.h"
#include "effect_rig.h"

TEST(NastyReverb, CombGainsComeFromTheReverbTime) {
    struct Case {
        double seconds;
        double gains[4];
    };
    const Case cases[] = {
        {1.0, {0.815, 0.774, 0.753, 0.739}},
        {2.0, {0.9025, 0.8797, 0.8677, 0.8599}},  // the square roots: half the loss per loop
        {0.0, {0, 0, 0, 0}},                       // no time, no feedback
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EffectRig<QWCmixReverb> rig;
        rig.Fx().ReverbTime.SetValue(c.seconds);
        rig.RunSilence(BlockLength);
        for (int i = 0; i < SGCmixReverb::CombCount; ++i) {
            const SGComb& comb = rig.Fx().Reverb().Comb(i);
            EXPECT_NEAR(comb.GainRamp().Value(), c.gains[i], 0.001) << "comb " << i;
        }
    }
}

// An impulse decays by 60 dB in about the reverb time on both outputs, and the
// two outputs are different signals. The decay is measured around 250 Hz: the
// combs' fractional loops dull the highs a little on every pass, so there the
// tail dies sooner (the whole band falls 60 dB in about 0.9 of the time).
TEST(NastyReverb, TailDecaysInTheReverbTime) {
    for (double seconds : {0.5, 1.0, 2.5, 5.0}) {
        SCOPED_TRACE(seconds);
        EffectRig<QWCmixReverb> rig;
        rig.Fx().ReverbTime.SetValue(seconds);
        rig.Fx().WetDryMix.SetValue(1.0);
        const auto out = rig.Run(static_cast<long>((1.5 * seconds + 0.5) * SampleRate), ImpulseAt(0));
        for (int o = 0; o < 2; ++o) {
            SCOPED_TRACE(o == 0 ? "left" : "right");
            EXPECT_NEAR(DecayTime(BandPassed(out[o], 250.0)), seconds, 0.05 * seconds);
        }
        double difference = 0.0;
        for (std::size_t n = 0; n < out[0].size(); ++n) difference += std::fabs(out[0][n] - out[1][n]);
        EXPECT_GT(difference, 1.0);
    }
}

TEST(NastyReverb, WetDryMixChoosesBetweenInputAndReverb) {
    struct Case {
        double wetness;
        double dryGain;  // of the input heard at once
    };
    for (const Case c : {Case{0.0, 0.99985}, Case{1.0, 0.0}, Case{0.5, 0.707}}) {
        SCOPED_TRACE(c.wetness);
        EffectRig<QWCmixReverb> rig;
        rig.Fx().WetDryMix.SetValue(c.wetness);
        const auto input = Noise();
        std::vector<float> x;
        const auto out = rig.Run(22050, [&](long n) {
            const float v = input(n);
            x.push_back(v);
            return v;
        });
        // The reverb says nothing before its shortest comb comes round
        // (0.0297 s, 1309 samples), so there only the dry part is heard.
        for (int o = 0; o < 2; ++o)
            for (long n = 0; n < 1300; ++n) ASSERT_NEAR(out[o][n], c.dryGain * x[n], 1e-5) << o << ":" << n;
        // Later the reverb is heard unless the mix is fully dry.
        double wetPart = 0.0;
        for (long n = 11025; n < 22050; ++n) wetPart += std::fabs(out[0][n] - c.dryGain * x[n]);
        if (c.wetness == 0.0)
            EXPECT_LT(wetPart / 11025, 1e-5);
        else
            EXPECT_GT(wetPart / 11025, 0.01);
    }
}

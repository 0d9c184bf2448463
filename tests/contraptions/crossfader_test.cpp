// The crossfader's levels for each pair across the fade, its 5 Hz gain
// smoothing, and pairs with one wire.
#include <gtest/gtest.h>

#include <cmath>

#include "contraptions/Crossfader.h"
#include "wired_processor.h"

using wired::Rig;

namespace {
constexpr int SettleBlocks = 400;  // a few seconds: far longer than the 5 Hz glide
}

TEST(Crossfader, FadeSetsEachPairsLevelOnceSettled) {
    struct Case {
        double fade, master, trimA, trimB;
        double gainA, gainB;  // expected levels of pair A and pair B
    };
    // Both pairs are at full level in the middle; A fades out above it, B in below it.
    const Case cases[] = {
        {0.0, 1.0, 1.0, 1.0, 1.0, 0.0},  {0.25, 1.0, 1.0, 1.0, 1.0, 0.5},  {0.5, 1.0, 1.0, 1.0, 1.0, 1.0},
        {0.75, 1.0, 1.0, 1.0, 0.5, 1.0}, {1.0, 1.0, 1.0, 1.0, 0.0, 1.0},   {0.25, 0.8, 1.25, 0.5, 1.0, 0.2},
        {0.75, 1.5, 0.5, 1.5, 0.375, 2.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fade " << c.fade << " master " << c.master << " trims " << c.trimA << ", "
                                        << c.trimB);
        Rig<QWCrossfader> rig({0, 1, 2, 3});
        rig.In(0) = 0.5f;    // A left
        rig.In(1) = -0.25f;  // A right
        rig.In(2) = 0.2f;    // B left
        rig.In(3) = 0.4f;    // B right
        rig->Fade.SetValue(c.fade);
        rig->MasterGain.SetValue(c.master);
        rig->TrimA.SetValue(c.trimA);
        rig->TrimB.SetValue(c.trimB);
        rig.Run(SettleBlocks);
        for (unsigned s = 0; s < BlockLength; s += 37) {
            EXPECT_NEAR(rig.Out(0)[s], 0.5 * c.gainA + 0.2 * c.gainB, 2e-4) << "sample " << s;
            EXPECT_NEAR(rig.Out(1)[s], -0.25 * c.gainA + 0.4 * c.gainB, 2e-4) << "sample " << s;
        }
    }
}

TEST(Crossfader, GainsFollowA5HzOnePoleSteppedTwicePerSample) {
    // Each block runs a pair's smoother 256 steps over the left output and the
    // next 256 over the right one, so step n of block k lands on sample n of the
    // left output, or n - 256 of the right one.
    Rig<QWCrossfader> rig({2, 3});
    rig.In(2) = 1.0f;
    rig.In(3) = 1.0f;
    rig->Fade.SetValue(0.0);  // B silent
    rig.Run(SettleBlocks);
    ASSERT_EQ(rig.Out(0)[BlockLength - 1], 0.0f);
    rig->Fade.SetValue(1.0);  // B to full
    const double d = 2.0 - std::cos(2.0 * 3.14159265358979 * 5.0 / 44100.0);
    const double pole = d - std::sqrt(d * d - 1.0);
    for (int block = 0; block < 12; ++block) {
        rig.Run();
        for (int o = 0; o < 2; ++o) {
            for (unsigned s = 0; s < BlockLength; s += 15) {
                const double step = 512.0 * block + 256.0 * o + s + 1;
                ASSERT_NEAR(rig.Out(o)[s], 1.0 - std::pow(pole, step), 2e-4)
                    << "block " << block << " outlet " << o << " sample " << s;
            }
        }
    }
}

TEST(Crossfader, PairWithOneWirePlaysItOnBothOutputs) {
    struct Case {
        int inlet;
        double fade;
    };
    const Case cases[] = {{2, 1.0}, {3, 1.0}, {0, 0.0}, {1, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "inlet " << c.inlet << " fade " << c.fade);
        Rig<QWCrossfader> rig({c.inlet});
        rig->Fade.SetValue(c.fade);
        wired::Noise noise(5);
        rig.Run(SettleBlocks);
        noise.Fill(rig.In(c.inlet), 0.9f);
        rig.Run();
        for (int o = 0; o < 2; ++o)
            for (unsigned s = 0; s < BlockLength; ++s)
                ASSERT_NEAR(rig.Out(o)[s], rig.In(c.inlet)[s], 1e-4) << "outlet " << o << " sample " << s;
    }
}

TEST(Crossfader, OwnOutputWiredBackIsHeardOneBlockLater) {
    // A at 1.0 on its left inlet; B reads the fader's own left output. In the
    // middle of the fade at master 0.5: out = 0.5 + 0.5 x the block before,
    // which settles at 1.0 on both sides.
    Rig<QWCrossfader> rig({0});
    rig.ConnectOwnOutput(0, 2);
    rig.In(0) = 1.0f;
    rig->Fade.SetValue(0.5);
    rig->MasterGain.SetValue(0.5);
    rig.Run(SettleBlocks);
    for (int o = 0; o < 2; ++o)
        for (unsigned s = 0; s < BlockLength; s += 17) EXPECT_NEAR(rig.Out(o)[s], 1.0, 1e-3) << "outlet " << o;
}

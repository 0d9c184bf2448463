// What the M, S and P mixers put out for given inputs, gains and pans, and how
// gain changes reach the output.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include "contraptions/Mixers.h"
#include "wired_processor.h"

using wired::Rig;

namespace {

// Pan law at the points a test can know without reading the table: 1 at the
// near end and the centre, 1.2071 a quarter in, 0.5 three quarters in, 0 at the far end.
double PanLawAt(double p) {
    // Pans outside 0..1 take the end values, matching the pan test that expects -0.5 to act as 0
    // and 1.5 as 1. Any other point fails the test and returns 0.
    if (p <= 0.0) return 1.0;
    if (p >= 1.0) return 0.0;
    if (p == 0.25) return 1.20710678;
    if (p == 0.5) return 1.0;
    if (p == 0.75) return 0.5;
    ADD_FAILURE() << "no known pan law value at " << p;
    return 0.0;
}

// Chooses how CheckWeightedSum wires and sums: M has one inlet per input, S has a left and right
// pair, P has one inlet panned to two outlets.
enum Family { fmMono, fmStereo, fmPanPot };

// Every size of every family: inputs on every other input (pair for S), each
// with its own gain (and pan), gives the gain-weighted sum of exactly those inputs.
template <class P>
void CheckWeightedSum(Family family) {
    Rig<P> rig;
    // Counts inputs, not inlets: an S mixer has two inlets per input.
    const int n = rig->InputCount();
    wired::Noise noise(7);
    std::vector<int> used;
    // Only even inputs are wired, e.g. 0, 2 and 4 of a six-input mixer. The odd ones keep nonzero
    // gains and must still add nothing.
    for (int i = 0; i < n; i += 2) used.push_back(i);
    for (int i : used) {
        if (family == fmStereo) {
            rig.Connect(2 * i);
            rig.Connect(2 * i + 1);
        } else {
            rig.Connect(i);
        }
    }
    const double master = 0.75;
    rig->MasterGain.SetValue(master);
    const double pans[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    for (int i = 0; i < n; ++i) {
        // Gains rise with the index, e.g. input 2 of 4 gets 0.1 + 0.9 * 2 / 4 = 0.55. Pans cycle
        // through the five points PanLawAt knows.
        rig->GainProperty(i).SetValue(0.1 + 0.9 * i / n);
        if constexpr (std::is_base_of_v<QWPanPotMixer, P>) rig->PanProperty(i).SetValue(pans[i % 5]);
    }
    for (int block = 0; block < 3; ++block) {
        for (int inlet = 0; inlet < rig->InletCount(); ++inlet)
            if (rig->InletConnected(inlet)) noise.Fill(rig.In(inlet), 0.5f);
        rig.Run();
        for (unsigned s = 0; s < BlockLength; ++s) {
            double left = 0.0, right = 0.0;
            for (int i : used) {
                // Each input's gain times the master, e.g. 0.55 * 0.75 = 0.4125.
                const double g = (0.1 + 0.9 * i / n) * master;
                if (family == fmMono) {
                    left += rig.In(i)[s] * g;
                } else if (family == fmStereo) {
                    left += rig.In(2 * i)[s] * g;
                    right += rig.In(2 * i + 1)[s] * g;
                } else {
                    // Left reads the law at the pan and right at 1 - pan, so pan 0.25 gives 1.2071
                    // left and 0.5 right.
                    left += rig.In(i)[s] * g * PanLawAt(pans[i % 5]);
                    right += rig.In(i)[s] * g * PanLawAt(1.0 - pans[i % 5]);
                }
            }
            // The 2e-6 tolerance allows for float sums against the double reference.
            ASSERT_NEAR(rig.Out(0)[s], left, 2e-6) << "block " << block << " sample " << s;
            if (family != fmMono) ASSERT_NEAR(rig.Out(1)[s], right, 2e-6) << "block " << block << " sample " << s;
        }
    }
}

struct MixerCase {
    const char* kind;
    Family family;
    std::function<void(Family)> check;
};

// Each kind is bound to its own template instance, and the Family argument picks the expected
// wiring and sum.
const MixerCase mixerCases[] = {
    {"M2Mixer", fmMono, CheckWeightedSum<QWM2Mixer>},
    {"M3Mixer", fmMono, CheckWeightedSum<QWM3Mixer>},
    {"M4Mixer", fmMono, CheckWeightedSum<QWM4Mixer>},
    {"M6Mixer", fmMono, CheckWeightedSum<QWM6Mixer>},
    {"M8Mixer", fmMono, CheckWeightedSum<QWM8Mixer>},
    {"M12Mixer", fmMono, CheckWeightedSum<QWM12Mixer>},
    {"S2Mixer", fmStereo, CheckWeightedSum<QWS2Mixer>},
    {"S3Mixer", fmStereo, CheckWeightedSum<QWS3Mixer>},
    {"S4Mixer", fmStereo, CheckWeightedSum<QWS4Mixer>},
    {"S6Mixer", fmStereo, CheckWeightedSum<QWS6Mixer>},
    {"S8Mixer", fmStereo, CheckWeightedSum<QWS8Mixer>},
    {"S12Mixer", fmStereo, CheckWeightedSum<QWS12Mixer>},
    {"P2Mixer", fmPanPot, CheckWeightedSum<QWP2Mixer>},
    {"P3Mixer", fmPanPot, CheckWeightedSum<QWP3Mixer>},
    {"P4Mixer", fmPanPot, CheckWeightedSum<QWP4Mixer>},
    {"P6Mixer", fmPanPot, CheckWeightedSum<QWP6Mixer>},
    {"P8Mixer", fmPanPot, CheckWeightedSum<QWP8Mixer>},
    {"P12Mixer", fmPanPot, CheckWeightedSum<QWP12Mixer>},
};

}  // namespace

TEST(Mixers, EverySizeSumsItsConnectedInputsWithTheirGains) {
    for (const MixerCase& c : mixerCases) {
        SCOPED_TRACE(c.kind);
        c.check(c.family);
    }
}

TEST(MonoMixer, FourInputsWithTwoConnectedGiveHalfTheFirstPlusTheThird) {
    // Only inlets 0 and 2 are wired; inputs 1 and 3 keep gain 1 with no wire.
    Rig<QWM4Mixer> rig({0, 2});
    rig->MasterGain.SetValue(1.0);
    rig->GainProperty(0).SetValue(0.5);
    rig->GainProperty(1).SetValue(1.0);  // unconnected: contributes nothing
    rig->GainProperty(2).SetValue(1.0);
    rig->GainProperty(3).SetValue(1.0);
    wired::Noise noise(3);
    for (int block = 0; block < 4; ++block) {
        noise.Fill(rig.In(0));
        noise.Fill(rig.In(2));
        rig.Run();
        for (unsigned s = 0; s < BlockLength; ++s)
            ASSERT_FLOAT_EQ(rig.Out()[s], 0.5f * rig.In(0)[s] + rig.In(2)[s]) << "block " << block << " sample " << s;
    }
    // Unplugged, it falls silent at once.
    rig.Disconnect(0);
    // With both wires gone, the very next block must be exact zeros, with no glide out.
    rig.Disconnect(2);
    rig.Run();
    for (unsigned s = 0; s < BlockLength; ++s) ASSERT_EQ(rig.Out()[s], 0.0f) << "sample " << s;
}

TEST(Mixers, MasterGainToZeroFadesEveryConnectedInputOverExactlyOneBlock) {
    // Constant inputs of 1.0, so the output is the gain itself.
    auto run = [](auto& rig, std::vector<int> inlets, std::vector<double> settled) {
        for (int i : inlets) rig.In(i) = 1.0f;
        rig->MasterGain.SetValue(1.0);
        rig.Run(2);
        for (std::size_t o = 0; o < settled.size(); ++o)
            ASSERT_NEAR(rig.Out(static_cast<int>(o))[BlockLength - 1], settled[o], 1e-6);
        rig->MasterGain.SetValue(0.0);
        rig.Run();
        for (std::size_t o = 0; o < settled.size(); ++o) {
            SCOPED_TRACE(testing::Message() << "outlet " << o);
            for (unsigned s = 0; s < BlockLength; ++s)
                ASSERT_NEAR(rig.Out(static_cast<int>(o))[s], settled[o] * (1.0 - (s + 1) / 256.0), 1e-6) << "sample " << s;
        }
        rig.Run();
        for (std::size_t o = 0; o < settled.size(); ++o)
            for (unsigned s = 0; s < BlockLength; ++s) ASSERT_EQ(rig.Out(static_cast<int>(o))[s], 0.0f);
    };
    {
        SCOPED_TRACE("M4Mixer");
        Rig<QWM4Mixer> rig({0, 1, 3});
        rig->GainProperty(0).SetValue(0.5);
        rig->GainProperty(1).SetValue(0.25);
        rig->GainProperty(3).SetValue(0.125);
        // Inputs 0, 1 and 3 at 1.0 sum to 0.5 + 0.25 + 0.125 = 0.875 at master 1.
        run(rig, {0, 1, 3}, {0.875});
    }
    {
        SCOPED_TRACE("S3Mixer");
        // Inlets 0 and 1 are input 0's pair, and inlet 5 is input 2's right side alone. That
        // single inlet feeds both sides, so each output settles at 0.5 + 0.25 = 0.75.
        Rig<QWS3Mixer> rig({0, 1, 5});
        rig->GainProperty(0).SetValue(0.5);
        rig->GainProperty(2).SetValue(0.25);
        run(rig, {0, 1, 5}, {0.75, 0.75});
    }
    {
        SCOPED_TRACE("P2Mixer");
        Rig<QWP2Mixer> rig({0, 1});
        rig->GainProperty(0).SetValue(0.5);
        rig->PanProperty(0).SetValue(0.0);
        rig->GainProperty(1).SetValue(0.5);
        rig->PanProperty(1).SetValue(0.75);
        // Input 0 at pan 0 adds 0.5 to the left side and nothing to the right. Input 1 at pan 0.75
        // adds 0.5 * 0.5 left and 0.5 * 1.2071 right.
        run(rig, {0, 1}, {0.5 + 0.25, 0.5 * 1.20710678});
    }
}

TEST(StereoMixer, PairWithOneInletFeedsThatSignalToBothOutputs) {
    struct Case {
        const char* name;
        bool left, right;
    };
    const Case cases[] = {{"left inlet only", true, false}, {"right inlet only", false, true}, {"both inlets", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig<QWS2Mixer> rig;
        if (c.left) rig.Connect(0);
        if (c.right) rig.Connect(1);
        rig->MasterGain.SetValue(0.8);
        rig->GainProperty(0).SetValue(0.5);
        wired::Noise noise(11);
        for (int block = 0; block < 2; ++block) {
            if (c.left) noise.Fill(rig.In(0));
            if (c.right) noise.Fill(rig.In(1));
            rig.Run();
            // With one inlet of the pair wired, both sides read that inlet. Gain 0.5 times master
            // 0.8 gives the 0.4 scale.
            const SGSignal& l = rig.In(c.left ? 0 : 1);
            const SGSignal& r = rig.In(c.right ? 1 : 0);
            for (unsigned s = 0; s < BlockLength; ++s) {
                ASSERT_FLOAT_EQ(rig.Out(0)[s], l[s] * 0.4f) << "sample " << s;
                ASSERT_FLOAT_EQ(rig.Out(1)[s], r[s] * 0.4f) << "sample " << s;
            }
        }
    }
}

TEST(PanPotMixer, PanPositionSetsEachSidesGainByThePanLaw) {
    struct Case {
        double pan, left, right;
    };
    // Left reads the law at p, right at 1 - p; beyond the ends the end values hold.
    const Case cases[] = {{0.0, 1.0, 0.0},         {0.25, 1.20710678, 0.5}, {0.5, 1.0, 1.0},
                          {0.75, 0.5, 1.20710678}, {1.0, 0.0, 1.0},         {-0.5, 1.0, 0.0},
                          {1.5, 0.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan);
        // Input 1 holds a constant 1.0, and master 0.5 times gain 0.8 makes each side 0.4 times
        // its law value.
        Rig<QWP2Mixer> rig({1});
        rig.In(1) = 1.0f;
        rig->MasterGain.SetValue(0.5);
        rig->GainProperty(1).SetValue(0.8);
        rig->PanProperty(1).SetValue(c.pan);
        rig.Run();
        for (unsigned s = 0; s < BlockLength; s += 51) {
            EXPECT_NEAR(rig.Out(0)[s], 0.4 * c.left, 2e-6) << "sample " << s;
            EXPECT_NEAR(rig.Out(1)[s], 0.4 * c.right, 2e-6) << "sample " << s;
        }
    }
}

TEST(PanPotMixer, NewMixerHasCentredPansAndZeroGainsAndIsSilent) {
    // Inputs 0, 5 and 11 are wired, yet with master and every gain at 0, two blocks of inputs at
    // 1.0 must give exact zeros.
    Rig<QWP12Mixer> rig({0, 5, 11});
    EXPECT_EQ(rig->MasterGain.Value(), 0.0);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(rig->PanProperty(i).Value(), 0.5) << "input " << i;
        EXPECT_EQ(rig->GainProperty(i).Value(), 0.0) << "input " << i;
    }
    for (int i : {0, 5, 11}) rig.In(i) = 1.0f;
    rig.Run(2);
    for (int o = 0; o < 2; ++o)
        for (unsigned s = 0; s < BlockLength; ++s) ASSERT_EQ(rig.Out(o)[s], 0.0f);
}

TEST(Mixers, GainChangedWhileUnpluggedIsHeardOncePluggedIn) {
    Rig<QWM2Mixer> rig({0});
    rig.In(0) = 0.25f;
    rig->MasterGain.SetValue(1.0);
    rig->GainProperty(0).SetValue(1.0);
    rig.Run(2);
    // Set while the input has no wire. After plugging in, the second block must carry the full 0.5
    // contribution.
    rig->GainProperty(1).SetValue(0.5);  // input 1 has no wire yet
    rig.Run(2);
    // Connect returns the new source, whose constant output is set to 1.0.
    rig.Connect(1).out = 1.0f;
    rig.Run(2);  // the first block after plugging in may glide; the second holds the gain
    for (unsigned s = 0; s < BlockLength; ++s) ASSERT_FLOAT_EQ(rig.Out()[s], 0.25f + 0.5f) << "sample " << s;
}

TEST(Mixers, OwnOutputWiredBackIntoAnInputIsHeardOneBlockLater) {
    Rig<QWM2Mixer> rig({0});
    // Outlet 0 feeds inlet 1 one block late, so the first block sees silence there and outputs
    // exactly 1.
    rig.ConnectOwnOutput(0, 1);
    rig.In(0) = 1.0f;
    rig->MasterGain.SetValue(1.0);
    rig->GainProperty(0).SetValue(1.0);
    rig->GainProperty(1).SetValue(0.5);
    const float expected[] = {1.0f, 1.5f, 1.75f, 1.875f};  // out = 1 + 0.5 x the block before
    for (float e : expected) {
        rig.Run();
        for (unsigned s = 0; s < BlockLength; ++s) ASSERT_FLOAT_EQ(rig.Out()[s], e) << "sample " << s;
    }
}

TEST(Mixers, ChangingOneGainGlidesOnlyThatInput) {
    Rig<QWM3Mixer> rig({0, 1, 2});
    for (int i = 0; i < 3; ++i) rig.In(i) = static_cast<float>(1 << (2 * i));  // 1, 4, 16
    rig->MasterGain.SetValue(1.0);
    for (int i = 0; i < 3; ++i) rig->GainProperty(i).SetValue(0.5);
    rig.Run(2);
    rig->GainProperty(1).SetValue(1.0);  // input 1 (level 4) glides from 0.5 to 1
    rig.Run();
    for (unsigned s = 0; s < BlockLength; ++s)
        ASSERT_NEAR(rig.Out()[s], 0.5 + 4.0 * (0.5 + 0.5 * (s + 1) / 256.0) + 8.0, 1e-5) << "sample " << s;
    rig.Run();
    // One block later the glide is done: 0.5 + 4 + 8 = 12.5.
    for (unsigned s = 0; s < BlockLength; ++s) ASSERT_NEAR(rig.Out()[s], 0.5 + 4.0 + 8.0, 1e-5) << "sample " << s;
}

// 10Harmonics: its tone's frequency and level per harmonic, the glide of the
// base frequency, and a level that holds over a long performance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "contraptions/Additive10.h"
#include "wired_processor.h"

using wired::Rig;

namespace {

std::vector<float> Render(Rig<QWAdditive10>& rig, int blocks) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        rig.Run();
        out.insert(out.end(), rig.Out().Data(), rig.Out().Data() + BlockLength);
    }
    return out;
}

constexpr int Second = static_cast<int>(SampleRate / BlockLength);

}  // namespace

TEST(AdditiveGenerator, NewGeneratorIsSilentAndGainOneGivesA100HzSineOfHalfAmplitude) {
    Rig<QWAdditive10> rig;
    for (float v : Render(rig, 20)) ASSERT_EQ(v, 0.0f);

    rig->Gain.SetValue(1.0);
    const std::vector<float> tone = Render(rig, Second);
    EXPECT_NEAR(wired::ZeroCrossingFrequency(tone), 100.0, 0.01);
    EXPECT_NEAR(wired::Peak(tone), 0.5, 1e-3);
    // A plain sine: its square averages half its peak squared.
    double power = 0.0;
    for (float v : tone) power += static_cast<double>(v) * v;
    EXPECT_NEAR(power / static_cast<double>(tone.size()), 0.125, 1e-3);

    // Gain takes effect at the next block, without a glide.
    rig->Gain.SetValue(0.0);
    for (float v : Render(rig, 1)) ASSERT_EQ(std::fabs(v), 0.0f);
}

TEST(AdditiveGenerator, EachHarmonicSoundsAtItsMultipleOfTheBase) {
    for (int k = 0; k < QWAdditive10::HarmonicCount; ++k) {
        SCOPED_TRACE(testing::Message() << "Amp_" << k);
        Rig<QWAdditive10> rig;
        rig->BaseFrequency.SetValue(150.0);
        rig->Gain.SetValue(0.8);
        for (int j = 0; j < QWAdditive10::HarmonicCount; ++j) rig->AmpProperty(j).SetValue(j == k ? 0.75 : 0.0);
        Render(rig, Second);  // the smoother glides from 100 Hz to 150 Hz first
        const std::vector<float> tone = Render(rig, Second);
        EXPECT_NEAR(wired::ZeroCrossingFrequency(tone), 150.0 * (k + 1), 0.02 * (k + 1));
        EXPECT_NEAR(wired::Peak(tone), 0.75 * 0.5 * 0.8, 2e-3);
    }
}

TEST(AdditiveGenerator, BaseFrequencyGlidesTo1000HzOverAboutATenthOfASecond) {
    Rig<QWAdditive10> rig;
    rig->Gain.SetValue(1.0);
    Render(rig, Second);
    rig->BaseFrequency.SetValue(1000.0);
    const std::vector<float> out = Render(rig, Second);
    // The frequency of each period from its upward zero crossings, with its time.
    std::vector<double> times, frequencies;
    double previous = -1.0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (out[i - 1] < 0.0f && out[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + out[i - 1] / (out[i - 1] - out[i]);
            if (previous >= 0.0) {
                times.push_back((previous + t) / 2.0 / SampleRate);
                frequencies.push_back(SampleRate / (t - previous));
            }
            previous = t;
        }
    }
    ASSERT_GT(frequencies.size(), 100u);
    EXPECT_LT(frequencies.front(), 400.0);  // no jump
    for (std::size_t j = 1; j < frequencies.size(); ++j)
        ASSERT_GE(frequencies[j], frequencies[j - 1] * 0.99) << "at " << times[j] << " s";
    // A 5 Hz one-pole: about 80 % of the way after 50 ms, within 1 % after 0.3 s.
    auto at = [&](double seconds) {
        std::size_t j = 0;
        while (j + 1 < times.size() && times[j] < seconds) ++j;
        return frequencies[j];
    };
    EXPECT_GT(at(0.05), 740.0);
    EXPECT_LT(at(0.05), 880.0);
    EXPECT_NEAR(at(0.3), 1000.0, 10.0);
    EXPECT_NEAR(frequencies.back(), 1000.0, 1.0);
}

TEST(AdditiveGenerator, LevelHoldsOverTenMinutesOfPlay) {
    // Rotations with rounded sines and cosines are slightly more or less than
    // one; without correction the level wanders by several dB in ten minutes.
    Rig<QWAdditive10> rig;
    rig->Gain.SetValue(1.0);
    rig->BaseFrequency.SetValue(1000.0);
    rig->Amp[2].SetValue(0.5);  // 3 kHz
    rig.Run(600 * Second);
    rig->Amp[0].SetValue(0.0);
    std::vector<float> third = Render(rig, Second / 4);
    EXPECT_NEAR(wired::Peak(third), 0.25, 1e-3);
    rig->Amp[0].SetValue(1.0);
    rig->Amp[2].SetValue(0.0);
    std::vector<float> first = Render(rig, Second / 4);
    EXPECT_NEAR(wired::Peak(first), 0.5, 1e-3);
}

#include <gtest/gtest.h>

#include <cmath>

#include "contraptions/TestSignalGen.h"
#include "dsp_test_support.h"

TEST(TestSignalGenerator, SineFadesInToSixtyThreePercentAfterEightMilliseconds) {
    QWTestSignalGenerator gen(nullptr);
    gen.Amplitude.SetValue(1.0);
    const std::vector<float> out = RunBlocks(gen, {}, 200);  // 1.16 s

    // The first sample is the first sine step scaled by the smoother's first step.
    EXPECT_NEAR(out[0], std::sin(2.0 * std::numbers::pi * 440.0 / 44100.0) * 0.00284546, 1e-6);
    EXPECT_GT(out[0], 0.0f);

    // The envelope near 8 ms: the largest magnitude within a period around it,
    // where the envelope moves by less than a percent.
    const std::size_t at8ms = 353;
    const double envelope = PeakOf(out, at8ms - 50, at8ms + 50);
    EXPECT_NEAR(envelope, 0.632, 0.03);
    EXPECT_LT(PeakOf(out, 0, 100), 0.4);

    // Then a steady full-level 440 Hz sine.
    const std::size_t settled = 22050, end = out.size();
    EXPECT_NEAR(PeakOf(out, settled, end), 1.0, 0.002);
    EXPECT_NEAR(ToneLevel(out, 440.0, settled, settled + 44100 / 2), 1.0, 0.01);
    EXPECT_LT(ToneLevel(out, 880.0, settled, settled + 44100 / 2), 0.01);
}

TEST(TestSignalGenerator, FrequencyChangesKeepThePhaseAndWaitForTheSine) {
    QWTestSignalGenerator gen(nullptr);
    gen.Amplitude.SetValue(1.0);
    RunBlocks(gen, {}, 100);
    gen.Frequency.SetValue(1000.0);
    std::vector<float> out = RunBlocks(gen, {}, 100);
    EXPECT_NEAR(ToneLevel(out, 1000.0, 0, 22050), 1.0, 0.01);
    // No jump where the frequency changed: one step of 1000 Hz moves at most 0.143.
    for (std::size_t i = 1; i < 512; ++i) ASSERT_LT(std::fabs(out[i] - out[i - 1]), 0.15) << i;

    // Set while noise plays, the frequency takes effect when the sine returns.
    gen.Waveform.SetValue(0);
    RunBlocks(gen, {}, 2);
    gen.Frequency.SetValue(2000.0);
    RunBlocks(gen, {}, 2);
    gen.Waveform.SetValue(1);
    out = RunBlocks(gen, {}, 100);
    EXPECT_NEAR(ToneLevel(out, 2000.0, 0, 22050), 1.0, 0.01);
}

TEST(TestSignalGenerator, NoiseLiesBetweenZeroAndTheAmplitude) {
    for (double amplitude : {1.0, 0.5, 0.01}) {
        SCOPED_TRACE(amplitude);
        QWTestSignalGenerator gen(nullptr);
        gen.Waveform.SetValue(0);
        gen.Amplitude.SetValue(amplitude);
        const std::vector<float> out = RunBlocks(gen, {}, 400);
        double sum = 0.0, low = 1e9, high = -1e9;
        for (float v : out) {
            low = std::min<double>(low, v);
            high = std::max<double>(high, v);
        }
        const std::size_t settled = 44100;
        for (std::size_t i = settled; i < out.size(); ++i) sum += out[i];
        const double mean = sum / static_cast<double>(out.size() - settled);
        EXPECT_GE(low, 0.0);  // not centred on zero
        EXPECT_LT(high, amplitude);
        EXPECT_GT(high, 0.95 * amplitude);
        EXPECT_NEAR(mean, amplitude / 2, amplitude * 0.02);
    }
}

TEST(TestSignalGenerator, IsSilentUntilTheVolumeIsTurnedAndFadesOutToZero) {
    QWTestSignalGenerator gen(nullptr);
    std::vector<float> out = RunBlocks(gen, {}, 10);
    EXPECT_EQ(PeakOf(out, 0, out.size()), 0.0);
    gen.Amplitude.SetValue(0.8);
    RunBlocks(gen, {}, 50);
    gen.Amplitude.SetValue(0.0);
    out = RunBlocks(gen, {}, 200);
    EXPECT_LT(PeakOf(out, 0, 256), 0.81);
    // The smoother lands on exactly zero instead of lingering in denormal numbers.
    EXPECT_EQ(PeakOf(out, out.size() - 256, out.size()), 0.0);
}

TEST(TestSignalGenerator, SineKeepsItsLevelAndPitchForAMinute) {
    // A sine that turned a point with single-precision steps crept by several
    // percent a minute; level and pitch must hold however long it plays.
    for (double frequency : {110.0, 440.0, 1000.0, 5000.0, 10000.0}) {
        SCOPED_TRACE(frequency);
        QWTestSignalGenerator gen(nullptr);
        gen.Amplitude.SetValue(1.0);
        gen.Frequency.SetValue(frequency);
        const std::vector<float> out = RunBlocks(gen, {}, 10336);  // 60 s
        const std::size_t end = out.size(), second = 44100;
        EXPECT_NEAR(PeakOf(out, end - second, end), 1.0, 0.001);
        EXPECT_NEAR(ToneLevel(out, frequency, end - second, end), 1.0, 0.01);
    }
}

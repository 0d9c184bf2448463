// Documents with the bassline, drums, loop player and granulator rendered by
// the built program: the pattern lines up with the first recorded sample after
// any pre-roll, and each kind sounds as designed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app_test_support.h"
#include "document_test_support.h"

namespace {

struct Wav {
    std::vector<std::int16_t> left, right;
};
Wav ReadStereo(const std::string& path) {
    const std::string b = ReadFile(path);
    Wav w;
    if (b.size() < 44 || b.compare(36, 4, "data") != 0) return w;
    std::uint32_t data = 0;
    std::memcpy(&data, b.data() + 40, 4);
    const std::size_t frames = std::min<std::size_t>(data, b.size() - 44) / 4;
    for (std::size_t f = 0; f < frames; ++f) {
        std::int16_t s[2];
        std::memcpy(s, b.data() + 44 + 4 * f, 4);
        w.left.push_back(s[0]);
        w.right.push_back(s[1]);
    }
    return w;
}

// Magnitude of frequency f relative to full scale.
double Goertzel(const std::vector<std::int16_t>& samples, double f, std::size_t first, std::size_t count) {
    const double k = 2 * std::cos(2 * M_PI * f / 44100);
    double s1 = 0, s2 = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        const double s0 = samples[i] / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / (count / 2.0);
}

// A mono 16-bit WAV file.
std::string WavBytes(const std::vector<std::int16_t>& samples) {
    std::string b;
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    };
    b += "RIFF";
    put(36 + 2 * static_cast<std::uint32_t>(samples.size()), 4);
    b += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
    b += "data";
    put(2 * static_cast<std::uint32_t>(samples.size()), 4);
    for (std::int16_t s : samples) put(static_cast<std::uint16_t>(s), 2);
    return b;
}

const std::string SoundOutProperties = "{ \"\", 0, 0, 0, 1000 }";

class InstrumentRender : public testing::Test {
protected:
    // Renders the document text; false (with a failure) when the program fails.
    Wav Render(const std::string& text, int bars, int preRoll) {
        WriteFile(dir / "song.twp", text);
        const ProgramResult r = RunTarnwave({"--render", dir / "song.twp", "--output", dir / "song.wav", "--bars",
                                             std::to_string(bars), "--pre-roll", std::to_string(preRoll)},
                                            config.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadStereo(dir / "song.wav");
    }
    TempDir dir, config;
};

}  // namespace

TEST_F(InstrumentRender, StepZeroStartsOnTheFirstRecordedSampleAfterAnyPreRoll) {
    // Drums: a 1000-frame half-scale block on step 0 of its two-bar pattern;
    // Bassline: one a (110 Hz) on step 0 of every bar, released after half a step.
    WriteFile(dir / "block.wav", WavBytes(std::vector<std::int16_t>(1000, 16384)));
    const std::string drums = "{ 1, 0, 0, \"" + (dir / "block.wav") +
                              "\", \"\", \"\", \"\", \"\", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }";
    const std::string bassline =
        "{ 1, 0, 0, 0.5, 0, 0.5, 0.5, 0, 0, 0, 0, 1, 0, 0, 45 45 45 45 45 45 45 45 , 45 45 45 45 45 45 45 45  }";
    for (int tempo : {120, 100, 133, 97}) {
        const std::string text = DocumentHead(tempo) + "contraptions:\n" + ContraptionLine("Bassline", "Bassline_1", bassline) +
                                 ContraptionLine("Drums", "Drums_1", drums) +
                                 ContraptionLine("SoundOut", "SoundOut", SoundOutProperties) +
                                 "connections:\n\tBassline_1\t0\tSoundOut\t0\n\tDrums_1\t0\tSoundOut\t1\nend\n";
        for (int preRoll : {0, 1, 2, 7}) {
            SCOPED_TRACE(testing::Message() << tempo << " bpm, " << preRoll << " bars of pre-roll");
            const Wav w = Render(text, 3, preRoll);
            ASSERT_EQ(w.left.size(), static_cast<std::size_t>(3 * 96 * 110250 / tempo));
            // Bar k starts on sample k x 96 x 110250 / tempo, floored.
            for (long k = 0; k < 3; ++k) {
                SCOPED_TRACE(testing::Message() << "bar " << k);
                const std::size_t start = static_cast<std::size_t>(k * 96 * 110250 / tempo);
                // The drum sample (0.375 of full scale) starts on the first sample
                // of bars 0 and 2, and is silent just before it; bar 1 is silent.
                if (k != 1) {
                    EXPECT_NEAR(w.right[start], 12288, 2);
                    EXPECT_NEAR(w.right[start + 999], 12288, 2);
                    EXPECT_EQ(w.right[start + 1000], 0);
                    if (k > 0) EXPECT_EQ(w.right[start - 1], 0);
                } else {
                    EXPECT_EQ(w.right[start], 0);
                }
                // The bass note's gate opens over 30 samples from the bar's first sample.
                if (k > 0)
                    for (std::size_t i = start - 200; i < start; ++i) ASSERT_EQ(w.left[i], 0) << "sample " << i;
                EXPECT_TRUE(w.left[start] != 0 || w.left[start + 1] != 0);
                int early = 0, late = 0;
                for (std::size_t i = start; i < start + 3; ++i) early = std::max(early, std::abs(int(w.left[i])));
                for (std::size_t i = start + 60; i < start + 460; ++i) late = std::max(late, std::abs(int(w.left[i])));
                EXPECT_LT(early * 4, late);
            }
            // The note is the a of 110 Hz.
            const std::size_t from = static_cast<std::size_t>(96 * 110250 / tempo) + 100;
            const double a = Goertzel(w.left, 110.0, from, 2000);
            EXPECT_GT(a, 3 * Goertzel(w.left, 130.8, from, 2000));
            EXPECT_GT(a, 3 * Goertzel(w.left, 87.3, from, 2000));
        }
    }
}

TEST_F(InstrumentRender, LoopPlayerStretchesItsFileToTheBarAndTheGranulatorCopiesItsInput) {
    // A 44100-frame ramp file as a one-bar loop at 120 beats per minute (88200
    // samples): stretched, it plays at half speed. A 1000 Hz sine through the
    // granulator at its defaults comes out at 1000 Hz.
    std::vector<std::int16_t> ramp(44100);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i / 2);
    WriteFile(dir / "Loops/ramp.wav", WavBytes(ramp));
    const std::string text = DocumentHead(120) + "contraptions:\n" +
                             ContraptionLine("LoopPlayer", "LoopPlayer_1", "{ \"Loops/ramp.wav\", 1, 1, 0, 0 }") +
                             ContraptionLine("TestGen", "TestGen_1", "{ 0.5, 1000, 1 }") +
                             ContraptionLine("DLGranulator", "DLGranulator_1",
                                             "{ 1, 1 1, 0.5 0.5, 0 0, 0, 1, 1 1, 20 25, 0, 24, 30 40, 0.5 0.5, 0.5 0.5, 20 }") +
                             ContraptionLine("SoundOut", "SoundOut", SoundOutProperties) +
                             "connections:\n\tLoopPlayer_1\t0\tSoundOut\t0\n\tTestGen_1\t0\tDLGranulator_1\t0\n"
                             "\tDLGranulator_1\t0\tSoundOut\t1\nend\n";
    const Wav w = Render(text, 1, 1);
    ASSERT_EQ(w.left.size(), 88200u);
    // The stored name resolved beside the document; the file at half speed.
    for (std::size_t n : {0u, 1u, 2u, 3u, 1001u, 40000u, 88198u, 88199u}) {
        const std::size_t i = n / 2;
        const double next = i + 1 < ramp.size() ? ramp[i + 1] : ramp[0];  // the loop wraps to its start
        const double expected = ramp[i] + (next - ramp[i]) * (n % 2 ? 0.5 : 0.0);
        EXPECT_NEAR(w.left[n], expected, 1.0) << "sample " << n;
    }
    // Grains start at random offsets into the blocks and so sum at random
    // phases: the level varies from render to render (now and then they nearly
    // cancel) and the grains' edges spread the spectrum around the input's
    // frequency, but its centre stays there, far above other frequencies.
    double near = 0.0, weighted = 0.0;
    for (double f = 700.0; f <= 1300.0; f += 5.0) {
        const double level = Goertzel(w.right, f, 22050, 44100);
        near += level;
        weighted += level * f;
    }
    const double centre = weighted / near;
    double far = 0.0;
    for (double f : {300.0, 400.0, 2000.0, 2500.0}) far = std::max(far, Goertzel(w.right, f, 22050, 44100));
    EXPECT_NEAR(centre, 1000.0, 20.0);
    EXPECT_GT(near, 0.05);
    EXPECT_LT(far, near / 100);
}

// The effect and filter kinds rendered by the built program: each document
// feeds a test tone or noise through one contraption into SoundOut, and the
// written WAV file is measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app_test_support.h"

namespace {

std::string Presets() {
    std::string s = "{ ";
    for (int i = 0; i < 20; ++i) s += i ? ", {  }" : "{  }";
    return s + " }";
}
std::string Line(const std::string& kind, const std::string& name, const std::string& properties) {
    return "\t" + kind + "\t" + name + "\t" + properties + "\t" + Presets() + "{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\n";
}

// TestGen (a sine of amplitude 0.5 at 1000 Hz, or noise) into one effect, two
// of whose outlets go to SoundOut's left and right inlets.
std::string EffectDocument(int tempo, const std::string& kind, const std::string& properties, int leftOutlet,
                           int rightOutlet, bool noise = false) {
    return ".twp 0.5\ntempo:\n\t" + std::to_string(tempo) + "\ncontraptions:\n" +
           Line("TestGen", "TestGen_1", noise ? "{ 0.5, 1000, 0 }" : "{ 0.5, 1000, 1 }") +
           Line(kind, kind + "_1", properties) + Line("SoundOut", "SoundOut", "{ \"\", 0, 0, 0, 1000 }") +
           "connections:\n\tTestGen_1\t0\t" + kind + "_1\t0\n\t" + kind + "_1\t" + std::to_string(leftOutlet) +
           "\tSoundOut\t0\n\t" + kind + "_1\t" + std::to_string(rightOutlet) + "\tSoundOut\t1\nend\n";
}

// One channel of a rendered stereo file, full scale 1.
struct Channels {
    std::vector<double> left, right;
};

class EffectsRender : public testing::Test {
protected:
    TempDir dir, config;

    // Renders the document for the bars and returns both channels.
    Channels Render(const std::string& document, int bars = 2) {
        WriteFile(dir / "effect.twp", document);
        const ProgramResult r = RunTarnwave(
            {"--render", dir / "effect.twp", "--output", dir / "effect.wav", "--bars", std::to_string(bars)},
            config.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string b = ReadFile(dir / "effect.wav");
        Channels c;
        if (b.size() < 44) return c;
        const std::size_t frames = (b.size() - 44) / 4;
        for (std::size_t i = 0; i < frames; ++i) {
            std::int16_t s[2];
            std::memcpy(s, b.data() + 44 + 4 * i, 4);
            c.left.push_back(s[0] / 32768.0);
            c.right.push_back(s[1] / 32768.0);
        }
        return c;
    }
};

// Milliseconds until the signal first exceeds the threshold; -1 if never.
double OnsetMs(const std::vector<double>& x, double threshold = 0.02) {
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) > threshold) return i * 1000.0 / 44100.0;
    return -1;
}

// Amplitude of frequency f over frames samples from first.
double Goertzel(const std::vector<double>& x, double f, std::size_t first, std::size_t frames) {
    const double k = 2 * std::cos(2 * M_PI * f / 44100);
    double s1 = 0, s2 = 0;
    for (std::size_t i = first; i < first + frames && i < x.size(); ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / (frames / 2.0);
}

// Mean power at f over consecutive windows from first on: steady for noise.
double MeanPower(const std::vector<double>& x, double f, std::size_t first) {
    constexpr std::size_t window = 4410;  // 10 Hz bins
    double sum = 0;
    int n = 0;
    for (std::size_t at = first; at + window <= x.size(); at += window, ++n) {
        const double a = Goertzel(x, f, at, window);
        sum += a * a;
    }
    return n ? sum / n : 0;
}

double Rms(const std::vector<double>& x, std::size_t first) {
    double sum = 0;
    for (std::size_t i = first; i < x.size(); ++i) sum += x[i] * x[i];
    return x.size() > first ? std::sqrt(sum / (x.size() - first)) : 0;
}

}  // namespace

TEST_F(EffectsRender, StereoDelayTapsSoundAtTheirTimesInEitherUnit) {
    struct Case {
        const char* name;
        int tempo;
        const char* properties;  // LeftDelay, RightDelay, Feedback, WetDryMix, DelayUnits
        double leftMs, rightMs;
    };
    const Case cases[] = {
        {"milliseconds", 120, "{ 100, 300, 0, 1, 0 }", 100, 300},
        {"semiquavers at 120 bpm", 120, "{ 1, 3, 0, 1, 1 }", 125, 375},
        {"semiquavers at 100 bpm", 100, "{ 2, 5, 0, 1, 1 }", 300, 750},
        {"32 semiquavers clamped to 2000 ms", 120, "{ 1, 32, 0, 1, 1 }", 125, 2000},
        {"milliseconds clamped to 20..2000", 120, "{ 5, 2500, 0, 1, 0 }", 20, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Channels out = Render(EffectDocument(c.tempo, "SDelay", c.properties, 0, 1), 3);
        ASSERT_GT(out.left.size(), 44100u * 3);
        EXPECT_NEAR(OnsetMs(out.left), c.leftMs, 1.0);
        EXPECT_NEAR(OnsetMs(out.right), c.rightMs, 1.0);
        // Wet only, no feedback: the tone itself once the tap sounds.
        const auto from = static_cast<std::size_t>((c.rightMs + 50) * 44.1);
        EXPECT_NEAR(Goertzel(out.right, 1000, from, 22050), 0.5, 0.02);
    }
}

TEST_F(EffectsRender, StereoDelayFeedbackRepeatsTheRightTap) {
    // Feedback 0.5 with the tone: before the first repeat the right output is
    // the tone, after it the tone plus half itself 200 ms (200 periods) later.
    const Channels out = Render(EffectDocument(120, "SDelay", "{ 50, 200, 0.5, 1, 0 }", 0, 1), 1);
    const auto ms = [](double t) { return static_cast<std::size_t>(t * 44.1); };
    EXPECT_NEAR(Goertzel(out.right, 1000, ms(250), ms(100)), 0.5, 0.02);
    EXPECT_NEAR(Goertzel(out.right, 1000, ms(450), ms(100)), 0.75, 0.03);
    EXPECT_NEAR(Goertzel(out.left, 1000, ms(150), ms(50)), 0.5, 0.02);
    EXPECT_NEAR(Goertzel(out.left, 1000, ms(300), ms(100)), 0.75, 0.03);  // 50 ms plus one repeat of 200
}

TEST_F(EffectsRender, FlangerAtOneFrequencyIsAStaticComb) {
    // MinFrequency = MaxFrequency = 1000 Hz, feedback 0.9, all wet, on noise:
    // peaks at multiples of 1000 Hz, troughs half-way between.
    const Channels out = Render(EffectDocument(120, "Flanger", "{ 1000, 1000, 1, 0.9, 1 }", 0, 0, true), 2);
    const std::size_t from = 4410;
    for (double peak : {1000.0, 2000.0, 3000.0}) {
        SCOPED_TRACE(peak);
        EXPECT_GT(MeanPower(out.left, peak, from), 20 * MeanPower(out.left, peak + 500, from));
    }
}

TEST_F(EffectsRender, CombBankRingsAtItsFrequenciesOnlyWithInputGain) {
    const std::string defaults = ", 110, 220, 440, 880, 1760, 1, 2, 3, 4, 5, 1, 0.5, 0.25, 0.125, 0.0625 }";
    const Channels silent = Render(EffectDocument(120, "5Combs", "{ 0" + defaults, 0, 0, true), 1);
    EXPECT_LT(Rms(silent.left, 0), 1e-4);
    // One comb heard at a time, on noise: peaks at its frequency, a trough half
    // a loop frequency above. A low input gain keeps the peaks from clipping.
    const double frequencies[] = {110, 220, 440, 880, 1760};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(frequencies[k]);
        std::string gains;
        for (int i = 0; i < 5; ++i) gains += i == k ? ", 1" : ", 0";
        const Channels out = Render(
            EffectDocument(120, "5Combs", "{ 0.02, 110, 220, 440, 880, 1760, 1, 2, 3, 4, 5" + gains + " }", 0, 0, true),
            2);
        const std::size_t from = 22050;
        EXPECT_GT(MeanPower(out.left, frequencies[k], from), 10 * MeanPower(out.left, 1.5 * frequencies[k], from));
    }
}

TEST_F(EffectsRender, NastyReverbPassesTheDryToneOrOnlyTheLateReverb) {
    // Dry: the tone on both sides from the start, at the mix's dry gain.
    const Channels dry = Render(EffectDocument(120, "NastyReverb", "{ 1, 0 }", 0, 1), 1);
    EXPECT_LT(OnsetMs(dry.left), 1.0);
    EXPECT_NEAR(Goertzel(dry.left, 1000, 4410, 22050), 0.5 * 0.99985, 0.01);
    EXPECT_NEAR(Goertzel(dry.right, 1000, 4410, 22050), 0.5 * 0.99985, 0.01);
    // Wet: nothing until the shortest comb loop (29.7 ms) has gone round once,
    // then a sound that differs between the sides.
    const Channels wet = Render(EffectDocument(120, "NastyReverb", "{ 1, 1 }", 0, 1), 1);
    EXPECT_GE(OnsetMs(wet.left, 0.001), 29.0);
    EXPECT_LT(OnsetMs(wet.left, 0.001), 40.0);
    EXPECT_GT(Rms(wet.left, 22050), 0.05);
    // The two output allpasses differ by 1 %: the sides are alike but not equal.
    double difference = 0, level = 0;
    for (std::size_t i = 22050; i < wet.left.size(); ++i) {
        difference += std::abs(wet.left[i] - wet.right[i]);
        level += std::abs(wet.left[i]);
    }
    EXPECT_GT(difference, 0.01 * level);
    EXPECT_LT(difference, level);
}

TEST_F(EffectsRender, SpatializerDelaysAndPansTheDirectSoundAndSendsAmbienceAtOnce) {
    // TrajectoryRate 0: the source rests at the start of the default path,
    // (-0.5, -0.2), left of centre; the smoothed distance stays at 1, so the
    // direct sound arrives 40/342 s late, attenuated by 1/(2² + 1).
    const std::string props = "{ \"0,0.5, -0.5,-0.2, 0.5,-0.2\", 0, 0, 0, 1, 0, 1, 1, 1, 1, 1 }";
    const Channels direct = Render(EffectDocument(120, "SSpat", props, 0, 1), 1);
    const double delayMs = 1000.0 * 40 / 342;
    EXPECT_NEAR(OnsetMs(direct.left, 0.005), delayMs, 1.0);
    EXPECT_NEAR(OnsetMs(direct.right, 0.005), delayMs, 1.0);
    const double left = Goertzel(direct.left, 1000, 11025, 22050), right = Goertzel(direct.right, 1000, 11025, 22050);
    EXPECT_GT(left, right);
    EXPECT_LT(left, 0.5 * 0.2 * 1.5);
    EXPECT_GT(right, 0.0);
    // Ambience: at once, attenuated by 1/(((2.5 - 0.8) * 1)² + 1).
    const Channels ambience = Render(EffectDocument(120, "SSpat", props, 2, 0), 1);
    EXPECT_LT(OnsetMs(ambience.left, 0.005), 1.0);
    EXPECT_NEAR(Goertzel(ambience.left, 1000, 11025, 22050), 0.5 / (1.7 * 1.7 + 1), 0.005);

    // Doppler 0: the direct sound is not delayed at all.
    const Channels noDoppler = Render(
        EffectDocument(120, "SSpat", "{ \"0,0.5, -0.5,-0.2, 0.5,-0.2\", 0, 0, 0, 1, 0, 1, 0, 1, 1, 1 }", 0, 1), 1);
    EXPECT_LT(OnsetMs(noDoppler.left, 0.005), 1.0);
}

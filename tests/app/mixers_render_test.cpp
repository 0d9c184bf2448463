// Mixers, crossfader, parametric equalisers and the additive generator rendered
// by the built program, measured in the written WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "app_test_support.h"

namespace {

// Builds twenty empty preset slots; only the first has no leading comma, so i = 0 adds "{  }" and
// i = 1 adds ", {  }".
std::string Presets() {
    std::string s = "{ ";
    for (int i = 0; i < 20; ++i) s += i ? ", {  }" : "{  }";
    return s + " }";
}
std::string Line(const std::string& kind, const std::string& name, const std::string& properties) {
    // Fields are tab-separated: kind, name, properties, then the presets and a fixed block that
    // every line in these cases shares.
    return "\t" + kind + "\t" + name + "\t" + properties + "\t" + Presets() + "{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\n";
}
// A sine test tone of the given amplitude and frequency.
std::string Tone(const std::string& name, double amplitude, int frequency) {
    // std::to_string writes six decimals, so amplitude 0.5 goes into the properties as "0.500000".
    return Line("TestGen", name, "{ " + std::to_string(amplitude) + ", " + std::to_string(frequency) + ", 1 }");
}
std::string Document(const std::string& contraptions, const std::string& connections) {
    // Each document runs at 120 beats per minute and ends with a single SoundOut named "SoundOut";
    // the cases read its inlet 0 as the left channel and inlet 1 as the right.
    return ".twp 0.5\ntempo:\n\t120\ncontraptions:\n" + contraptions +
           Line("SoundOut", "SoundOut", "{ \"\", 0, 0, 0, 1000 }") + "connections:\n" + connections + "end\n";
}

// The 16-bit interleaved stereo samples of a WAV file the program wrote.
std::vector<std::int16_t> ReadSamples(const std::string& path) {
    const std::string b = ReadFile(path);
    std::vector<std::int16_t> samples;
    // Only the 44-byte header with "data" at byte 36 is accepted; any other layout gives no
    // samples, and Amplitude then returns -1, which fails every comparison.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return samples;
    // The count comes from the file size, not from the data chunk's length field, and an odd
    // trailing byte is dropped.
    samples.resize((b.size() - 44) / 2);
    std::memcpy(samples.data(), b.data() + 44, samples.size() * 2);
    return samples;
}

// Amplitude of frequency f in one channel (0 left, 1 right) over one second
// from half a second in (gains and smoothers have settled by then), relative to
// full scale.
double Amplitude(const std::vector<std::int16_t>& samples, int channel, double f) {
    const std::size_t first = 22050, frames = 44100;
    // The window covers frames 22050 to 66149, so the render must hold at least 132300 interleaved
    // samples; a shorter one returns -1 instead of reading past the end.
    if (samples.size() < 2 * (first + frames)) return -1.0;
    // Goertzel recurrence: after N samples the bin's magnitude, divided by N/2, is the tone's peak
    // level, so a half-scale sine at f gives about 0.5; over exactly 44100 frames every
    // whole-hertz frequency falls on a bin.
    const double k = 2 * std::cos(2 * std::numbers::pi * f / 44100);
    double s1 = 0, s2 = 0;
    for (std::size_t i = first; i < first + frames; ++i) {
        // Frame i's left sample sits at index 2i and its right sample at 2i + 1.
        const double s0 = samples[2 * i + static_cast<std::size_t>(channel)] / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / (frames / 2.0);
}

// One measurement: the channel, the frequency in hertz, and the expected peak level as a fraction
// of full scale.
struct Expected {
    int channel;
    double frequency, amplitude;
};

struct RenderCase {
    const char* name;
    std::string document;
    std::vector<Expected> expected;
};

}  // namespace

TEST(MixersRender, EachKindShapesTheSoundAsSet) {
    // Worked levels: a 0.5 tone at mixer gain 0.5 gives 0.25; 0.5 at gain 0.8 gives 0.4; +6 dB on
    // 0.25 gives about 0.499 and -12 dB gives about 0.063; a harmonic set to 0 must measure 0.
    const std::vector<RenderCase> cases = {
        {"M4Mixer: input 2 at gain 0.5; 10Harmonics: harmonics 1 and 3",
         Document(Tone("TestGen_1", 0.5, 1000) +
                      Line("M4Mixer", "M4Mixer_1", "{ 1, 1, 1, 0.5, 1 }") +
                      Line("10Harmonics", "10Harmonics_1", "{ 200, 1, 0.5, 0, 1, 0, 0, 0, 0, 0, 0, 0 }"),
                  "\tTestGen_1\t0\tM4Mixer_1\t2\n\tM4Mixer_1\t0\tSoundOut\t0\n\t10Harmonics_1\t0\tSoundOut\t1\n"),
         {{0, 1000, 0.25}, {1, 200, 0.25}, {1, 400, 0.0}, {1, 600, 0.5}}},
        {"P2Mixer: input 1 panned to a quarter",
         Document(Tone("TestGen_1", 0.4, 1000) + Line("P2Mixer", "P2Mixer_1", "{ 1, 0, 0.5, 1, 0.25 }"),
                  "\tTestGen_1\t0\tP2Mixer_1\t1\n\tP2Mixer_1\t0\tSoundOut\t0\n\tP2Mixer_1\t1\tSoundOut\t1\n"),
         {{0, 1000, 0.4 * 1.2071}, {1, 1000, 0.2}}},
        {"S2Mixer: only the left inlet of pair 2, at gain 0.8",
         Document(Tone("TestGen_1", 0.5, 1000) + Line("S2Mixer", "S2Mixer_1", "{ 1, 1, 0.8 }"),
                  "\tTestGen_1\t0\tS2Mixer_1\t2\n\tS2Mixer_1\t0\tSoundOut\t0\n\tS2Mixer_1\t1\tSoundOut\t1\n"),
         {{0, 1000, 0.4}, {1, 1000, 0.4}}},
        {"Crossfader at 0.75: pair A at half, pair B at full level",
         Document(Tone("TestGen_1", 0.5, 1000) + Tone("TestGen_2", 0.4, 300) +
                      Line("Crossfader", "Crossfader_1", "{ 1, 1, 1, 0.75 }"),
                  "\tTestGen_1\t0\tCrossfader_1\t0\n\tTestGen_2\t0\tCrossfader_1\t2\n"
                  "\tCrossfader_1\t0\tSoundOut\t0\n\tCrossfader_1\t1\tSoundOut\t1\n"),
         {{0, 1000, 0.25}, {0, 300, 0.4}, {1, 1000, 0.25}, {1, 300, 0.4}}},
        {"MParaEQ band 1 +6 dB and SParaEQ band 2 -12 dB at the tone",
         Document(Tone("TestGen_1", 0.25, 1000) +
                      Line("MParaEQ", "MParaEQ_1", "{ 10000, 0, 1000, 100, 6, 500, 20, 0, 100, 0 }") +
                      Line("SParaEQ", "SParaEQ_1", "{ 10000, 0, 3000, 20, 0, 1000, 100, -12, 100, 0 }"),
                  "\tTestGen_1\t0\tMParaEQ_1\t0\n\tTestGen_1\t0\tSParaEQ_1\t0\n"
                  "\tMParaEQ_1\t0\tSoundOut\t0\n\tSParaEQ_1\t0\tSoundOut\t1\n"),
         {{0, 1000, 0.25 * std::pow(10.0, 6.0 / 20.0)}, {1, 1000, 0.25 * std::pow(10.0, -12.0 / 20.0)}}},
    };
    // Every case reuses the same directory, so each run overwrites doc.twp and out.wav before they
    // are measured.
    TempDir dir, config;
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "doc.twp", c.document);
        // No --bars is given, so the program's default length has to cover the 1.5 seconds that
        // Amplitude reads.
        const ProgramResult r = RunTarnwave({"--render", dir / "doc.twp", "--output", dir / "out.wav"}, config.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::int16_t> samples = ReadSamples(dir / "out.wav");
        // The tolerance grows with the level: 0.25 allows ±0.015, while an expected silence allows
        // only 0.01.
        for (const Expected& e : c.expected)
            EXPECT_NEAR(Amplitude(samples, e.channel, e.frequency), e.amplitude, 0.01 + 0.02 * e.amplitude)
                << "channel " << e.channel << ", " << e.frequency << " Hz";
    }
}

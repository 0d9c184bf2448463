// Renders in every format and at other rates, read back through libsndfile:
// the file's kind, its length for the bars rendered, and the patch's tone at
// its pitch and level; 16-bit WAV at 44100 Hz stays the recorder's own file.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <vector>

#include "audio/Pattern2Wave.h"
#include "audio/SoundOut.h"
#include "audio_test_support.h"
#include "contraptions/TestSignalGen.h"
#include "support/tone_files.h"

using namespace audiotest;

namespace {
// A sine of 441 Hz at 0.5 on both of SoundOut's inlets, at 120 beats per minute.
struct ToneRig {
    TAudioEngineModule engine{NullDevices()};
    QWTestSignalGenerator* tone = new QWTestSignalGenerator(&engine.Context());

    ToneRig() {
        tone->RegisterPropertyInfo();
        tone->Amplitude.SetValue(0.5);
        tone->Frequency.SetValue(441.0);
        engine.Context().Connect(tone, 0, engine.SoundOut(), 0, true);
        engine.Context().Connect(tone, 0, engine.SoundOut(), 1, true);
        engine.Context().SetSamplesPerTick(SGSamplesPerTickForTempo(120));
    }
};

struct Read {
    SF_INFO info{};
    std::vector<float> left;
};

Read ReadBack(const std::string& path) {
    Read r;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &r.info);
    if (!file) return r;
    std::vector<float> all(static_cast<std::size_t>(r.info.frames) * static_cast<std::size_t>(r.info.channels));
    sf_readf_float(file, all.data(), r.info.frames);
    sf_close(file);
    for (sf_count_t f = 0; f < r.info.frames; ++f) r.left.push_back(all[static_cast<std::size_t>(f * r.info.channels)]);
    return r;
}

// The frequency of a sine sampled at rate, from its rising zero crossings.
double Frequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate) {
    return tonefiles::ZeroCrossingFrequency(x, from, to) * rate / 44100.0;
}
}  // namespace

TEST(RenderFormats, EveryFormatAndRateReadsBackAsThePatchsTone) {
    struct Case {
        TRenderFormat format;
        int rate;
        int sfFormat;
        double quantum;  // the file's resolution
    };
    const Case cases[] = {
        {rfWav16, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
        {rfWav24, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608},
        {rfFloat, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-7},
        {rfFlac, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608},
        {rfWav16, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
        {rfWav24, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608},
        {rfFloat, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-7},
        {rfFlac, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608},
        {rfFloat, 96000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-7},
        {rfWav24, 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608},
    };
    TempDir dir;
    // The same patch rendered as float at 44100 Hz: what every other file holds.
    ToneRig reference;
    ASSERT_TRUE(RenderPatternToFile(reference.engine, dir.File("reference.wav"), {rfFloat, 44100}, 1, 2));
    const Read ref = ReadBack(dir.File("reference.wav"));
    ASSERT_EQ(ref.info.frames, 2 * 88200);

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << RenderFormatName(c.format) << " at " << c.rate);
        ToneRig rig;
        const std::string path = dir.File(std::string("take-") + RenderFormatName(c.format) + "-" + std::to_string(c.rate));
        ASSERT_TRUE(RenderPatternToFile(rig.engine, path, {c.format, c.rate}, 1, 2));
        const Read r = ReadBack(path);
        ASSERT_EQ(r.info.format, c.sfFormat);
        EXPECT_EQ(r.info.samplerate, c.rate);
        EXPECT_EQ(r.info.channels, 2);
        // Two bars at 120 beats per minute are four seconds.
        EXPECT_EQ(r.info.frames, std::llround(2 * 88200.0 * c.rate / 44100));
        const std::size_t quarter = static_cast<std::size_t>(r.info.frames / 4);
        EXPECT_NEAR(Frequency(r.left, quarter, 3 * quarter, c.rate), 441.0, 0.441);
        double peak = 0;
        for (std::size_t i = quarter; i < 3 * quarter; ++i) peak = std::max(peak, std::fabs(static_cast<double>(r.left[i])));
        EXPECT_NEAR(peak, 0.5, 0.002);
        if (c.rate == 44100) {
            // At the engine's rate every sample is the float render's, to the
            // file's resolution (the scales of writing and reading differ by a step).
            double worst = 0;
            for (std::size_t i = 0; i < r.left.size(); ++i)
                worst = std::max(worst, std::fabs(static_cast<double>(r.left[i]) - ref.left[i]));
            EXPECT_LE(worst, 2 * c.quantum);
        }
    }
}

TEST(RenderFormats, SixteenBitsAtTheEnginesRateIsTheRecordersFile) {
    TempDir dir;
    ToneRig a, b;
    ASSERT_TRUE(RenderPatternToWave(a.engine, dir.File("plain.wav"), 1, 1));
    ASSERT_TRUE(RenderPatternToFile(b.engine, dir.File("options.wav"), {rfWav16, 44100}, 1, 1));
    const std::vector<unsigned char> plain = ReadBytes(dir.File("plain.wav"));
    EXPECT_EQ(plain.size(), 44u + 88200u * 4);
    EXPECT_EQ(plain, ReadBytes(dir.File("options.wav")));
}

TEST(RenderFormats, FormatNamesReadBackAndUnknownOnesAreRefused) {
    for (TRenderFormat f : {rfWav16, rfWav24, rfFloat, rfFlac}) EXPECT_EQ(RenderFormatFromName(RenderFormatName(f)), f);
    EXPECT_FALSE(RenderFormatFromName("mp3"));
    EXPECT_FALSE(RenderFormatFromName("WAV16"));
}

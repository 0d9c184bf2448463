// The sample players read the sound files musicians have: WAV of 24 bits or
// float, FLAC, AIFF and Ogg Vorbis, at 48 kHz and other rates, mono or stereo,
// each heard as the same tone at the same pitch and length as a 16-bit
// 44.1 kHz copy of it.
#include <gtest/gtest.h>

#include "clock_rig.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"
#include "support/tone_files.h"
#include "wav_fixtures.h"

using namespace tonefiles;

namespace {
constexpr double Hz = 440.0;
constexpr double Seconds = 0.5;

const Format kFormats[] = {
    {"WAV 24-bit 48 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 2e-4},
    {"WAV float 96 kHz stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2, 2e-4},
    {"WAV 32-bit 22050 Hz", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 22050, 1, 2e-4},
    {"FLAC 48 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, 2e-4},
    {"FLAC 24-bit 44.1 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 2, 1e-4},
    {"AIFF 48 kHz", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 48000, 2, 2e-4},
    {"AIFF float 44.1 kHz", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, 1, 1e-4},
    {"Ogg Vorbis 48 kHz", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1, 0.02},
};

// What a player made of one file: its first outlet from the clock's start.
template <class P>
std::vector<float> Heard(const std::string& file, void (*load)(P&, const std::string&), std::size_t samples) {
    ClockRig<P> rig;
    load(rig.processor, file);
    rig.Start();
    rig.RunUntil(samples);
    return rig.Out();
}

void LoadDrum(QWDrums& drums, const std::string& file) {
    drums.File[0].SetValue(file);
    drums.VoiceVolume[0].SetValue(1.0);
    drums.Volume.SetValue(1.0);
    drums.Gates[0].SetValue(1);
    drums.LoadSamples();
    EXPECT_EQ(drums.SampleState(0), lsLoaded) << drums.SampleError(0);
}

void LoadLoop(QWLoopPlayer& player, const std::string& file) {
    player.LoopFile.SetValue(file);
    player.Stretch.SetValue(false);
    player.LoadLoop();
    EXPECT_EQ(player.LoopState(), lsLoaded) << player.LoopError();
}

// The tone the reference gives, and each format alike: same pitch (within
// 0.1 % of 440 Hz), same length (to a few samples, where the converter's
// filter rounds the tone's abrupt end), and the same samples in between.
template <class P>
void ExpectSameToneAsTheReference(void (*load)(P&, const std::string&)) {
    SampleFileDir dir;
    const long refFrames = static_cast<long>(Seconds * 44100);
    const std::string reference = dir.Path("reference.wav");
    ASSERT_TRUE(WriteTone(reference, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, refFrames, Hz, 0.5));
    const std::size_t samples = 44100;
    const std::vector<float> ref = Heard<P>(reference, load, samples);
    const std::size_t refEnd = SoundEnd(ref, 0, samples, 0.01f);
    ASSERT_NEAR(static_cast<double>(refEnd), refFrames, 30);
    ASSERT_NEAR(ZeroCrossingFrequency(ref, 2000, refEnd - 2000), Hz, Hz * 1e-4);

    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string file = dir.Path(std::string("tone-") + std::to_string(&f - kFormats) + ".snd");
        ASSERT_TRUE(WriteTone(file, f.format, f.rate, f.channels, static_cast<long>(Seconds * f.rate), Hz, 0.5 / f.channels))
            << sf_strerror(nullptr);
        std::vector<float> heard = Heard<P>(file, load, samples);
        // Each of two channels holds half the tone: a mono player hears it as
        // (l + r) × 0.76, a stereo one as it is on either side.
        const double scale = f.channels == 1 ? 1.0 : (std::is_same_v<P, QWDrums> ? 1 / 0.76 : 2.0);
        for (float& v : heard) v = static_cast<float>(v * scale);
        EXPECT_NEAR(ZeroCrossingFrequency(heard, 2000, refEnd - 2000), Hz, Hz * 1e-3);
        EXPECT_NEAR(static_cast<double>(SoundEnd(heard, 0, samples, 0.01f)), static_cast<double>(refEnd), 3.0);
        EXPECT_LT(RmsDifference(heard, ref, 1000, refEnd - 1000), f.tolerance);
    }
}
}  // namespace

TEST(SoundFileFormats, TheDrumsHearEveryFormatAsTheSixteenBitCopy) { ExpectSameToneAsTheReference<QWDrums>(LoadDrum); }

TEST(SoundFileFormats, TheLoopPlayerHearsEveryFormatAsTheSixteenBitCopy) {
    ExpectSameToneAsTheReference<QWLoopPlayer>(LoadLoop);
}

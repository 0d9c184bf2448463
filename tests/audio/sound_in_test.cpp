#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "audio/Pattern2Wave.h"
#include "audio/SoundIn.h"
#include "audio/pcm16.h"
#include "audio_test_support.h"
#include "framework/usermessages.h"
#include "support/tone_files.h"

using namespace audiotest;

namespace {
// A terminal that keeps everything SoundIn sends it, as 16-bit values.
class Sink : public SGSignalProcessor {
public:
    explicit Sink(SGDynSigContext* context) : SGSignalProcessor(context, 2, 0) {}
    void Process() override {
        for (unsigned i = 0; i < BlockLength; ++i) {
            left.push_back(static_cast<int>(std::lround(InletSignal(0)[i] * 32768.0f)));
            right.push_back(static_cast<int>(std::lround(InletSignal(1)[i] * 32768.0f)));
        }
    }
    std::vector<int> left, right;
};

struct SoundInRig {
    SGDynSigContext context;
    TLevelMeters meters;
    QWSoundIn* in = new QWSoundIn(&context, &meters);  // the context destroys both
    Sink* sink = new Sink(&context);

    SoundInRig() {
        in->RegisterPropertyInfo();
        context.Connect(in, 0, sink, 0, false);
        context.Connect(in, 1, sink, 1, false);
        in->UseADC.SetValue(false);
        // Blocks here are run faster than real time: each waits for the halves it
        // plays, as a rendering does. The live tests below turn this off.
        in->SetOffline(true);
    }
    void Open(const std::string& path) {
        in->InputFile.SetValue(path);
        in->PropertiesChanged();
    }
    void Play() { in->Active.SetValue(true); }
    void Run(int blocks) {
        for (int i = 0; i < blocks; ++i) context.RunBlock();
    }
    // Live play on a disk that keeps up: before each block the streamer has done
    // what it was asked (SetOffline(false) first).
    void RunLive(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            in->Streamer().WaitIdle();
            context.RunBlock();
        }
    }
    // Runs until playback has stopped, and a few blocks more.
    int RunToEnd(int limit = 2000) {
        int blocks = 0;
        while (in->Active.Value() && blocks < limit) {
            Run(1);
            ++blocks;
        }
        Run(3);
        return blocks;
    }
};

// Two sines (440 and 1234.5 Hz) at rate, alike on every channel: a frame out of
// place shows.
std::vector<std::int16_t> TwoTones(int frames, int channels, int rate) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames * channels));
    for (int f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        const double v = 0.3 * std::sin(2 * M_PI * 440 * t) + 0.3 * std::sin(2 * M_PI * 1234.5 * t);
        for (int c = 0; c < channels; ++c) s[static_cast<std::size_t>(f * channels + c)] = static_cast<std::int16_t>(std::lround(v * 32767));
    }
    return s;
}

// Body samples never 0; the last 100 samples of the file hold a marker.
std::vector<std::int16_t> MarkedFile(int frames, int channels) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(1 + i % 20000);
    for (std::size_t i = s.size() >= 100 ? s.size() - 100 : 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(-31000 + static_cast<int>(i % 7));
    return s;
}
}  // namespace

TEST(SoundInFile, PlaysEverySampleToTheLastThenSilenceAndStops) {
    // Lengths around the half-buffer boundaries: a stereo half holds 22050 frames,
    // a mono one 44100.
    struct Case {
        int channels, frames;
    };
    const Case cases[] = {{2, 1000}, {2, 22050}, {2, 30000}, {2, 44100}, {2, 70001}, {1, 44100}, {1, 50000}, {1, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.frames << " frames");
        TempDir dir;
        const std::vector<std::int16_t> file = MarkedFile(c.frames, c.channels);
        WriteWav(dir.File("marked.wav"), 44100, c.channels, file);
        SoundInRig rig;
        rig.Open(dir.File("marked.wav"));
        ASSERT_TRUE(rig.in->FileIsGood.Value());
        EXPECT_NEAR(rig.in->Duration.Value(), c.frames * 1000.0 / 44100, 1e-9);
        rig.Play();
        const int blocks = rig.RunToEnd();
        // Active falls in the block that sends the last sample.
        EXPECT_EQ(blocks, (c.frames + 255) / 256);
        ASSERT_GE(rig.sink->left.size(), static_cast<std::size_t>(c.frames + 256));
        int wrong = 0;
        for (int f = 0; f < c.frames; ++f) {
            const int l = file[static_cast<std::size_t>(f * c.channels)];
            const int r = file[static_cast<std::size_t>(f * c.channels + (c.channels - 1))];
            if (rig.sink->left[static_cast<std::size_t>(f)] != l || rig.sink->right[static_cast<std::size_t>(f)] != r) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(rig.sink->left[static_cast<std::size_t>(c.frames - 1)], file[file.size() - static_cast<std::size_t>(c.channels)]);
        for (std::size_t f = static_cast<std::size_t>(c.frames); f < rig.sink->left.size(); ++f) {
            ASSERT_EQ(rig.sink->left[f], 0) << f;
            ASSERT_EQ(rig.sink->right[f], 0) << f;
        }
        EXPECT_FALSE(rig.in->Active.Value());
        EXPECT_DOUBLE_EQ(rig.in->Location.Value(), rig.in->Duration.Value());
    }
}

TEST(SoundInFile, LoopInsertsTheDelaysSilenceBetweenEndAndRestart) {
    struct Case {
        double delayMs;
        int zeroFrames;
    };
    // 500 ms at 44100 Hz stereo: 44100 zero samples, 22050 per channel.
    const Case cases[] = {{500.0, 22050}, {0.0, 0}, {1500.0, 66150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        TempDir dir;
        const int frames = 30000;
        const std::vector<std::int16_t> file = MarkedFile(frames, 2);
        WriteWav(dir.File("loop.wav"), 44100, 2, file);
        SoundInRig rig;
        rig.Open(dir.File("loop.wav"));
        rig.in->Loop.SetValue(true);
        rig.in->LoopDelay.SetValue(c.delayMs);
        rig.Play();
        rig.Run((2 * frames + c.zeroFrames) / 256 + 4);
        EXPECT_TRUE(rig.in->Active.Value());
        const std::vector<int>& left = rig.sink->left;
        for (int f = 0; f < frames; ++f) ASSERT_EQ(left[static_cast<std::size_t>(f)], file[static_cast<std::size_t>(2 * f)]) << f;
        int zeros = 0;
        while (left[static_cast<std::size_t>(frames + zeros)] == 0) ++zeros;
        EXPECT_EQ(zeros, c.zeroFrames);
        for (int f = 0; f < frames; ++f)
            ASSERT_EQ(left[static_cast<std::size_t>(frames + zeros + f)], file[static_cast<std::size_t>(2 * f)]) << f;
    }
}

TEST(SoundInFile, ALoopedFileShorterThanAHalfBufferRepeatsWholly) {
    TempDir dir;
    const std::vector<std::int16_t> file = MarkedFile(100, 1);
    WriteWav(dir.File("tiny.wav"), 44100, 1, file);
    SoundInRig rig;
    rig.Open(dir.File("tiny.wav"));
    rig.in->Loop.SetValue(true);
    rig.Play();
    rig.Run(400);  // 102400 frames: more than two halves of 44100
    for (std::size_t f = 0; f < rig.sink->left.size(); ++f) ASSERT_EQ(rig.sink->left[f], file[f % 100]) << f;
}

TEST(SoundInFile, MovingThePositionSeeksAtTheNextRefill) {
    TempDir dir;
    std::vector<std::int16_t> file(2 * 200000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::int16_t>(1 + (i / 2) % 30000);
    WriteWav(dir.File("long.wav"), 44100, 2, file);
    SoundInRig rig;
    rig.Open(dir.File("long.wav"));
    rig.Play();
    rig.Run(10);
    rig.in->Location.SetValue(3000.0);  // frame 132300
    rig.Run(200);
    const std::vector<int>& left = rig.sink->left;
    // The two halves read at the start play out (44100 frames), then the seek.
    EXPECT_EQ(left[44099], 1 + 44099 % 30000);
    EXPECT_EQ(left[44100], 1 + 132300 % 30000);
    for (std::size_t f = 44100; f < left.size(); ++f) ASSERT_EQ(left[f], 1 + static_cast<int>((132300 + f - 44100) % 30000)) << f;
    EXPECT_GT(rig.in->Location.Value(), 3000.0);
}

TEST(SoundInFile, PauseContinuesFromTheReadAheadPositionOrRewinds) {
    for (bool rewind : {false, true}) {
        SCOPED_TRACE(rewind);
        TempDir dir;
        std::vector<std::int16_t> file(2 * 200000);
        for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::int16_t>(1 + (i / 2) % 30000);
        WriteWav(dir.File("long.wav"), 44100, 2, file);
        SoundInRig rig;
        rig.Open(dir.File("long.wav"));
        rig.in->AutoRewind.SetValue(rewind);
        rig.Play();
        rig.Run(10);
        rig.in->Active.SetValue(false);
        rig.Run(2);
        EXPECT_EQ(rig.sink->left[10 * 256], 0);  // paused
        const double location = rig.in->Location.Value();
        EXPECT_NEAR(location, 44100 * 1000.0 / 44100, 1e-9);  // two halves read ahead
        rig.Play();
        rig.Run(1);
        const int first = rig.sink->left[12 * 256];
        EXPECT_EQ(first, rewind ? 1 : 1 + 44100 % 30000);
    }
}

TEST(SoundInFile, MonoFilesPlayOnBothOutletsAndLevelsFollowTheFile) {
    TempDir dir;
    WriteWav(dir.File("mono.wav"), 44100, 1, std::vector<std::int16_t>(88200, -16383));
    SoundInRig rig;
    rig.Open(dir.File("mono.wav"));
    EXPECT_NEAR(rig.in->Duration.Value(), 2000.0, 1e-9);
    rig.meters.writeIndex = 7;
    rig.Play();
    rig.Run(1);
    EXPECT_EQ(rig.sink->left, rig.sink->right);
    EXPECT_EQ(rig.sink->left[0], -16383);
    EXPECT_NEAR(rig.meters.inputLevel[0], 16383.0 / 32766, 1e-6);
    EXPECT_FLOAT_EQ(rig.meters.inputRing[1][7], rig.meters.inputLevel[1]);
    rig.in->Active.SetValue(false);
    rig.Run(1);
    EXPECT_EQ(rig.meters.inputLevel[0], 0.0f);
    EXPECT_EQ(rig.meters.inputRing[0][7], 0.0f);
}

TEST(SoundInFile, FilesThatAreNotSixteenBitWavesAreRefused) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
    };
    std::ofstream(dir.File("text.wav")) << "RIFF....WAVEnot really";
    WriteWav(dir.File("eight.wav"), 44100, 2, {1, 2, 3, 4});
    std::vector<unsigned char> b = ReadBytes(dir.File("eight.wav"));
    b[34] = 8;
    std::ofstream(dir.File("eight.wav"), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    const Case cases[] = {{"text", dir.File("text.wav")},
                          {"8 bits", dir.File("eight.wav")},
                          {"missing", dir.File("missing.wav")},
                          {"directory", dir.Path()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundInRig rig;
        rig.Open(c.path);
        EXPECT_FALSE(rig.in->FileIsGood.Value());
        rig.Play();
        rig.Run(2);
        EXPECT_FALSE(rig.in->Active.Value() && rig.in->FileIsGood.Value());
        for (int v : rig.sink->left) ASSERT_EQ(v, 0);
    }
}

TEST(SoundInDevice, ConvertsTheInputBufferAndSilencesWithoutOne) {
    SoundInRig rig;
    rig.in->UseADC.SetValue(true);
    std::vector<std::int16_t> buffer(512);
    for (int i = 0; i < 512; ++i) buffer[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i % 2 ? -3 * i : 5 * i);
    rig.in->ReadInput(buffer.data(), 512);
    rig.Run(1);
    for (int f = 0; f < 256; ++f) {
        ASSERT_EQ(rig.sink->left[static_cast<std::size_t>(f)], 5 * 2 * f);
        ASSERT_EQ(rig.sink->right[static_cast<std::size_t>(f)], -3 * (2 * f + 1));
    }
    EXPECT_NEAR(rig.meters.inputLevel[1], 3.0 * 511 / 32766, 1e-6);
    // A buffer that ends inside the block: the rest is silence, never read.
    rig.in->ReadInput(buffer.data(), 100);
    rig.Run(1);
    EXPECT_EQ(rig.sink->left[256 + 49], 5 * 98);
    EXPECT_EQ(rig.sink->left[256 + 50], 0);
    rig.in->ReadInput(nullptr, 0);
    rig.Run(1);
    rig.Run(1);  // no input given at all
    for (std::size_t f = 512; f < rig.sink->left.size(); ++f) ASSERT_EQ(rig.sink->left[f], 0) << f;
}

TEST(SoundInFile, OpeningFilesWhileItPlaysNeverBlocksTheAudioThread) {
    TempDir dir;
    WriteWav(dir.File("a.wav"), 44100, 2, MarkedFile(50000, 2));
    WriteWav(dir.File("b.wav"), 44100, 1, MarkedFile(50000, 1));
    SoundInRig rig;
    rig.in->SetOffline(false);
    rig.Open(dir.File("a.wav"));
    rig.in->Loop.SetValue(true);
    rig.Play();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 3000; ++i) rig.context.RunBlock();
        done = true;
    });
    int opened = 0;
    while (!done) {
        rig.Open(dir.File(opened % 2 ? "a.wav" : "b.wav"));
        rig.in->Active.SetValue(true);
        ++opened;
    }
    audio.join();
    EXPECT_GT(opened, 0);
    for (int v : rig.sink->left) ASSERT_TRUE(v == 0 || (v >= 1 && v <= 20000) || v <= -30994) << v;
}

TEST(SoundInContraption, OnlyOneMayExistAndItsDeletionClosesTheFile) {
    TempDir dir;
    WriteWav(dir.File("in.wav"), 44100, 2, MarkedFile(1000, 2));
    TAudioEngineModule engine(NullDevices());
    struct Messages : TUserMessages {
        Messages() { Install(this); }
        ~Messages() override { Install(nullptr); }
        void ShowMessage(const std::string& text, const std::string& caption, TUserMessageIcon) override {
            texts.push_back(caption + "|" + text);
        }
        std::vector<std::string> texts;
    } messages;
    TContraptionFactory& factory = TContraptionFactory::Instance();
    std::unique_ptr<TWeavingContraption> first(factory.CreateByKind(&engine, "SoundIn", ""));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Name(), "SoundIn");
    EXPECT_TRUE(engine.SoundInExists());
    EXPECT_EQ(factory.CreateByKind(&engine, "SoundIn", ""), nullptr);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0],
              "Object instansiation failed!|Sorry, you are only permitted to create one instance of the SoundIn object.");

    QWSoundIn& in = *engine.SoundIn();
    in.InputFile.SetValue(dir.File("in.wav"));
    in.PropertiesChanged();
    EXPECT_TRUE(in.FileIsGood.Value());
    EXPECT_TRUE(engine.CanStartADCs());
    engine.StartADCs();
    EXPECT_TRUE(engine.ADCsRunning());
    first.reset();
    EXPECT_FALSE(engine.ADCsRunning());
    EXPECT_FALSE(engine.SoundInExists());
    EXPECT_FALSE(engine.CanStartADCs());
    EXPECT_EQ(in.InputFile.Value(), "");
    EXPECT_FALSE(in.FileIsGood.Value());
}

// Files at other rates and in other formats stream converted to the engine's
// rate: the same tone, pitch and length as a 16-bit 44.1 kHz copy, and a loop
// of such a file restarts after exactly its own length and the delay.
TEST(SoundInFile, OtherRatesAndFormatsPlayAtTheirPitchAndLength) {
    struct Case {
        const char* name;
        int format, rate, channels;
        double tolerance;
    };
    const Case cases[] = {
        {"WAV 16-bit 44.1 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0.0},
        {"WAV 24-bit 48 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 2e-4},
        {"WAV float 96 kHz stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2, 2e-4},
        {"FLAC 48 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 2e-4},
        {"AIFF 22050 Hz", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 22050, 1, 2e-4},
        {"Ogg Vorbis 48 kHz", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1, 0.02},
    };
    const double seconds = 1.3;  // longer than both halves of the double buffer
    TempDir dir;
    const long refFrames = static_cast<long>(seconds * 44100);
    ASSERT_TRUE(tonefiles::WriteTone(dir.File("ref.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, refFrames, 440, 0.5));
    SoundInRig reference;
    reference.Open(dir.File("ref.wav"));
    reference.Play();
    reference.RunToEnd();
    std::vector<float> ref(reference.sink->left.begin(), reference.sink->left.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File("tone.snd");
        ASSERT_TRUE(tonefiles::WriteTone(file, c.format, c.rate, c.channels, static_cast<long>(seconds * c.rate), 440, 0.5));
        SoundInRig rig;
        rig.Open(file);
        ASSERT_TRUE(rig.in->FileIsGood.Value()) << rig.in->FileError();
        EXPECT_EQ(rig.in->FileSampleRate(), c.rate);
        EXPECT_EQ(rig.in->FileChannels(), c.channels);
        EXPECT_NEAR(rig.in->Duration.Value(), seconds * 1000, 0.05);
        rig.in->Loop.SetValue(true);
        rig.in->LoopDelay.SetValue(250.0);
        rig.Play();
        const long period = refFrames + 11025;  // the file, then 250 ms of silence
        rig.Run(static_cast<int>(2 * period / 256 + 2));
        std::vector<float> heard(rig.sink->left.begin(), rig.sink->left.end());
        for (float& v : heard) v /= 32768.0f;  // the sink keeps 16-bit values
        EXPECT_EQ(rig.sink->left, rig.sink->right);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            const std::size_t from = static_cast<std::size_t>(pass * period);
            std::vector<float> one(heard.begin() + static_cast<long>(from), heard.begin() + static_cast<long>(from + refFrames + 5000));
            EXPECT_NEAR(tonefiles::ZeroCrossingFrequency(one, 2000, static_cast<std::size_t>(refFrames) - 2000), 440, 0.44);
            EXPECT_NEAR(static_cast<double>(tonefiles::SoundEnd(one, 0, one.size(), 0.01f)), refFrames, 3);
            std::vector<float> refOne(ref.begin(), ref.begin() + refFrames);
            for (float& v : refOne) v /= 32768.0f;
            EXPECT_LE(tonefiles::RmsDifference(one, refOne, 1000, static_cast<std::size_t>(refFrames) - 1000), c.tolerance + 1e-9);
        }
    }
}

TEST(SoundInFile, AFileThatCannotBeReadSaysWhy) {
    TempDir dir;
    std::ofstream(dir.File("text.wav")) << "not a sound at all, only some words";
    SoundInRig rig;
    rig.Open(dir.File("text.wav"));
    EXPECT_FALSE(rig.in->FileIsGood.Value());
    EXPECT_NE(rig.in->FileError().find("not a sound file"), std::string::npos) << rig.in->FileError();
    rig.Open(dir.File("missing.wav"));
    EXPECT_NE(rig.in->FileError().find("does not exist"), std::string::npos) << rig.in->FileError();
    WriteWav(dir.File("good.wav"), 44100, 2, {1, 2, 3, 4});
    rig.Open(dir.File("good.wav"));
    EXPECT_TRUE(rig.in->FileIsGood.Value());
    EXPECT_EQ(rig.in->FileError(), "");
    EXPECT_EQ(rig.in->FileFormat(), "WAV, 16-bit");
}

// Looping and seeking play the file as a synchronous reading of it gives it: the
// 44.1 kHz files sample for sample, files at other rates (converted here whole, at
// the best quality) within a tolerance away from where the converter restarts.
// Live play on a disk that keeps up plays the same as a rendering, never late.
TEST(SoundInStreaming, LoopsAndSeeksPlayWhatASynchronousReadingOfTheFileGives) {
    struct Case {
        const char* name;
        int format, rate, channels;
        double tolerance;  // RMS at full scale 1; 0: every sample exact
    };
    const Case cases[] = {
        {"WAV 16-bit 44.1 kHz stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.0},
        {"FLAC 44.1 kHz mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 0.0},
        {"FLAC 48 kHz stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 2e-4},
        {"WAV 16-bit 48 kHz mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 2e-4},
    };
    const long length = 57330;  // 1.3 s: 62400 frames at 48000 Hz
    const long delay = 11025;   // LoopDelay 250 ms
    const int seekBlock = 30;   // Location is set to 500 ms before this block:
    const long seekTo = 22050;  // 24000 frames at 48000 Hz, no fraction of a frame
    const int blocks = 640;
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File("tones.snd");
        const std::vector<std::int16_t> samples = TwoTones(static_cast<int>(length * c.rate / 44100), c.channels, c.rate);
        ASSERT_TRUE(tonefiles::WriteSamples(path, c.format, c.rate, c.channels, samples)) << c.name;
        SGSoundData reference;
        ASSERT_TRUE(SGLoadSoundFile(path, c.channels, -1, reference)) << c.name;
        ASSERT_EQ(reference.frames, length) << c.name;

        // The seek is taken by the first refill after it (one each time a half has
        // played out) and heard when the half after the next begins.
        const long half = QWSoundIn::HalfSamples / c.channels;
        const long seekHeard = ((seekBlock * 256L + half) / half + 1) * half;
        // The frame of the file heard at output frame t; -1: a loop's silence.
        auto frameAt = [&](long t) -> long {
            const long period = length + delay;
            if (t < seekHeard) return t % period < length ? t % period : -1;
            const long u = t - seekHeard;
            if (u < length - seekTo) return seekTo + u;
            const long w = (u - (length - seekTo)) % period;
            return w < delay ? -1 : w - delay;
        };
        ASSERT_GE(frameAt(seekHeard - 1), 0) << "the seek comes while the file plays, not in a loop's silence";

        for (bool live : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (live ? ", live" : ", offline"));
            SoundInRig rig;
            rig.in->SetOffline(!live);
            rig.in->Loop.SetValue(true);
            rig.in->LoopDelay.SetValue(250.0);
            rig.Open(path);
            rig.Play();
            for (int b = 0; b < blocks; ++b) {
                if (b == seekBlock) rig.in->Location.SetValue(500.0);
                if (live)
                    rig.RunLive(1);
                else
                    rig.Run(1);
            }
            EXPECT_EQ(rig.in->LateFrames(), 0);
            EXPECT_EQ(rig.sink->left, rig.sink->right);

            const long frames = static_cast<long>(rig.sink->left.size());
            // The converter starts afresh at each restart and gives out its tail at
            // the file's end: 100 frames either side of each are left out.
            std::vector<bool> nearRestart(static_cast<std::size_t>(frames), false);
            for (long t = 1; t < frames; ++t) {
                const long before = frameAt(t - 1), now = frameAt(t);
                if (now < 0 ? before < 0 : now == before + 1) continue;
                for (long d = std::max(0L, t - 100); d < std::min(frames, t + 101); ++d) nearRestart[static_cast<std::size_t>(d)] = true;
            }
            double sum = 0.0;
            long counted = 0, wrong = 0;
            for (long t = 0; t < frames; ++t) {
                const long f = frameAt(t);
                const float heard = static_cast<float>(rig.sink->left[static_cast<std::size_t>(t)]) / 32768.0f;
                const float expected = f < 0 ? 0.0f : reference.samples[static_cast<std::size_t>(f * c.channels)];
                if (c.tolerance == 0.0) {
                    wrong += heard != expected;
                } else if (!nearRestart[static_cast<std::size_t>(t)]) {
                    sum += (heard - expected) * (heard - expected);
                    ++counted;
                }
            }
            EXPECT_EQ(wrong, 0);
            if (c.tolerance > 0.0) {
                ASSERT_GT(counted, frames * 9 / 10);
                EXPECT_LE(std::sqrt(sum / static_cast<double>(counted)), c.tolerance);
            }
        }
    }
}

namespace {
// Frame f of a long stereo file holds 1 + f % 30000 on both channels.
std::vector<std::int16_t> CountingFile(int frames) {
    std::vector<std::int16_t> file(2 * static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::int16_t>(1 + (i / 2) % 30000);
    return file;
}
int Counted(long frame) { return 1 + static_cast<int>(frame % 30000); }
}  // namespace

// Live play never waits. A start plays at once the halves the streamer read while
// the file was stopped; a start those halves cannot serve (the position was moved)
// is silent until its own first half has been read, and that silence is counted.
TEST(SoundInStreaming, LiveStartsPlayTheHalvesReadAheadAtOnce) {
    TempDir dir;
    WriteWav(dir.File("long.wav"), 44100, 2, CountingFile(200000));
    SoundInRig rig;
    rig.in->SetOffline(false);
    rig.Open(dir.File("long.wav"));
    rig.Play();
    rig.RunLive(10);
    for (long f = 0; f < 10 * 256; ++f) ASSERT_EQ(rig.sink->left[static_cast<std::size_t>(f)], Counted(f)) << f;
    rig.in->Active.SetValue(false);
    rig.RunLive(2);
    EXPECT_NEAR(rig.in->Location.Value(), 1000.0, 1e-9);  // two halves read ahead
    rig.Play();
    rig.RunLive(1);  // block 12 goes on from the position read ahead, as ever
    EXPECT_EQ(rig.sink->left[12 * 256], Counted(44100));
    EXPECT_NEAR(rig.in->Location.Value(), 2000.0, 1e-9);
    EXPECT_EQ(rig.in->LateFrames(), 0);

    rig.in->Active.SetValue(false);
    rig.RunLive(2);
    rig.in->Location.SetValue(3000.0);  // frame 132300
    rig.Play();
    // A disk that is slow this once: the start's first half comes after block 15.
    rig.in->Streamer().Hold(true);
    rig.in->Streamer().WaitIdle();
    rig.Run(1);
    rig.in->Streamer().Hold(false);
    rig.RunLive(2);
    for (long f = 15 * 256; f < 16 * 256; ++f) ASSERT_EQ(rig.sink->left[static_cast<std::size_t>(f)], 0) << f;
    EXPECT_EQ(rig.in->LateFrames(), 256);
    for (long f = 16 * 256; f < 18 * 256; ++f)
        ASSERT_EQ(rig.sink->left[static_cast<std::size_t>(f)], Counted(132300 + f - 16 * 256)) << f;
    EXPECT_TRUE(rig.in->Active.Value());
}

// A half that is not read in time plays as silence where it belongs and is
// counted; once read, playback goes on in time, as if it had played. A file
// whose end was in a half never heard stops when that half is past.
TEST(SoundInStreaming, AHalfReadLateIsSilenceInItsPlaceAndCounted) {
    struct Case {
        const char* name;
        int frames;        // of the file
        int releaseBlock;  // the streamer is held from block 50 (before half 2 is asked for) to this one
    };
    // Stereo halves hold 22050 frames: half 2 is due at frame 44100 (block 172.3),
    // half 3 at 66150 (block 258.4).
    const Case cases[] = {
        {"half 2 late by ten blocks", 200000, 182},
        {"half 2 missed, half 3 late", 200000, 270},
        {"the end in a late half, heard", 50000, 182},
        {"the end in a half never heard", 50000, 270},
    };
    const int blocks = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteWav(dir.File("file.wav"), 44100, 2, CountingFile(c.frames));
        SoundInRig rig;
        rig.in->SetOffline(false);
        rig.Open(dir.File("file.wav"));
        rig.Play();
        rig.RunLive(50);
        rig.in->Streamer().Hold(true);
        rig.in->Streamer().WaitIdle();
        rig.Run(c.releaseBlock - 50);
        rig.in->Streamer().Hold(false);
        rig.RunLive(blocks - c.releaseBlock);

        const long release = c.releaseBlock * 256L;
        EXPECT_EQ(rig.in->LateFrames(), release - 44100);
        EXPECT_EQ(rig.in->Active.Value(), c.frames > blocks * 256);
        long wrong = 0;
        for (long f = 0; f < blocks * 256L; ++f) {
            const bool heard = (f < 44100 || f >= release) && f < c.frames;
            wrong += rig.sink->left[static_cast<std::size_t>(f)] != (heard ? Counted(f) : 0);
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A rendering has no deadline: SoundIn waits for each half rather than play
// silence, so every rendering of a patch that plays a file is the same, and a
// 16-bit 44.1 kHz file comes out sample for sample.
TEST(SoundInStreaming, ARenderingWaitsForTheFileAndIsTheSameEveryTime) {
    struct Case {
        const char* name;
        int format, rate;
        bool exact;  // the file's own samples come out
    };
    const Case cases[] = {
        {"WAV 16-bit 44.1 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, true},
        {"FLAC 48 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const int frames = 30000 * c.rate / 44100;
        const std::vector<std::int16_t> samples = TwoTones(frames, 2, c.rate);
        ASSERT_TRUE(tonefiles::WriteSamples(dir.File("in.snd"), c.format, c.rate, 2, samples));
        TAudioEngineModule engine(NullDevices());
        QWSoundIn& in = *engine.SoundIn();
        engine.Context().Connect(&in, 0, engine.SoundOut(), 0, true);
        engine.Context().Connect(&in, 1, engine.SoundOut(), 1, true);
        in.UseADC.SetValue(false);
        in.InputFile.SetValue(dir.File("in.snd"));
        in.PropertiesChanged();
        in.Loop.SetValue(true);
        in.LoopDelay.SetValue(100.0);  // 4410 frames
        in.AutoRewind.SetValue(true);
        std::vector<std::vector<std::int16_t>> takes;
        for (int take = 0; take < 2; ++take) {
            in.Active.SetValue(false);
            engine.Context().RunBlock();
            in.Active.SetValue(true);  // from the beginning, rewound
            const std::string out = dir.File("take" + std::to_string(take) + ".wav");
            ASSERT_TRUE(RenderPatternToWave(engine, out, 0, 2));  // 176400 frames at 120 bpm
            takes.push_back(ReadWav(out).samples);
        }
        EXPECT_FALSE(in.Offline());  // live again afterwards
        EXPECT_EQ(in.LateFrames(), 0);
        ASSERT_EQ(takes[0].size(), 2u * 176400);
        EXPECT_EQ(takes[0], takes[1]);
        if (c.exact) {
            long wrong = 0;
            for (std::size_t f = 0; f < 176400; ++f) {
                const std::size_t w = f % (30000 + 4410);
                const std::int16_t expected = w < 30000 ? ToPcm16(samples[2 * w] * Pcm16Scale) : 0;
                wrong += takes[0][2 * f] != expected || takes[0][2 * f + 1] != expected;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The streamer outlives nothing it reads: a SoundIn deleted, or given another
// file, while its streamer reads and converts is safe (ThreadSanitizer sees
// every hand-over), and the engine's SoundIn survives its contraption being
// made and deleted while the fill handler runs on another thread.
TEST(SoundInThreads, DeletingOrReopeningWhileTheStreamerReadsIsSafe) {
    TempDir dir;
    ASSERT_TRUE(tonefiles::WriteSamples(dir.File("long.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, TwoTones(144000, 2, 48000)));
    WriteWav(dir.File("short.wav"), 44100, 1, MarkedFile(3000, 1));
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        SGDynSigContext context;
        auto* in = new QWSoundIn(&context);
        in->RegisterPropertyInfo();
        in->UseADC.SetValue(false);
        in->InputFile.SetValue(dir.File("long.flac"));
        in->PropertiesChanged();
        in->Loop.SetValue(round % 2 == 0);
        in->Active.SetValue(true);
        for (int b = 0; b < round % 4; ++b) context.RunBlock();  // the start and its reading under way
        if (round % 3 == 1) {
            in->Location.SetValue(2000.0);
            in->InputFile.SetValue(dir.File(round % 2 ? "short.wav" : "missing.wav"));
            in->PropertiesChanged();  // while the streamer still reads the other file
            in->Active.SetValue(true);
            context.RunBlock();
        }
        delete in;
    }
}

TEST(SoundInThreads, TheContraptionComesAndGoesWhileTheFillHandlerRuns) {
    TempDir dir;
    ASSERT_TRUE(tonefiles::WriteSamples(dir.File("a.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, TwoTones(72000, 2, 48000)));
    WriteWav(dir.File("b.wav"), 44100, 1, MarkedFile(30000, 1));
    TAudioEngineModule engine(NullDevices());
    QWSoundIn& in = *engine.SoundIn();
    std::atomic<bool> stop{false};
    std::atomic<long> fills{0};
    std::atomic<bool> heard{false};
    std::thread audio([&] {
        std::vector<std::int16_t> buffer(2 * 1024);
        while (!stop.load()) {
            // A disk that keeps up, so that the file is heard between the changes.
            in.Streamer().WaitIdle();
            engine.Lock();
            engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 1024);
            engine.Unlock();
            for (std::int16_t s : buffer) heard = heard.load(std::memory_order_relaxed) || s != 0;
            fills.fetch_add(1);
        }
    });
    auto waitFills = [&](long n) {
        const long until = fills.load() + n;
        while (fills.load() < until) std::this_thread::yield();
    };
    TContraptionFactory& factory = TContraptionFactory::Instance();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<TWeavingContraption> contraption(factory.CreateByKind(&engine, "SoundIn", ""));
        ASSERT_TRUE(contraption);
        engine.Lock();
        engine.Context().Connect(&in, 0, engine.SoundOut(), 0, true);
        engine.Context().Connect(&in, 1, engine.SoundOut(), 1, true);
        engine.Unlock();
        in.UseADC.SetValue(false);
        in.InputFile.SetValue(dir.File(round % 2 ? "b.wav" : "a.flac"));
        in.PropertiesChanged();
        in.Loop.SetValue(true);
        in.Active.SetValue(true);
        waitFills(8);
        in.Location.SetValue(100.0 * round);
        waitFills(round % 3);
        in.InputFile.SetValue(dir.File(round % 2 ? "a.flac" : "b.wav"));
        in.PropertiesChanged();
        in.Active.SetValue(true);
        waitFills(round % 5);
        contraption.reset();  // disconnects, and closes the file while the streamer may read it
        EXPECT_FALSE(in.FileIsGood.Value());
        waitFills(2);
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(heard.load());
}

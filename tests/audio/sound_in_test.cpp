#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "audio/SoundIn.h"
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
    }
    void Open(const std::string& path) {
        in->InputFile.SetValue(path);
        in->PropertiesChanged();
    }
    void Play() { in->Active.SetValue(true); }
    void Run(int blocks) {
        for (int i = 0; i < blocks; ++i) context.RunBlock();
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

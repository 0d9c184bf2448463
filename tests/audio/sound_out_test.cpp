/*
 * Tests the WAV recorder and player behind QWSoundOut by driving it through a SoundOutRig: Open
 * sets the file, Command issues an action, and Run advances the engine by blocks of 256 stereo
 * frames. Each frame takes 4 bytes in the file. The WAV header is expected to be rewritten after
 * every 16384-frame transfer, and whatever is still buffered is written when recording stops,
 * switches to playback, changes file or is destroyed. Further tests cover the punch modes, files
 * that cannot be used, the one-instance rule for the SoundOut contraption, and FormatSeconds.
 */
#include <gtest/gtest.h>

#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "audio_test_support.h"
#include "framework/usermessages.h"

using namespace audiotest;

namespace {
// Catches user messages as "caption|text" so tests can check what would have been shown. It is
// registered as the handler only while it lives.
class CapturedMessages : public TUserMessages {
public:
    // Registering in the constructor and clearing in the destructor keeps a destroyed object from
    // staying registered as the handler.
    CapturedMessages() { TUserMessages::Install(this); }
    ~CapturedMessages() override { TUserMessages::Install(nullptr); }
    void ShowMessage(const std::string& text, const std::string& caption, TUserMessageIcon) override {
        texts.push_back(caption + "|" + text);
    }
    std::vector<std::string> texts;
};
}  // namespace

// 1000 blocks of 256 frames give 256000 frames, at 4 bytes each.
TEST(SoundOutRecording, ThousandBlocksGiveExactly256000FramesWithTheHeaderKeptCurrent) {
    TempDir dir;
    SoundOutRig rig;
    const std::string path = dir.File("take.wav");
    rig.Open(path);
    ASSERT_EQ(rig.out.State(), QWSoundOut::stReady);
    WavContents w = ReadWav(path);
    EXPECT_EQ(w.fileSize, 44u);  // a new file: the header alone, both sizes 0
    EXPECT_EQ(w.dataSize, 0u);

    rig.Run(3);  // nothing happens before a command
    EXPECT_EQ(ReadWav(path).fileSize, 44u);
    // The source's block count just before the command is where the recording starts, so file
    // frame f must carry marker frame first*256+f.
    const long first = rig.source->Blocks();
    rig.Command(QWSoundOut::saRecord);
    rig.Run(100);
    EXPECT_EQ(rig.out.State(), QWSoundOut::stRecording);
    // Every transfer of 16384 frames leaves a file that plays as far as it goes.
    w = ReadWav(path);
    // 100 blocks give 25600 frames, which is one full 16384-frame transfer plus 9216 frames still
    // buffered. Only the transfer is counted in the header so far.
    EXPECT_EQ(w.dataSize, 16384u * 4);
    EXPECT_EQ(w.riffSize, 36u + 16384u * 4);
    EXPECT_EQ(w.fileSize, 44u + 16384u * 4);

    rig.Run(900);
    rig.Command(QWSoundOut::saStop);
    // The block run after saStop adds nothing, so the total stays at exactly 100+900 blocks.
    rig.Run(1);
    EXPECT_EQ(rig.out.State(), QWSoundOut::stReady);
    EXPECT_EQ(rig.out.Action.Value(), QWSoundOut::saStop);
    w = ReadWav(path);
    ASSERT_EQ(w.dataSize, 256000u * 4);
    EXPECT_EQ(w.riffSize, 36u + 256000u * 4);
    ASSERT_EQ(w.samples.size(), 512000u);
    int mismatches = 0;
    for (long f = 0; f < 256000; ++f)
        for (int c = 0; c < 2; ++c)
            if (w.samples[static_cast<std::size_t>(2 * f + c)] != MarkerPcm(first * 256 + f, c)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
    // Duration is in milliseconds: 256000 frames at 44100 Hz is about 5804.99 ms.
    EXPECT_NEAR(rig.out.Duration(), 256000 * 1000.0 / 44100, 1e-6);
}

TEST(SoundOutRecording, AppendKeepsTheAudioAndOverwriteEmptiesTheFile) {
    struct Case {
        int mode;
        std::uint32_t frames;
        bool oldAudioKept;
    };
    // The old file holds 2000 samples, which is 1000 stereo frames. Appending 10 blocks gives
    // 1000+2560 frames, and overwriting leaves only the 2560 new ones.
    const Case cases[] = {{QWSoundOut::fmAppend, 1000 + 2560, true}, {QWSoundOut::fmOverwrite, 2560, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        const std::string path = dir.File("old.wav");
        WriteWav(path, 44100, 2, std::vector<std::int16_t>(2000, -1234));
        SoundOutRig rig;
        rig.Open(path);
        ASSERT_EQ(rig.out.State(), QWSoundOut::stReady);
        // An existing file reports its length on open: 1000 frames is about 22.68 ms.
        EXPECT_NEAR(rig.out.Duration(), 1000 * 1000.0 / 44100, 1e-9);
        rig.out.FileMode.SetValue(c.mode);
        rig.Command(QWSoundOut::saRecord);
        rig.Run(10);
        rig.Command(QWSoundOut::saStop);
        rig.Run(1);
        const WavContents w = ReadWav(path);
        ASSERT_EQ(w.dataSize, c.frames * 4);
        // The first sample is old audio only when appending. The last sample always comes from the
        // new recording.
        EXPECT_EQ(w.samples.front() == -1234, c.oldAudioKept);
        EXPECT_NE(w.samples.back(), -1234);
    }
}

TEST(SoundOutPlayback, EndsAfterTheBlockHoldingTheLastFrameWithSilenceAfterIt) {
    TempDir dir;
    const std::string path = dir.File("thousand.wav");
    std::vector<std::int16_t> samples(2000);
    // Sample i holds 1000+i, so frame f has 1000+2f on the left and 1001+2f on the right. Both are
    // scaled by 1/32768 when they reach the device.
    for (int i = 0; i < 2000; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(1000 + i);
    WriteWav(path, 44100, 2, samples);
    SoundOutRig rig;
    rig.Open(path);
    rig.Command(QWSoundOut::saPlay);
    for (int b = 0; b < 3; ++b) {
        rig.Run(1);
        ASSERT_EQ(rig.out.State(), QWSoundOut::stPlaying) << "block " << b;
        for (int i = 0; i < 256; ++i) {
            const int frame = 256 * b + i;
            ASSERT_FLOAT_EQ(rig.out.DeviceSignal(0)[i], (1000 + 2 * frame) / 32768.0f) << frame;
            ASSERT_FLOAT_EQ(rig.out.DeviceSignal(1)[i], (1001 + 2 * frame) / 32768.0f) << frame;
        }
    }
    // Three blocks cover frames 0 to 767, so frames 768 to 999 fall in the fourth block, and
    // playback ends after it.
    rig.Run(1);  // 1000 frames end in the fourth block
    EXPECT_EQ(rig.out.State(), QWSoundOut::stReady);
    EXPECT_EQ(rig.out.Action.Value(), QWSoundOut::saStop);
    // Action returns to saStop without being flagged as changed.
    EXPECT_FALSE(rig.out.Action.Changed());
    // From the next block on, the device gets the patch again.
    rig.Run(1);
    // The two addresses are compared, so the device is given the source's own outlet buffer again
    // and not a copy.
    EXPECT_EQ(&rig.out.DeviceSignal(0), &rig.source->OutletSignal(0));
}

TEST(SoundOutPlayback, TheLastBlockHoldsTheFileEndThenSilence) {
    TempDir dir;
    const std::string path = dir.File("thousand.wav");
    // 16384/32768 gives 0.5 in every played sample.
    WriteWav(path, 44100, 2, std::vector<std::int16_t>(2000, 16384));
    SoundOutRig rig;
    rig.Open(path);
    rig.Command(QWSoundOut::saPlay);
    rig.Run(3);
    ASSERT_EQ(rig.out.State(), QWSoundOut::stPlaying);
    // Look at the fourth block while it is being played: the stop comes after it.
    struct Probe : SGSignalProcessor {
        explicit Probe(SGDynSigContext* c, QWSoundOut& o) : SGSignalProcessor(c, 0, 0), out(o) {}
        void Process() override {
            for (unsigned i = 0; i < BlockLength; ++i) left[i] = out.DeviceSignal(0)[i], right[i] = out.DeviceSignal(1)[i];
        }
        QWSoundOut& out;
        float left[BlockLength] = {}, right[BlockLength] = {};
    };
    auto* probe = new Probe(&rig.engine.Context(), rig.out);  // a terminal after SoundOut
    rig.Run(1);
    EXPECT_EQ(rig.out.State(), QWSoundOut::stReady);
    for (int i = 0; i < 256; ++i) {
        // The fourth block starts at frame 768, so its first 1000-768=232 samples are file audio
        // and the remaining 24 are silence.
        const float expected = i < 1000 - 768 ? 0.5f : 0.0f;
        ASSERT_EQ(probe->left[i], expected) << i;
        ASSERT_EQ(probe->right[i], expected) << i;
    }
}

TEST(SoundOutPunch, SoundInSyncWaitsForSoundInAndStopsWithIt) {
    TempDir dir;
    const std::string path = dir.File("sync.wav");
    SoundOutRig rig;
    rig.Open(path);
    // SoundOut only reads SoundIn's Active flag here, so setting it by hand is enough to drive the
    // sync.
    QWSoundIn& in = *rig.engine.SoundIn();  // not wired, so it never runs; only its Active counts
    rig.out.PunchMode.SetValue(QWSoundOut::pmSoundInSync);
    rig.Command(QWSoundOut::saRecord);
    rig.Run(20);
    EXPECT_EQ(rig.out.State(), QWSoundOut::stWaitingForSoundIn);
    // While waiting for SoundIn, the file stays at its 44-byte header.
    EXPECT_EQ(ReadWav(path).fileSize, 44u);
    in.Active.SetValue(true);
    rig.Run(70);
    EXPECT_EQ(rig.out.State(), QWSoundOut::stRecording);
    in.Active.SetValue(false);
    rig.Run(1);  // the block in which SoundIn went quiet is the last one recorded
    EXPECT_EQ(rig.out.State(), QWSoundOut::stReady);
    // 70 active blocks plus the one in which Active went false gives 71 blocks.
    EXPECT_EQ(ReadWav(path).dataSize, 71u * 256 * 4);
}

TEST(SoundOutPunch, TimedStopsAtTheDurationInSeconds) {
    struct Case {
        int seconds;
        std::uint32_t frames;  // whole blocks until the recorded time reaches the duration
    };
    // One second is 44100 frames, which is 172.3 blocks, so recording stops after 173 whole blocks
    // (44288 frames). Three seconds is 132300 frames, which is 516.8 blocks, so it stops after
    // 517.
    const Case cases[] = {{1, 173 * 256}, {3, 517 * 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        TempDir dir;
        const std::string path = dir.File("timed.wav");
        SoundOutRig rig;
        rig.Open(path);
        rig.out.PunchMode.SetValue(QWSoundOut::pmTimed);
        rig.out.RecordDuration.SetValue(c.seconds);
        rig.Command(QWSoundOut::saRecord);
        rig.Run(static_cast<int>(c.frames / 256) - 1);
        EXPECT_EQ(rig.out.State(), QWSoundOut::stRecording);
        rig.Run(1);
        EXPECT_EQ(rig.out.State(), QWSoundOut::stReady);
        // The extra blocks show that nothing more is written after the timed stop.
        rig.Run(50);
        EXPECT_EQ(ReadWav(path).dataSize, c.frames * 4);
    }
}

TEST(SoundOutFiles, UnusableFilesGiveStateMinusOne) {
    TempDir dir;
    SoundOutRig rig;
    struct Case {
        const char* name;
        std::function<std::string()> make;
    };
    // Each maker returns a path that Open must reject: a mono file, a 22050 Hz file, a file that
    // is not WAV, a path in a directory that does not exist, and an empty name.
    const Case cases[] = {
        {"mono", [&] { WriteWav(dir.File("m.wav"), 44100, 1, {1, 2}); return dir.File("m.wav"); }},
        {"22050 Hz", [&] { WriteWav(dir.File("h.wav"), 22050, 2, {1, 2}); return dir.File("h.wav"); }},
        {"garbage", [&] { std::ofstream(dir.File("g.wav")) << "this is not a sound"; return dir.File("g.wav"); }},
        {"no such directory", [&] { return dir.File("nowhere/x.wav"); }},
        {"empty name", [] { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening a good file first puts the rig in stReady, so each case shows the state falling
        // from ready to stNoFile.
        rig.Open(dir.File("good.wav"));
        ASSERT_EQ(rig.out.State(), QWSoundOut::stReady);
        rig.Open(c.make());
        EXPECT_EQ(rig.out.State(), QWSoundOut::stNoFile);
        rig.Command(QWSoundOut::saRecord);
        rig.Run(2);  // commands do nothing without a file
        EXPECT_EQ(rig.out.State(), QWSoundOut::stNoFile);
        // Without a file, SoundOut hands the device the source's outlet unchanged.
        EXPECT_EQ(&rig.out.DeviceSignal(0), &rig.source->OutletSignal(0));
        rig.Command(QWSoundOut::saStop);
    }
}

TEST(SoundOutRecording, ACommandOrAFileChangeDuringARecordingKeepsWhatWasRecorded) {
    TempDir dir;
    // 10 blocks stay in the transfer buffer (less than one 64 KB transfer).
    {
        SoundOutRig rig;
        const std::string path = dir.File("a.wav");
        rig.Open(path);
        rig.Command(QWSoundOut::saRecord);
        rig.Run(10);
        rig.Command(QWSoundOut::saPlay);  // straight from recording to playback
        rig.Run(1);
        EXPECT_EQ(rig.out.State(), QWSoundOut::stPlaying);
        EXPECT_EQ(ReadWav(path).dataSize, 2560u * 4);
        EXPECT_NE(rig.out.DeviceSignal(1)[10], 0.0f);  // the recording plays back
    }
    {
        SoundOutRig rig;
        const std::string path = dir.File("b.wav");
        rig.Open(path);
        rig.Command(QWSoundOut::saRecord);
        rig.Run(10);
        rig.Open(dir.File("c.wav"));
        EXPECT_EQ(ReadWav(path).dataSize, 2560u * 4);
    }
    {
        const std::string path = dir.File("d.wav");
        {
            // Destroying the rig while recording must still flush the buffered frames and finish
            // the header.
            SoundOutRig rig;  // the program ends while recording
            rig.Open(path);
            rig.Command(QWSoundOut::saRecord);
            rig.Run(10);
        }
        EXPECT_EQ(ReadWav(path).dataSize, 2560u * 4);
    }
}

TEST(SoundOutContraption, OnlyOneMayExistAndItsDeletionStopsAudioOut) {
    TempDir dir;
    TAudioEngineModule engine(NullDevices());
    CapturedMessages messages;
    TContraptionFactory& factory = TContraptionFactory::Instance();
    // A file is set first so the test can show that creating the contraption clears it.
    engine.SoundOut()->OutputFile.SetValue(dir.File("x.wav"));
    engine.SoundOut()->PropertiesChanged();
    ASSERT_EQ(engine.SoundOut()->State(), QWSoundOut::stReady);

    std::unique_ptr<TWeavingContraption> first(factory.CreateByKind(&engine, "SoundOut", ""));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Name(), "SoundOut");
    // The contraption wraps the engine's single SoundOut processor instead of owning one of its
    // own.
    EXPECT_FALSE(first->OwnsProcessor());
    EXPECT_EQ(first->Processor(), engine.SoundOut());
    EXPECT_TRUE(engine.SoundOutExists());
    EXPECT_EQ(engine.SoundOut()->OutputFile.Value(), "");  // a new SoundOut starts without a file
    EXPECT_EQ(engine.SoundOut()->State(), QWSoundOut::stNoFile);

    // A second creation fails, returns null and shows exactly one message.
    EXPECT_EQ(factory.CreateByKind(&engine, "SoundOut", ""), nullptr);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0],
              "Object instansiation failed!|Sorry, you are only permitted to create one instance of the SoundOut object.");

    auto* source = new Source(&engine.Context());
    // The source is wired to SoundOut's inlet 1 so the test can check that deleting the
    // contraption removes this wire.
    engine.Context().Connect(source, 0, engine.SoundOut(), 1, true);
    engine.StartDACs();
    EXPECT_TRUE(engine.DACsRunning());
    // Deleting the contraption stops the DACs, clears the existence flag and disconnects
    // SoundOut's inlets. After that a new one can be created without another message.
    first.reset();
    EXPECT_FALSE(engine.DACsRunning());
    EXPECT_FALSE(engine.SoundOutExists());
    // Its wires went with it: a new SoundOut starts unconnected.
    EXPECT_FALSE(engine.SoundOut()->InletConnected(1));
    std::unique_ptr<TWeavingContraption> again(factory.CreateByKind(&engine, "SoundOut", ""));
    EXPECT_TRUE(again);
    EXPECT_EQ(messages.texts.size(), 1u);
}

TEST(FormatSeconds, CutsTwoPlacesAfterThePointWithoutRounding) {
    const std::pair<double, const char*> cases[] = {
        {2.345, "2.34 (sec)"}, {1.5, "1.5 (sec)"}, {3.0, "3.00 (sec)"}, {0.0, "0.00 (sec)"}, {59.999, "59.99 (sec)"}};
    // Digits after the second place are cut off, so 59.999 gives "59.99" and never "60.00".
    for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatSeconds(seconds), text) << seconds;
}

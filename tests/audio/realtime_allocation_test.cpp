// The fill handler with a whole patch allocates nothing once running: SoundIn
// streaming and looping a file, SoundOut recording (transfers and header
// updates included), TestGens, a RingAM and busses, audio in from a device,
// and MIDI played into the instruments.
#include <gtest/gtest.h>

#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "audio_test_support.h"
#include "contraptions/CBMain.h"
#include "contraptions/Drums.h"
#include "contraptions/TestSignalGen.h"
#include "framework/contraption.h"
#include "support/alloc_counter.h"
#include "support/tone_files.h"
#include "every_kind_patch.h"

using namespace audiotest;

namespace {
struct Counts {
    std::size_t allocations = 0, frees = 0;
};
}  // namespace

TEST(RealTime, TheFillHandlerAllocatesNothingAfterItsFirstBlock) {
    TempDir dir;
    std::vector<std::int16_t> file(2 * 30000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::int16_t>(i % 5000);
    WriteWav(dir.File("loop.wav"), 44100, 2, file);

    TAudioEngineModule engine(NullDevices());
    engine.OutStream().SetBuffers(4, 4096);
    TContraptionFactory& factory = TContraptionFactory::Instance();
    std::vector<std::unique_ptr<TWeavingContraption>> patch;
    auto make = [&](const char* kind) {
        TWeavingContraption* c = factory.CreateByKind(&engine, kind, "");
        EXPECT_TRUE(c) << kind;
        engine.AddToGraph(c);
        patch.emplace_back(c);
        return c;
    };
    TWeavingContraption* toneA = make("TestGen");
    TWeavingContraption* toneB = make("TestGen");
    TWeavingContraption* ring = make("RingAM");
    TWeavingContraption* mono = make("M2Buss");
    TWeavingContraption* stereo = make("S2Buss");
    TWeavingContraption* in = make("SoundIn");
    TWeavingContraption* out = make("SoundOut");
    for (TWeavingContraption* tone : {toneA, toneB}) static_cast<QWTestSignalGenerator*>(tone->Processor())->Amplitude.SetValue(0.3);
    engine.ConnectPipes(toneA, 0, ring, 0);
    engine.ConnectPipes(toneB, 0, ring, 1);
    engine.ConnectPipes(ring, 0, mono, 0);
    engine.ConnectPipes(toneA, 0, mono, 1);
    engine.ConnectPipes(mono, 0, stereo, 0);
    engine.ConnectPipes(mono, 0, stereo, 1);
    engine.ConnectPipes(in, 0, stereo, 2);
    engine.ConnectPipes(in, 1, stereo, 3);
    engine.ConnectPipes(stereo, 0, out, 0);
    engine.ConnectPipes(stereo, 1, out, 1);
    ASSERT_EQ(engine.Context().UpdateList().size(), 7u);

    QWSoundIn& soundIn = *engine.SoundIn();
    soundIn.UseADC.SetValue(false);
    soundIn.InputFile.SetValue(dir.File("loop.wav"));
    soundIn.PropertiesChanged();
    soundIn.Loop.SetValue(true);
    soundIn.LoopDelay.SetValue(100.0);
    soundIn.Active.SetValue(true);
    QWSoundOut& soundOut = *engine.SoundOut();
    soundOut.OutputFile.SetValue(dir.File("take.wav"));
    soundOut.PropertiesChanged();
    soundOut.Action.SetValue(QWSoundOut::saRecord);
    engine.Context().SetClockRunning(true);

    std::vector<std::int16_t> buffer(2 * 1024);
    engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 256);  // the first block may set things up
    Counts counts;
    {
        AllocationCounter counter;
        // 4000 blocks: 23 s of audio, SoundIn's refills and loops, 62 transfers to
        // the recording, a seek, and properties changed as editors change them.
        for (int fill = 0; fill < 1000; ++fill) {
            engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 1024);
            if (fill == 300) soundIn.Location.SetValue(200.0);
            if (fill == 500) static_cast<QWTestSignalGenerator*>(toneB->Processor())->Frequency.SetValue(660.0);
        }
        counts = {counter.Allocations(), counter.Frees()};
    }
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(soundOut.State(), QWSoundOut::stRecording);
    EXPECT_TRUE(soundIn.Active.Value());
    EXPECT_NE(buffer[1], 0);
    soundOut.Action.SetValue(QWSoundOut::saStop);
    engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 256);
    EXPECT_EQ(ReadWav(dir.File("take.wav")).dataSize, (4000u + 1) * 256 * 4);

    // Audio in from the device: the input buffer is taken and read each block.
    soundIn.UseADC.SetValue(true);
    engine.StartADCs();
    engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 256);
    {
        AllocationCounter counter;
        for (int fill = 0; fill < 100; ++fill) engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 1024);
        counts = {counter.Allocations(), counter.Frees()};
    }
    engine.StopADCs();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
}

// The decoders allocate when they seek (libFLAC on every seek, libvorbis too), and
// a file restarts by seeking: seeks, rewinds and loop restarts all happen on the
// streaming thread, never on the audio thread. The C library's malloc counts
// here as well as operator new.
TEST(RealTime, SoundInSeekingRewindingAndLoopingCompressedFilesAllocatesNothing) {
    struct Case {
        const char* name;
        int format, rate, channels;
    };
    const Case cases[] = {
        {"FLAC 48 kHz stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2},
        {"FLAC 44.1 kHz mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 1},
        {"Ogg Vorbis 44.1 kHz stereo", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.File("loop.snd");
        // 1.5 s: longer than both halves, so loops restart in every third half.
        ASSERT_TRUE(tonefiles::WriteTone(file, c.format, c.rate, c.channels, c.rate * 3 / 2, 440, 0.5));
        TAudioEngineModule engine(NullDevices());
        std::unique_ptr<TWeavingContraption> contraption(TContraptionFactory::Instance().CreateByKind(&engine, "SoundIn", ""));
        ASSERT_TRUE(contraption);
        QWSoundIn& in = *engine.SoundIn();
        engine.Context().Connect(&in, 0, engine.SoundOut(), 0, true);
        engine.Context().Connect(&in, 1, engine.SoundOut(), 1, true);
        in.UseADC.SetValue(false);
        in.InputFile.SetValue(file);
        in.PropertiesChanged();
        ASSERT_TRUE(in.FileIsGood.Value()) << in.FileError();
        in.Loop.SetValue(true);
        in.LoopDelay.SetValue(100.0);
        in.Active.SetValue(true);
        std::vector<std::int16_t> buffer(2 * 1024);
        engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 256);  // the first block may set things up
        Counts counts;
        long heard = 0;
        {
            AllocationCounter counter;
            // 2400 blocks, 14 s: loop restarts, a seek, a pause and a play (with and
            // without rewind) and a play to the end in every 100 fills.
            for (int fill = 0; fill < 600; ++fill) {
                // A disk that keeps up: the streamer has read what was asked before each fill.
                in.Streamer().WaitIdle();
                engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 1024);
                for (std::int16_t s : buffer) heard += s != 0;
                const int step = fill % 100;
                if (step == 20) in.Location.SetValue(1000.0);
                if (step == 40) in.Active.SetValue(false);
                if (step == 42) {
                    in.AutoRewind.SetValue(fill % 200 == 42);
                    in.Active.SetValue(true);
                }
                if (step == 60) in.Loop.SetValue(false);  // plays to its end and stops
                if (step == 99) {
                    in.Loop.SetValue(true);
                    in.Active.SetValue(true);
                }
            }
            counts = {counter.Allocations(), counter.Frees()};
        }
        EXPECT_EQ(counts.allocations, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_GT(heard, 600L * 1024);  // the file was heard through it all, not silence
    }
}

// MIDI flowing into a Bassline in MIDI mode and Drums struck by notes: notes,
// controllers, clocks, running status, system exclusive and more messages than
// one fill takes, all placed and played without an allocation, with the clock
// following the clocks received and sent out as MIDI clock.
TEST(RealTime, TheFillHandlerAllocatesNothingWithMidiFlowing) {
    TAudioEngineModule engine(NullDevices());
    TContraptionFactory& factory = TContraptionFactory::Instance();
    std::vector<std::unique_ptr<TWeavingContraption>> patch;
    for (const char* kind : {"Bassline", "Drums", "SoundOut"}) {
        patch.emplace_back(factory.CreateByKind(&engine, kind, ""));
        ASSERT_TRUE(patch.back()) << kind;
        engine.AddToGraph(patch.back().get());
    }
    auto& bass = *static_cast<QWBassline*>(patch[0]->Processor());
    auto& drums = *static_cast<QWDrums*>(patch[1]->Processor());
    bass.MidiMode.SetValue(true);
    bass.Volume.SetValue(1.0);
    drums.MidiTrigger.SetValue(true);
    engine.ConnectPipes(patch[0].get(), 0, patch[2].get(), 0);
    engine.ConnectPipes(patch[1].get(), 0, patch[2].get(), 1);
    engine.Context().SetClockRunning(true);
    // The clock follows the clock, Start and Stop in the bursts and goes out as MIDI clock.
    engine.MidiClockIn().SetFollowing(true);
    engine.MidiClockOut().SetEnabled(true);

    std::vector<std::int16_t> buffer(2 * 1024);
    engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 256);
    const std::uint8_t burst[] = {0x90, 45, 110, 0xF8, 57, 90, 0xB0, 7, 100, 0xF0, 1, 2, 3, 0xF7, 0x99, 36, 127, 37, 64,
                                  0xF2, 0x10, 0, 0x80, 57, 0, 0xFA, 0xFC, 0xC0, 3, 0x90, 45, 0};
    NXMidiInFeed& feed = engine.MidiIn();
    Counts counts;
    bool sounded = false;
    {
        AllocationCounter counter;
        for (int fill = 0; fill < 300; ++fill) {
            const std::int64_t now = NXMidiNow();
            for (int i = 0; i < 8; ++i) feed.Receive(i % 2, burst, sizeof burst, now - i * 1'000'000);
            if (fill == 100)  // a flood: more than a fill places and more than a port holds
                for (int i = 0; i < 3000; ++i) feed.Receive(1, burst, 3, now);
            engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 1024);
            sounded = sounded || buffer[0] != 0 || buffer[1] != 0 || buffer[600] != 0 || buffer[601] != 0;
        }
        counts = {counter.Allocations(), counter.Frees()};
    }
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_TRUE(sounded);
    EXPECT_GT(feed.Dropped(), 0u);
}

// Helper threads computing the patch's branches beside the audio thread allocate
// nothing either: counted from their start, with a patch of every kind.
TEST(RealTime, HelperThreadsAllocateNothing) {
    SGBlockWorkers::SetThreadStartHook([] { AllocationCounter::CountThisThreadShared(); });
    TempDir dir;
    TAudioEngineModule engine(NullDevices());
    engine.SetThreads(3);
    EveryKindPatch patch(engine, dir.Path());
    std::vector<std::int16_t> buffer(2 * 1024);
    engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 256);  // the first block may set things up
    const std::size_t before = AllocationCounter::SharedAllocations();
    const std::uint64_t jobsBefore = engine.Context().Workers()->HelperJobs();
    Counts counts;
    {
        AllocationCounter counter;
        for (int fill = 0; fill < 200; ++fill) engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 1024);
        counts = {counter.Allocations(), counter.Frees()};
    }
    const std::size_t helpers = AllocationCounter::SharedAllocations() - before;
    const std::uint64_t jobs = engine.Context().Workers()->HelperJobs() - jobsBefore;
    SGBlockWorkers::SetThreadStartHook(nullptr);
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(helpers, 0u);
    EXPECT_GT(jobs, 0u) << "the helpers ran nothing";
}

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

// MIDI flowing into a Bassline in MIDI mode and Drums struck by notes: notes,
// controllers, clocks, running status, system exclusive and more messages than
// one fill takes, all placed and played without an allocation.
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

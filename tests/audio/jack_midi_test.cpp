// MIDI end to end on a JACK server with its dummy driver: a JACK client of the
// test's own plays notes into the program's MIDI input port (RtMidi's JACK
// API) while the engine plays on the server through PortAudio, and SoundOut
// records what the Bassline and the Drums made of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "audio/SoundOut.h"
#include "audio/midiports.h"
#include "audio_test_support.h"
#include "contraptions/CBMain.h"
#include "contraptions/Drums.h"
#include "engine/sgmidi.h"
#include "framework/contraption.h"
#include "support/tone_files.h"
#include "tests/audio/jack_isolated_run.h"
#include "tests/audio/jack_midi_client.h"
#include "tests/audio/jack_test_server.h"
#include "tests/audio/stream_test_devices.h"

using namespace std::chrono_literals;

namespace {
using namespace jacktest;

class JackMidi : public testing::Test {
protected:
    void SetUp() override {
        if (!InIsolatedRun()) return;
        ASSERT_NO_FATAL_FAILURE(StartServer(server_));
    }
    std::unique_ptr<streamtest::JackTestServer> server_;
};

SGMidiMessage Note(int channel, int note, int velocity) {
    return {static_cast<std::uint8_t>(0x90 | (channel - 1)), static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity), 3};
}

// The starts of sounds in one channel: samples above threshold after at least
// quiet samples below it.
std::vector<std::size_t> Onsets(const std::vector<std::int16_t>& samples, int channel, int threshold, std::size_t quiet) {
    std::vector<std::size_t> onsets;
    std::size_t silent = quiet;
    for (std::size_t f = 0; f < samples.size() / 2; ++f) {
        const int v = std::abs(samples[2 * f + static_cast<std::size_t>(channel)]);
        if (v > threshold) {
            if (silent >= quiet) onsets.push_back(f);
            silent = 0;
        } else {
            ++silent;
        }
    }
    return onsets;
}
}  // namespace

// Eight drum notes of alternating velocity and two bass notes, sent at chosen
// server frames, come out of SoundOut with the spacing the server delivered
// them with (RtMidi's JACK input knows a message's cycle, not its frame), at
// the drums' velocity levels and the notes' pitches.
TEST_F(JackMidi, NotesPlayTheBasslineAndTheDrumsWithTheirTimingAndPitch) {
    JACK_TIMING_TEST();
    JACK_TEST_ISOLATED();
    audiotest::TempDir dir;
    std::vector<std::int16_t> click(2000, 8192);
    audiotest::WriteWav(dir.File("click.wav"), 44100, 1, click);

    TAudioEngineModule engine;
    const int device = streamtest::JackDeviceIndex(engine.OutStream().DeviceNames());
    if (device < 0) std::_Exit(kNotReached);
    engine.OutStream().SetDevice(device);
    engine.OutStream().SetBuffers(4, 4096);
    TContraptionFactory& factory = TContraptionFactory::Instance();
    std::vector<std::unique_ptr<TWeavingContraption>> patch;
    for (const char* kind : {"Bassline", "Drums", "SoundOut"}) {
        patch.emplace_back(factory.CreateByKind(&engine, kind, ""));
        engine.AddToGraph(patch.back().get());
    }
    auto& bass = *static_cast<QWBassline*>(patch[0]->Processor());
    bass.MidiMode.SetValue(true);
    bass.MidiChannel.SetValue(1);
    bass.Volume.SetValue(1.0);
    bass.CutoffFreq.SetValue(1.0);
    auto& drums = *static_cast<QWDrums*>(patch[1]->Processor());
    drums.MidiTrigger.SetValue(true);
    drums.MidiChannel.SetValue(10);
    drums.File[0].SetValue(dir.File("click.wav"));
    drums.VoiceVolume[0].SetValue(1.0);
    drums.Volume.SetValue(1.0);
    drums.LoadSamples();
    engine.ConnectPipes(patch[0].get(), 0, patch[2].get(), 0);
    engine.ConnectPipes(patch[1].get(), 0, patch[2].get(), 1);

    TestMidiClient keyboard("tarnwave-test-keys");
    ASSERT_TRUE(keyboard.Ok());
    NXMidiPorts ports(engine.MidiIn());
    const std::vector<std::string> inputs = ports.InputNames();
    const int port = NXFindNamed(inputs, "tarnwave-test-keys:out");
    ASSERT_GE(port, 0) << "the test's port is not listed";
    EXPECT_EQ(inputs[static_cast<std::size_t>(port)], "JACK: tarnwave-test-keys:out");
    std::string error;
    ASSERT_TRUE(ports.OpenInput(inputs[static_cast<std::size_t>(port)], error)) << error;

    QWSoundOut& out = *engine.SoundOut();
    out.OutputFile.SetValue(dir.File("take.wav"));
    out.PropertiesChanged();
    out.Action.SetValue(QWSoundOut::saRecord);
    streamtest::RunBounded("StartDACs on JACK", 10000ms, [&] { engine.StartDACs(); });
    ASSERT_TRUE(engine.DACsRunning());
    std::this_thread::sleep_for(2s);  // the placement of messages locks onto the fills

    constexpr std::uint32_t Spacing = 9001;  // server frames between drum notes: no whole number of periods
    const std::uint32_t first = keyboard.Now() + 4410;
    std::vector<SGMidiMessage> sent;
    for (std::uint32_t k = 0; k < 8; ++k) {
        if (k == 1) keyboard.SendAt(first + 2000, Note(1, 45, 90));               // 110 Hz
        if (k == 4) keyboard.SendAt(first + 3 * Spacing + 6000, Note(1, 45, 0));  // released
        if (k == 5) keyboard.SendAt(first + 4 * Spacing + 3000, Note(1, 57, 90));  // 220 Hz
        keyboard.SendAt(first + k * Spacing, Note(10, 36, k % 2 ? 64 : 127));
    }
    const int lateBefore = keyboard.LateCycles();
    const std::uint32_t end = first + 8 * Spacing + 22050;
    EXPECT_TRUE(streamtest::WaitFor([&] { return static_cast<std::int32_t>(keyboard.Now() - end) > 0; }, 10000ms));
    // With the server late while the notes went, their timing measures the
    // machine, not the program: only what and how loud they played is judged.
    const int late = keyboard.LateCycles() - lateBefore;
    out.Action.SetValue(QWSoundOut::saStop);
    ASSERT_TRUE(streamtest::WaitFor([&] { return out.State() == QWSoundOut::stReady; }, 5000ms));
    streamtest::RunBounded("StopDACs on JACK", 10000ms, [&] { engine.StopDACs(); });
    EXPECT_EQ(engine.MidiIn().Dropped(), 0u);

    const audiotest::WavContents w = audiotest::ReadWav(dir.File("take.wav"));
    ASSERT_TRUE(w.ok);
    // RtMidi's JACK input stamps a message with the time of the server cycle
    // that delivers it, so each note is heard where the time of its cycle puts
    // it: the cycles the test's client sent them in (sending order: drum, bass
    // on, drum x 3, bass off, drum, bass on, drum x 3) ran at these times.
    const std::vector<std::int64_t> cycles = keyboard.SentTimes();
    ASSERT_EQ(cycles.size(), 11u);
    auto heardAfterFirst = [&](std::size_t sent) { return (cycles[sent] - cycles[0]) * 44100e-9; };
    const std::size_t drumSent[] = {0, 2, 3, 4, 6, 8, 9, 10};
    constexpr double Tolerance = 256;  // one server period: the fills' jitter and the loop still learning the rate
    const std::vector<std::size_t> drumsAt = Onsets(w.samples, 1, 500, 1000);
    ASSERT_EQ(drumsAt.size(), 8u);
    for (std::size_t k = 0; k < drumsAt.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "drum note " << k);
        if (late == 0) {
            EXPECT_NEAR(static_cast<double>(drumsAt[k] - drumsAt[0]), heardAfterFirst(drumSent[k]), Tolerance);
            // The server's own timing stays within a period or two of the frames the notes were sent for.
            EXPECT_NEAR(static_cast<double>(drumsAt[k] - drumsAt[0]), k * static_cast<double>(Spacing), 1024.0);
        }
        const double level = w.samples[2 * (drumsAt[k] + 10) + 1];
        EXPECT_NEAR(level, 8192 * 0.75 * (k % 2 ? 64.0 / 127.0 : 1.0), 2.0);
    }
    const std::vector<std::size_t> bassAt = Onsets(w.samples, 0, 30, 2000);
    ASSERT_EQ(bassAt.size(), 2u);
    if (late == 0) {
        EXPECT_NEAR(static_cast<double>(bassAt[0] - drumsAt[0]), heardAfterFirst(1), Tolerance);
        EXPECT_NEAR(static_cast<double>(bassAt[1] - drumsAt[0]), heardAfterFirst(7), Tolerance);
    } else {
        std::printf("[ JACK     ] the server ran %d cycles late: the notes' timing not judged\n", late);
    }
    std::vector<float> left(w.samples.size() / 2);
    for (std::size_t f = 0; f < left.size(); ++f) left[f] = w.samples[2 * f] / 32768.0f;
    EXPECT_NEAR(tonefiles::SpectralPeakFrequency(left, bassAt[0] + 2000, bassAt[0] + 20000, 100, 120, 0.1, 44100), 110.0, 0.5);
    EXPECT_NEAR(tonefiles::SpectralPeakFrequency(left, bassAt[1] + 2000, bassAt[1] + 20000, 210, 230, 0.1, 44100), 220.0, 1.0);
    std::printf("[ JACK     ] sent in cycles at");
    for (std::int64_t t : cycles) std::printf(" %.0f", (t - cycles[0]) * 44100e-9);
    std::printf("\n");
    std::printf("[ JACK     ] drum notes at");
    for (std::size_t at : drumsAt) std::printf(" %zu", at - drumsAt[0]);
    std::printf(" (sent every %u frames)\n", Spacing);
}

// A master of the test's own sends Start and then MIDI clock at 100 bpm, each
// clock at its server frame; the engine, set to 120 bpm, follows: its clock runs
// at 100 bpm as the server's frames measure it, shows 100 bpm, and stops with
// the master's Stop.
TEST_F(JackMidi, TheClockFollowsAMastersClockAndTransport) {
    JACK_TEST_ISOLATED();
    TAudioEngineModule engine;
    const int device = streamtest::JackDeviceIndex(engine.OutStream().DeviceNames());
    if (device < 0) std::_Exit(kNotReached);
    engine.OutStream().SetDevice(device);
    engine.OutStream().SetBuffers(2, 2048);
    std::unique_ptr<TWeavingContraption> soundOut(TContraptionFactory::Instance().CreateByKind(&engine, "SoundOut", ""));
    engine.AddToGraph(soundOut.get());
    SGDynSigContext& clock = engine.Context();
    clock.SetSamplesPerTick(SGSamplesPerTickForTempo(120));
    engine.MidiClockIn().SetFollowing(true);

    TestMidiClient master("tarnwave-test-master");
    ASSERT_TRUE(master.Ok());
    NXMidiPorts ports(engine.MidiIn());
    const std::vector<std::string> inputs = ports.InputNames();
    const int port = NXFindNamed(inputs, "tarnwave-test-master:out");
    ASSERT_GE(port, 0) << "the test's port is not listed";
    std::string error;
    ASSERT_TRUE(ports.OpenInput(inputs[static_cast<std::size_t>(port)], error)) << error;
    streamtest::RunBounded("StartDACs on JACK", 10000ms, [&] { engine.StartDACs(); });
    ASSERT_TRUE(engine.DACsRunning());

    constexpr double Bpm = 100.0;
    const double spt = SGSamplesPerTickForTempo(Bpm);  // 1102.5 server frames
    constexpr int Clocks = 24 * 22;                   // 13.2 seconds
    const std::uint32_t start = master.Now() + 22050;
    master.SendAt(start, {MidiStart, 0, 0, 1});
    for (int k = 0; k < Clocks; ++k)
        master.SendAt(start + 100 + static_cast<std::uint32_t>(std::llround(k * spt)), {MidiClock, 0, 0, 1});
    const auto frameAfter = [&](double seconds) { return start + static_cast<std::uint32_t>(seconds * 44100); };
    const auto reached = [&](std::uint32_t frame) { return static_cast<std::int32_t>(master.Now() - frame) > 0; };
    ASSERT_TRUE(streamtest::WaitFor([&] { return clock.ClockRunning(); }, 10000ms)) << "the master's Start was not followed";

    // The clock's pace: a straight line through (server frame, clock position)
    // pairs read from 2 s to 12 s after the Start, so that neither the reads'
    // jitter nor the fills' matters.
    ASSERT_TRUE(streamtest::WaitFor([&] { return reached(frameAfter(2.0)); }, 10000ms));
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    while (!reached(frameAfter(12.0))) {
        const double x = static_cast<double>(master.Now() - start);
        const double y = clock.ClockPosition();
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(n, 50);
    const double ticksPerFrame = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double bpm = ticksPerFrame * 44100.0 * 60.0 / TicksPerBeat;
    std::printf("[ JACK     ] the clock ran at %.3f bpm following a master at %.0f bpm; %.3f bpm shown\n", bpm, Bpm,
                engine.MidiClockIn().Tempo());
    EXPECT_NEAR(bpm, Bpm, Bpm * 0.005);
    // The tempo shown is measured over the last bar from clocks stamped with
    // the server cycle that delivered them.
    EXPECT_NEAR(engine.MidiClockIn().Tempo(), Bpm, Bpm * 0.01);

    ASSERT_TRUE(streamtest::WaitFor([&] { return reached(start + 100 + static_cast<std::uint32_t>(Clocks * spt)); }, 10000ms));
    master.SendAt(master.Now() + 1000, {MidiStop, 0, 0, 1});
    EXPECT_TRUE(streamtest::WaitFor([&] { return !clock.ClockRunning(); }, 10000ms)) << "the master's Stop was not followed";
    streamtest::RunBounded("StopDACs on JACK", 10000ms, [&] { engine.StopDACs(); });
    EXPECT_EQ(engine.MidiIn().Dropped(), 0u);
}

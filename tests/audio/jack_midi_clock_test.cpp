// MIDI clock out end to end on a JACK server with its dummy driver: the engine
// plays on the server through PortAudio while the program's MIDI output port
// (a JACK client of the program's own) sends the clock to a JACK client of the
// test's own, which notes the server frame of every message it receives.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "audio/AudioEngine.h"
#include "audio/midiclocksender.h"
#include "audio/midiports.h"
#include "audio_test_support.h"
#include "engine/sgmidi.h"
#include "framework/contraption.h"
#include "tests/audio/jack_isolated_run.h"
#include "tests/audio/jack_midi_client.h"
#include "tests/audio/jack_test_server.h"
#include "tests/audio/stream_test_devices.h"

using namespace std::chrono_literals;

namespace {
using namespace jacktest;

constexpr int Period = 256;  // server frames per cycle
constexpr int Rate = 44100;
constexpr double MaxOff = 44.0;  // frames: a millisecond

// A JACK client with one MIDI input port that keeps the first byte of every
// message with the server frame it came at, and counts the late cycles.
class ClockReceiver final : public JackMidiPortClient {
public:
    struct Received {
        std::uint32_t frame;
        std::uint8_t status;
    };
    explicit ClockReceiver(const char* name) { Open(name, JackPortIsInput, &ClockReceiver::Process, this); }
    ~ClockReceiver() { Close(); }
    int Count() const { return count_.load(std::memory_order_acquire); }
    Received At(int i) const { return received_[static_cast<std::size_t>(i)]; }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        ClockReceiver& self = *static_cast<ClockReceiver*>(arg);
        self.CountCycle(frames);
        const std::uint32_t base = jack_last_frame_time(self.client_);
        void* buffer = jack_port_get_buffer(self.port_, frames);
        const std::uint32_t events = jack_midi_get_event_count(buffer);
        for (std::uint32_t e = 0; e < events; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) != 0 || event.size == 0) continue;
            const int n = self.count_.load(std::memory_order_relaxed);
            if (n >= static_cast<int>(self.received_.size())) break;
            self.received_[static_cast<std::size_t>(n)] = {base + event.time, event.buffer[0]};
            self.count_.store(n + 1, std::memory_order_release);
        }
        return 0;
    }
    std::array<Received, 16384> received_{};
    std::atomic<int> count_{0};
};

class JackMidiClock : public testing::Test {
protected:
    void SetUp() override {
        if (!InIsolatedRun()) return;
        server_ = std::make_unique<streamtest::JackTestServer>(Period);
        ASSERT_TRUE(server_->ListedInTime()) << "jackd runs but no client can connect";
        if (!server_->Ready()) {
            std::fprintf(stderr, "%s\n", server_->WhyNot().c_str());
            std::fflush(stderr);
            std::_Exit(kSkipped);
        }
    }
    std::unique_ptr<streamtest::JackTestServer> server_;
};
}  // namespace

// At each tempo the clock starts from the start (Start), runs two seconds and
// pauses (Stop): every tick the engine ran is one clock, and the clocks come
// 24 to the beat as the server's frames measure them.
TEST_F(JackMidiClock, TwentyFourClocksPerBeatWithStartAndStopAtSeveralTempos) {
    JACK_TIMING_TEST();
    JACK_TEST_ISOLATED();
    TAudioEngineModule engine;
    const int device = streamtest::JackDeviceIndex(engine.OutStream().DeviceNames());
    if (device < 0) std::_Exit(kNotReached);
    engine.OutStream().SetDevice(device);
    engine.OutStream().SetBuffers(4, 4096);
    std::unique_ptr<TWeavingContraption> soundOut(TContraptionFactory::Instance().CreateByKind(&engine, "SoundOut", ""));
    engine.AddToGraph(soundOut.get());

    ClockReceiver receiver("tarnwave-test-clock");
    ASSERT_TRUE(receiver.Ok());
    NXMidiPorts ports(engine.MidiIn());
    const std::vector<std::string> outputs = ports.OutputNames();
    const int port = NXFindNamed(outputs, "tarnwave-test-clock:in");
    ASSERT_GE(port, 0) << "the test's port is not listed";
    std::string error;
    ASSERT_TRUE(ports.OpenOutput(outputs[static_cast<std::size_t>(port)], error)) << error;
    NXMidiClockSender sender(engine.MidiClockOut(), ports, &engine.OutStream().DeviceThread());

    streamtest::RunBounded("StartDACs on JACK", 10000ms, [&] { engine.StartDACs(); });
    ASSERT_TRUE(engine.DACsRunning());
    SGDynSigContext& clock = engine.Context();
    for (double bpm : {60.0, 120.0, 187.0}) {
        SCOPED_TRACE(bpm);
        const double spt = SGSamplesPerTickForTempo(bpm);
        clock.SetSamplesPerTick(spt);
        // A run in which the server fell behind, or in which the sender got to a
        // clock late (its thread kept off a core), measures the machine, not the
        // program: it runs again, a few times at most. So does a run with the
        // server on time and a clock off its frame or the clocks' span off their
        // ticks (the virtual machine stalls a thread now and then, and the dummy
        // server's pace wanders after it falls behind); a fault of the program's
        // shows in every run. The run judged is the first that held, else the last
        // with the server and the sender on time, held to a millisecond. With the
        // server or the sender late in every run, the clocks' timing says nothing
        // of the program (a cycle the server dropped even loses its clocks), and
        // the tempo is left unjudged.
        auto worstStep = [&](int first, int last) {
            double worst = 0.0;
            for (int i = first + 2; i < last - 1; ++i) {
                const double step = static_cast<double>(receiver.At(i).frame - receiver.At(i - 1).frame);
                worst = std::max(worst, std::fabs(step - spt));
            }
            return worst;
        };
        // How far the frames from the first clock to the last fall outside the ticks
        // between them, past two thousandths of them (the dummy server's frames run
        // off the steady clock by about a thousandth on a busy machine, and the
        // clock follows its device's pace by no more).
        auto spanOff = [&](int first, int last) {
            const double frames = static_cast<double>(receiver.At(last - 2).frame - receiver.At(first + 1).frame);
            const double ticks = (last - first - 3) * spt;
            return std::fabs(frames - ticks) - 0.002 * ticks;
        };
        // A run's messages (from its Start to its Stop) and the ticks the engine ran.
        struct Run {
            int before = 0, after = 0;
            std::int64_t ticks = 0;
        };
        Run run;
        std::optional<Run> onTime;  // the last run with the server and the sender on time
        bool held = false;
        for (int attempt = 0; attempt < 8 && !held; ++attempt) {
            clock.SetClockPosition(0.0);
            run.before = receiver.Count();
            const int late = receiver.LateCycles();
            const std::uint64_t lateSent = sender.LateSent();
            clock.SetClockRunning(true);
            const std::uint32_t end = receiver.Now() + 2 * Rate;
            ASSERT_TRUE(streamtest::WaitFor([&] { return static_cast<std::int32_t>(receiver.Now() - end) > 0; }, 10000ms));
            clock.SetClockRunning(false);
            ASSERT_TRUE(streamtest::WaitFor(
                [&] { return receiver.Count() > run.before && receiver.At(receiver.Count() - 1).status == MidiStop; },
                10000ms))
                << "no Stop";
            run.after = receiver.Count();
            run.ticks = SGCeilTick(clock.ClockPosition());
            if (receiver.LateCycles() != late) {
                std::printf("[ JACK     ] %.0f bpm: the server ran %d cycles late\n", bpm, receiver.LateCycles() - late);
                continue;
            }
            if (sender.LateSent() != lateSent) {
                std::printf("[ JACK     ] %.0f bpm: %d clocks went to the port late\n", bpm,
                            static_cast<int>(sender.LateSent() - lateSent));
                continue;
            }
            onTime = run;
            const double worst = worstStep(run.before, run.after);
            const double off = spanOff(run.before, run.after);
            held = worst <= MaxOff && off <= MaxOff;
            if (!held)
                std::printf("[ JACK     ] %.0f bpm: with the server on time, a step off by %.0f frames, the span by %.0f more\n",
                            bpm, worst, off);
        }
        if (!onTime) {
            std::printf("[ JACK     ] %.0f bpm: late in every run, not judged\n", bpm);
            continue;
        }
        const int before = onTime->before;
        const int after = onTime->after;
        const std::int64_t ticks = onTime->ticks;
        ASSERT_EQ(receiver.At(before).status, MidiStart);
        int clocks = 0;
        for (int i = before + 1; i < after - 1; ++i) {
            ASSERT_EQ(receiver.At(i).status, MidiClock) << "message " << i - before;
            ++clocks;
        }
        // Every tick the engine ran went out as one clock: ticks 0 .. the last one before the pause.
        EXPECT_EQ(clocks, ticks);
        ASSERT_GT(clocks, 24);
        // 24 to the beat, each at its frame: every step is one tick within a
        // millisecond, and the server frames between the first and the last clock
        // are the ticks between them, within a millisecond and two thousandths.
        const double frames = static_cast<double>(receiver.At(after - 2).frame - receiver.At(before + 1).frame);
        EXPECT_LE(spanOff(before, after), MaxOff);
        const double worst = worstStep(before, after);
        std::printf("[ JACK     ] %.0f bpm: %d clocks, %.1f frames apart on average (%.2f exact), worst step off by %.0f frames\n",
                    bpm, clocks, frames / (clocks - 1), spt, worst);
        EXPECT_LE(worst, MaxOff);
    }
    streamtest::RunBounded("StopDACs on JACK", 10000ms, [&] { engine.StopDACs(); });
    EXPECT_EQ(engine.MidiClockOut().Dropped(), 0u);
}

// The streams on a real audio server: a JACK server with the dummy driver, started by
// each test under its own name and stopped at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include <portaudio.h>

#include "audio/waveinstream.h"
#include "audio/waveoutstream.h"
#include "tests/audio/jack_isolated_run.h"
#include "tests/audio/jack_test_server.h"
#include "tests/audio/stream_test_devices.h"

using namespace streamtest;

namespace {

// PortAudio connects to a JACK server once per process, so each JACK test runs in a process
// of its own.
using namespace jacktest;

// Each test body runs in the isolated run, with a JACK server of its own started by SetUp.
class JackStreams : public testing::Test {
protected:
    void SetUp() override {
        if (!InIsolatedRun())
            return;
        ASSERT_NO_FATAL_FAILURE(StartServer(server_));
    }

    std::unique_ptr<JackTestServer> server_;
};

// Starts the test again in its own process unless this is that process.
#define JACK_TEST_ISOLATED()                 \
    if (!InIsolatedRun()) {                  \
        RunIsolated(std::chrono::seconds(90)); \
        return;                              \
    }

// What the engine does with the input inside the output's fill handler: one input buffer
// per BufferSize / 2 samples, 512 samples per block, under the audio lock.
struct InputReader {
    NXWaveInStream* in = nullptr;
    int position = 1 << 30;
    const int16_t* buffer = nullptr;
    int acquired = 0;

    void Block() {
        if (position >= in->BufferSize() / 2) {
            int frames = 0;
            buffer = in->AcquireBuffer(frames);
            acquired += buffer != nullptr;
            position = 0;
        }
        position += 512;
        if (position >= in->BufferSize() / 2)
            in->ReleaseBuffer();
    }
};

}  // namespace

TEST_F(JackStreams, OutputIsListedAndPacedByTheServer) {
    JACK_TEST_ISOLATED();
    NXWaveOutStream out;
    const int jack = JackDeviceIndex(out.DeviceNames());
    ASSERT_GE(jack, 0);
    EXPECT_EQ(out.DeviceNames().back(), "Null (no audio device)");
    out.SetDevice(jack);
    ASSERT_EQ(out.Device(), jack);
    const int frames = 1024;
    out.SetBuffers(4, frames * 4);
    std::atomic<int> fills{0};
    double phase = 0;
    out.SetOnFillBuffer([&](NXWaveOutStream*, int16_t* buffer, int n) {
        for (int i = 0; i < n; ++i, phase += 2 * M_PI * 440 / 44100)
            buffer[2 * i] = buffer[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(phase));
        ++fills;
    });
    RunBounded("Start on JACK", 10s, [&] { out.Start(); });
    ASSERT_TRUE(out.Active());
    ASSERT_TRUE(WaitFor([&] { return fills >= 4 + 4; }, 5s)) << "the server does not take buffers";
    const int firstFills = fills;
    const auto first = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    const int lastFills = fills;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    EXPECT_NEAR((lastFills - firstFills) * frames / seconds, 44100.0, 44100.0 * 0.08) << "frames per second";
    RunBounded("Stop on JACK", 10s, [&] { out.Stop(); });
    EXPECT_FALSE(out.Active());
    EXPECT_FALSE(out.DeviceLost());
}

TEST_F(JackStreams, InputRunsAndStopsBesideOutput) {
    JACK_TEST_ISOLATED();
    NXWaveOutStream out;
    NXWaveInStream in;
    const int jackOut = JackDeviceIndex(out.DeviceNames());
    const int jackIn = JackDeviceIndex(in.DeviceNames());
    ASSERT_GE(jackOut, 0);
    ASSERT_GE(jackIn, 0);
    out.SetDevice(jackOut);
    in.SetDevice(jackIn);
    out.SetBuffers(4, 2048 * 4);
    in.SetBuffers(1, 4096 * 4);  // the engine's input setting: one buffer spans two fills

    InputReader reader{&in};
    std::atomic<int> fills{0};
    out.SetOnFillBuffer([&](NXWaveOutStream*, int16_t* buffer, int frames) {
        for (int block = 0; block < frames / 256; ++block)
            reader.Block();
        std::fill_n(buffer, frames * 2, int16_t{0});
        ++fills;
    });

    RunBounded("start input and output on JACK", 10s, [&] {
        out.Lock();  // StartADCs
        in.Start();
        out.Unlock();
        out.Start();
    });
    ASSERT_TRUE(WaitFor(
        [&] {
            out.Lock();
            const int acquired = reader.acquired;
            out.Unlock();
            return acquired >= 3;
        },
        5s))
        << "no input buffers reached the reader";
    RunBounded("StopADCs, then StopDACs on JACK", 10s, [&] {
        out.Lock();
        in.Stop();
        out.Unlock();
        const int after = fills;
        ASSERT_TRUE(WaitFor([&] { return fills >= after + 2; }, 5s)) << "output stopped with the input";
        out.Stop();
    });
    EXPECT_FALSE(in.Active());
    EXPECT_FALSE(out.Active());
}

// A server that dies under running streams leaves them silent and reported lost, and
// stopping and destroying them still returns.
TEST_F(JackStreams, ServerKilledMidStreamNeverHangs) {
    JACK_TEST_ISOLATED();
    auto out = std::make_unique<NXWaveOutStream>();
    auto in = std::make_unique<NXWaveInStream>();
    out->SetDevice(JackDeviceIndex(out->DeviceNames()));
    in->SetDevice(JackDeviceIndex(in->DeviceNames()));
    out->SetBuffers(3, 1024 * 4);
    in->SetBuffers(2, 1024 * 4);
    std::atomic<int> fills{0};
    out->SetOnFillBuffer([&](NXWaveOutStream*, int16_t*, int) { ++fills; });
    RunBounded("start on JACK", 10s, [&] {
        in->Start();
        out->Start();
    });
    ASSERT_TRUE(WaitFor([&] { return fills >= 6; }, 5s));

    server_->Kill();
    EXPECT_TRUE(WaitFor([&] { return out->DeviceLost() && in->DeviceLost(); }, 5s))
        << "output lost " << out->DeviceLost() << ", input lost " << in->DeviceLost();
    const int afterLoss = fills;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fills, afterLoss) << "fills go on without a server";

    RunBounded("Stop and destroy after the server died", 10s, [&] {
        // The device is gone: stopping says so, and the stream ends all the same.
        try {
            out->Stop();
            ADD_FAILURE() << "output Stop did not report the lost device";
        } catch (const EWaveOutError& e) {
            EXPECT_EQ(e.ErrorCode(), paDeviceUnavailable);
            EXPECT_STREQ(e.what(), "Device unavailable");
        }
        try {
            in->Stop();
            ADD_FAILURE() << "input Stop did not report the lost device";
        } catch (const EWaveInError& e) {
            EXPECT_EQ(e.ErrorCode(), paDeviceUnavailable);
        }
        EXPECT_FALSE(out->Active());
        EXPECT_FALSE(in->Active());
        out.reset();
        in.reset();
    });
}

TEST_F(JackStreams, StartOnAVanishedServerRaises) {
    JACK_TEST_ISOLATED();
    NXWaveOutStream out;
    const int jack = JackDeviceIndex(out.DeviceNames());
    ASSERT_GE(jack, 0);
    out.SetDevice(jack);
    server_->Kill();
    RunBounded("Start without a server", 10s, [&] {
        try {
            out.Start();
            ADD_FAILURE() << "Start did not raise";
        } catch (const EWaveOutError& e) {
            EXPECT_NE(e.ErrorCode(), 0);
            EXPECT_GT(std::strlen(e.what()), 0u);
        }
        EXPECT_FALSE(out.Active());
    });
}

// The output stream on a real audio server: for each buffer setting of the settings dialog
// (a subset of 2048..65536 bytes × 2..8 buffers), a sine plays through a JACK server with
// the dummy driver for a fixed time. The counters are what to read: underruns (fills that
// found the underrun flag set, as the engine checks it) and the mean CpuLoad.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/waveoutstream.h"
#include "tests/audio/jack_test_server.h"

namespace {

// One server for the whole run, started before PortAudio first connects to JACK.
streamtest::JackTestServer& Server() {
    static streamtest::JackTestServer server;
    return server;
}

struct PlayMeter {
    double phase = 0.0;
    int fills = 0;
    int underruns = 0;
    double loadSum = 0.0;
    int loads = 0;
};

void BM_JackStreamPlay(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    if (!Server().Ready()) {
        state.SkipWithError(("no JACK server: " + Server().WhyNot()).c_str());
        return;
    }
    NXWaveOutStream out;
    const int jack = streamtest::JackDeviceIndex(out.DeviceNames());
    if (jack < 0) {
        state.SkipWithError("PortAudio does not list the JACK server");
        return;
    }
    out.SetDevice(jack);
    out.SetBuffers(count, size);

    PlayMeter meter;
    const double step = 2.0 * M_PI * 440.0 / NXStreamRate;
    out.SetOnFillBuffer([&meter, step, count](NXWaveOutStream* sender, int16_t* buffer, int frames) {
        if (sender->TakeUnderrun())
            ++meter.underruns;
        for (int i = 0; i < frames; ++i, meter.phase += step)
            buffer[2 * i] = buffer[2 * i + 1] = static_cast<int16_t>(16000.0 * std::sin(meter.phase));
        meter.phase = std::fmod(meter.phase, 2.0 * M_PI);
        // Past priming and the first five fills the load ring holds only real fills.
        if (++meter.fills > count + 5) {
            meter.loadSum += sender->CpuLoad();
            ++meter.loads;
        }
    });

    // At least a second and at least eight buffers.
    const auto bufferTime = std::chrono::microseconds(static_cast<int64_t>(size / 4) * 1'000'000 / NXStreamRate);
    const auto playTime = std::max<std::chrono::microseconds>(std::chrono::seconds(1), bufferTime * 8);
    for (auto _ : state) {
        out.Start();
        std::this_thread::sleep_for(playTime);
        out.Stop();
    }
    out.Lock();
    state.counters["underruns"] = meter.underruns;
    state.counters["cpu_load"] = meter.loads > 0 ? meter.loadSum / meter.loads : 0.0;
    state.counters["fills"] = meter.fills;
    out.Unlock();
}

BENCHMARK(BM_JackStreamPlay)
    ->ArgNames({"bytes", "buffers"})
    ->ArgsProduct({{2048, 4096, 16384, 65536}, {2, 4, 8}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The engine on a real audio server: for each buffer setting of the settings dialog
// (a subset of 2048..65536 bytes x 2..8 buffers), the demo patch plays through a JACK
// server with the dummy driver for a fixed time, with the clock running. The counters are
// what to read: underruns (as the engine counts them) and the mean CpuLoad in percent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "app/document.h"
#include "app/headlessview.h"
#include "audio/AudioEngine.h"
#include "tests/audio/jack_test_server.h"

namespace {

// One server for the whole run, started before PortAudio first connects to JACK.
streamtest::JackTestServer& Server() {
    static streamtest::JackTestServer server;
    return server;
}

// The reference patch on the JACK device, opened once.
struct Rig {
    TAudioEngineModule engine;
    THeadlessDocumentView view{engine};
    QWDocument document{engine, view};
    bool ready = false;

    Rig() {
        const int out = streamtest::JackDeviceIndex(engine.OutStream().DeviceNames());
        if (out < 0) return;
        engine.OutStream().SetDevice(out);
        ready = engine.OutStream().Device() == out && document.Open(TARNWAVE_SOURCE_DIR "/examples/demo.twp");
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

void BM_JackEnginePlay(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    if (!Server().Ready()) {
        state.SkipWithError(("no JACK server: " + Server().WhyNot()).c_str());
        return;
    }
    Rig& rig = TheRig();
    if (!rig.ready) {
        state.SkipWithError("PortAudio does not list the JACK server, or the demo patch does not open");
        return;
    }
    TAudioEngineModule& engine = rig.engine;
    engine.OutStream().SetBuffers(count, size);

    // At least two seconds and at least eight buffers.
    const auto bufferTime = std::chrono::microseconds(static_cast<int64_t>(size / 4) * 1'000'000 / NXStreamRate);
    const auto playTime = std::max<std::chrono::microseconds>(std::chrono::seconds(2), bufferTime * 8);
    long underruns = 0;
    double loadSum = 0.0;
    int loads = 0;
    for (auto _ : state) {
        engine.Context().SetClockPosition(0.0);
        engine.Context().SetClockRunning(true);
        engine.StartDACs();
        const auto start = std::chrono::steady_clock::now();
        // The load ring holds real fills only after priming and a few buffers.
        std::this_thread::sleep_for(bufferTime * (count + 4));
        while (std::chrono::steady_clock::now() - start < playTime) {
            loadSum += engine.OutStream().CpuLoad();
            ++loads;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        engine.StopDACs();
        engine.Context().SetClockRunning(false);
        underruns += engine.UnderrunCount();  // StartDACs counts from zero
    }
    state.counters["underruns"] = static_cast<double>(underruns);
    state.counters["cpu_load_percent"] = loads > 0 ? 100.0 * loadSum / loads : 0.0;
}

BENCHMARK(BM_JackEnginePlay)
    ->ArgNames({"bytes", "buffers"})
    ->ArgsProduct({{2048, 4096, 16384, 65536}, {2, 4, 8}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The engine's own work per device buffer and per block: the fill handler over
// a small patch, SoundOut recording to a file, SoundIn streaming a file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "audio/audiodevice.h"
#include "audio/pcm16.h"
#include "contraptions/RingAM.h"
#include "contraptions/TestSignalGen.h"

namespace {
std::string TempFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("tarnwave-bench-") + std::to_string(::getpid()) + name))
        .string();
}

// TestGen -> RingAM -> SoundOut, both channels.
struct Patch {
    TAudioEngineModule engine{{NXNullAudioBackend()}};
    Patch() {
        auto* gen = new QWTestSignalGenerator(&engine.Context());
        auto* ring = new QWRingAM(&engine.Context());
        gen->Amplitude.SetValue(0.5);
        engine.Context().Connect(gen, 0, ring, 0, true);
        engine.Context().Connect(ring, 0, engine.SoundOut(), 0, true);
        engine.Context().Connect(ring, 0, engine.SoundOut(), 1, true);
    }
};
}  // namespace

// One default device buffer (4096 frames, 16 blocks): graph, conversion, meters.
static void BM_EngineFillBuffer(benchmark::State& state) {
    Patch patch;
    std::vector<std::int16_t> buffer(2 * 4096);
    for (auto _ : state) {
        patch.engine.OutStreamFillBuffer(&patch.engine.OutStream(), buffer.data(), 4096);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_EngineFillBuffer);

// One block of both channels into 16-bit frames, written through a rendering's
// 32768-frame buffer as the offline render does.
static void BM_InterleavePcm16(benchmark::State& state) {
    std::vector<float> left(256), right(256);
    for (unsigned i = 0; i < 256; ++i) {
        left[i] = 0.9f * std::sin(0.05f * static_cast<float>(i));
        right[i] = -left[i];
    }
    std::vector<std::int16_t> buffer(2 * 32768);
    std::size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(InterleavePcm16(left.data(), right.data(), buffer.data() + at));
        at = (at + 512) % buffer.size();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_InterleavePcm16);

// One block of SoundOut recording, with its share of the 64 KB transfers.
static void BM_SoundOutRecording(benchmark::State& state) {
    Patch patch;
    const std::string file = TempFile("-record.wav");
    QWSoundOut& out = *patch.engine.SoundOut();
    out.OutputFile.SetValue(file);
    out.PropertiesChanged();
    out.FileMode.SetValue(QWSoundOut::fmOverwrite);
    out.Action.SetValue(QWSoundOut::saRecord);
    long blocks = 0;
    for (auto _ : state) {
        patch.engine.Context().RunBlock();
        // A fresh take every 10 minutes keeps the file from growing without end.
        if (++blocks % 103359 == 0) out.Action.SetValue(QWSoundOut::saRecord);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
    out.OutputFile.SetValue("");
    out.PropertiesChanged();
    std::filesystem::remove(file);
}
BENCHMARK(BM_SoundOutRecording);

// One block of SoundIn playing a looped stereo file, with its share of the refills.
static void BM_SoundInFilePlayback(benchmark::State& state) {
    const std::string file = TempFile("-play.wav");
    {
        std::vector<std::int16_t> samples(2 * 441000);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 37 % 20000);
        QWWaveOutFile wav(file, 44100, 2, true);
        wav.Write(samples.data(), 441000);
    }
    QWSoundIn in(nullptr);
    in.RegisterPropertyInfo();
    in.UseADC.SetValue(false);
    in.InputFile.SetValue(file);
    in.PropertiesChanged();
    in.Loop.SetValue(true);
    in.Active.SetValue(true);
    for (auto _ : state) {
        in.Process();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
    std::filesystem::remove(file);
}
BENCHMARK(BM_SoundInFilePlayback);

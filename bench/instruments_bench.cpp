// Per-block cost of the tempo-following kinds: bassline, drums, loop player
// and granulator, each with the clock running and its inputs wired as in
// normal use. Each case times one 256-sample Process; the clock moves on by a
// block between them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "contraptions/CBMain.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"

namespace {
// Publishes a block of noise, as an upstream contraption would.
class NoiseSource : public SGSignalProcessor {
public:
    explicit NoiseSource(SGDynSigContext* context) : SGSignalProcessor(context, 0, 1) {
        SGDither noise(777);
        noise.SetRange(-0.5, 0.5);
        noise.Fill(out_);
        SetOutletSignal(0, out_);
    }
    void Process() override {}

private:
    SGSignal out_;
};

// A 16-bit PCM WAV file in the temporary directory, removed with this object.
class TempWave {
public:
    TempWave(const std::string& name, unsigned channels, int frames, double hz) {
        path_ = (std::filesystem::temp_directory_path() / ("tw_bench_" + std::to_string(::getpid()) + "_" + name)).string();
        std::string b;
        auto put16 = [&](unsigned v) { b += static_cast<char>(v & 0xff), b += static_cast<char>((v >> 8) & 0xff); };
        auto put32 = [&](std::uint32_t v) { put16(v & 0xffff), put16(v >> 16); };
        const std::uint32_t data = static_cast<std::uint32_t>(frames) * channels * 2;
        b += "RIFF";
        put32(36 + data);
        b += "WAVEfmt ";
        put32(16);
        put16(1);
        put16(channels);
        put32(44100);
        put32(44100 * channels * 2);
        put16(channels * 2);
        put16(16);
        b += "data";
        put32(data);
        for (int i = 0; i < frames; ++i)
            for (unsigned c = 0; c < channels; ++c)
                put16(static_cast<unsigned>(static_cast<int>(12000.0 * std::sin(i * hz * 2.0 * 3.14159265 / 44100.0) * std::exp(-i / 8000.0))) & 0xffff);
        std::ofstream(path_, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    }
    ~TempWave() { std::filesystem::remove(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Times Process with the clock moving a block on between calls.
template <class P>
void TimeBlocks(benchmark::State& state, SGDynSigContext& context, P& processor) {
    context.SetClockRunning(true);
    const double ticksPerBlock = BlockLength / context.SamplesPerTick();
    double position = 0.0;
    for (int b = 0; b < 50; ++b) {  // past the first block's set-up work
        context.SetClockPosition(position);
        processor.Process();
        position += ticksPerBlock;
    }
    for (auto _ : state) {
        context.SetClockPosition(position);
        processor.Process();
        position += ticksPerBlock;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
}
}  // namespace

static void BM_Bassline(benchmark::State& state) {
    SGDynSigContext context;
    QWBassline bassline(&context);
    bassline.Volume.SetValue(0.8);
    bassline.Resonance.SetValue(0.6);
    bassline.Overdrive.SetValue(0.5);
    bassline.LFODepth.SetValue(0.3);
    bassline.Ties.SetValue(0x2222);  // some glides
    TimeBlocks(state, context, bassline);
}
BENCHMARK(BM_Bassline);

static void BM_Drums(benchmark::State& state) {
    const TempWave kick("kick.wav", 1, 44100, 60.0), hat("hat.wav", 2, 20000, 5000.0);
    SGDynSigContext context;
    QWDrums drums(&context);
    drums.Volume.SetValue(0.8);
    for (int n = 0; n < QWDrums::VoiceCount; ++n) {
        drums.File[static_cast<std::size_t>(n)].SetValue(n % 2 ? hat.Path() : kick.Path());
        drums.VoiceVolume[static_cast<std::size_t>(n)].SetValue(0.7);
        drums.Gates[static_cast<std::size_t>(n)].SetValue(static_cast<std::int32_t>(0x55555555u << (n % 2)));
    }
    drums.LoadSamples();
    TimeBlocks(state, context, drums);
}
BENCHMARK(BM_Drums);

static void BM_LoopPlayer(benchmark::State& state) {
    const TempWave loop("loop.wav", 2, 4 * 44100, 220.0);
    SGDynSigContext context;
    QWLoopPlayer player(&context);
    player.LoopFile.SetValue(loop.Path());
    player.BarCount.SetValue(2);
    player.LoadLoop();
    TimeBlocks(state, context, player);
}
BENCHMARK(BM_LoopPlayer);

// Arg 0: the defaults (about two grains at once); arg 1: twenty grains at
// once, transposed, with feedback.
static void BM_DLGranulator(benchmark::State& state) {
    SGDynSigContext context;
    NoiseSource input(&context);
    QWDLGranulator granulator(&context);
    context.Connect(&input, 0, &granulator, 0, true);
    granulator.SeedGenerators(99);
    if (state.range(0) == 1) {
        granulator.InteronsetTime.SetValue(5.0f, 10.0f);
        granulator.GrainDuration.SetValue(200.0f, 300.0f);
        granulator.PitchScaler.SetValue(0.5f, 2.0f);
        granulator.DelayTime.SetValue(100.0f, 2000.0f);
        granulator.Feedback.SetValue(0.5);
        granulator.WetDryMix.SetValue(0.7);
    }
    TimeBlocks(state, context, granulator);
}
BENCHMARK(BM_DLGranulator)->Arg(0)->Arg(1);

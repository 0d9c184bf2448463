// Per-block cost of the tempo-following kinds: bassline, drums, loop player
// and granulator, each with the clock running and its inputs wired as in
// normal use. Each case times one 256-sample Process; the clock moves on by a
// block between them.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_support.h"
#include "contraptions/CBMain.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"

namespace {
using bench::NoiseSource;
using bench::TempWave;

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

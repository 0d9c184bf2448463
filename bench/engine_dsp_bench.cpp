// Per-block cost of the shared DSP blocks: delay line, comb and allpass forms,
// table oscillator and value ramps. Each case times one 256-sample block.
#include <benchmark/benchmark.h>

#include "engine/sgdelay.h"
#include "engine/sgtables.h"

namespace {
// A fixed seed of 12345 gives every case the same input block, spread from -1 to 1.
void FillNoise(SGSignal& s) {
    SGDither dither(12345);
    dither.SetRange(-1.0, 1.0);
    dither.Fill(s);
}

// iterations times BlockLength, so 1000 passes of a 256-sample block report 256000 items.
void Items(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
}
}  // namespace

static void BM_DelayLineRead(benchmark::State& state) {
    SGDelayLine line(2.1);
    SGSignal in, out;
    FillNoise(in);
    // Four hundred blocks are written before timing, so the timed reads come from a line that has
    // already taken writes.
    for (int b = 0; b < 400; ++b) line.Write(in);
    for (auto _ : state) {
        // A fractional delay rather than a whole one, so each read interpolates between samples.
        line.Read(out, 0.3333);  // fractional, as the stereo delay reads
        benchmark::DoNotOptimize(out.Data());
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_DelayLineRead);

static void BM_DelayLineWrite(benchmark::State& state) {
    SGDelayLine line(2.1);
    SGSignal in;
    FillNoise(in);
    for (auto _ : state) {
        line.Write(in);
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_DelayLineWrite);

// Arg: delay in samples (below one block the loop feeds back within the block).
static void BM_CombProcess(benchmark::State& state) {
    SGComb comb(0.1);
    // The added 0.37 keeps the delay off a whole sample: argument 100 gives 100.37 samples,
    // shorter than a 256-sample block, and 1310 gives 1310.37, longer than one.
    comb.SetDelayTarget(static_cast<double>(state.range(0)) + 0.37);
    comb.SetGainTarget(0.7);
    SGSignal in, out;
    FillNoise(in);
    for (auto _ : state) {
        comb.Process(in, out);
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_CombProcess)->Arg(100)->Arg(1310);

// A new delay target every block, as the flanger sets it: the per-sample glide.
static void BM_CombProcessGliding(benchmark::State& state) {
    SGComb comb(0.1);
    comb.SetDelayTarget(300.0);
    comb.SetGainTarget(0.7);
    SGSignal in, out;
    FillNoise(in);
    // up flips after every set, so targets alternate 290.25, 310.5, 290.25 and the comb never
    // reaches a steady delay.
    bool up = false;
    for (auto _ : state) {
        comb.SetDelayTarget(up ? 310.5 : 290.25);
        up = !up;
        comb.Process(in, out);
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_CombProcessGliding);

static void BM_CombProcessAdd(benchmark::State& state) {
    SGComb comb(0.06);
    comb.SetDelayTarget(static_cast<double>(state.range(0)) + 0.37);
    comb.SetGainTarget(0.7);
    SGSignal in, out;
    FillNoise(in);
    for (auto _ : state) {
        // out is zeroed every pass, so each timed ProcessAdd starts from the same silent block
        // instead of the previous pass's output.
        out = 0.0f;
        comb.ProcessAdd(in, out, 0.5f);
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_CombProcessAdd)->Arg(100)->Arg(1310);

static void BM_CombProcessBlock(benchmark::State& state) {
    SGComb comb(0.1297);
    comb.SetDelayTarget(static_cast<double>(state.range(0)) + 0.37);
    comb.SetGainTarget(0.7);
    SGSignal in, out;
    FillNoise(in);
    for (auto _ : state) {
        comb.ProcessBlock(in, out);
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_CombProcessBlock)->Arg(100)->Arg(1310);

// Arg: delay in samples; 75 and 220 are the reverb's allpasses.
static void BM_AllpassProcessBlock(benchmark::State& state) {
    SGAllpass allpass(0.105);
    // The added 0.5 puts the delay half a sample past the argument: 75 gives 75.5, 220 gives
    // 220.5.
    allpass.SetDelayTarget(static_cast<double>(state.range(0)) + 0.5);
    allpass.SetGainTarget(0.7);
    SGSignal in, out;
    FillNoise(in);
    for (auto _ : state) {
        allpass.ProcessBlock(in, out);
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_AllpassProcessBlock)->Arg(75)->Arg(220);

static void BM_OscillatorTick(benchmark::State& state) {
    SGFunctionTable table(1024);
    table.AddSine(1, 1, 0, 0);
    SGOscillator osc(table);
    osc.SetFrequency(441.0);
    SGSignal out;
    for (auto _ : state) {
        // One Tick call per sample, to set beside the single Fill call for the same block in
        // BM_OscillatorFill.
        for (unsigned i = 0; i < BlockLength; ++i) out[i] = osc.Tick();
        // DoNotOptimize on the buffer keeps the per-sample stores from being removed, as nothing
        // reads out afterwards.
        benchmark::DoNotOptimize(out.Data());
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_OscillatorTick);

static void BM_OscillatorFill(benchmark::State& state) {
    SGFunctionTable table(1024);
    table.AddSine(1, 1, 0, 0);
    SGOscillator osc(table);
    osc.SetFrequency(441.0);
    SGSignal out;
    for (auto _ : state) {
        osc.Fill(out);
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_OscillatorFill);

// Arg 1: a new target every block (gliding); 0: holding a value.
static void BM_VInterpScale(benchmark::State& state) {
    SGVInterp ramp;
    ramp.SetTarget(0.5);
    SGSignal in, out;
    FillNoise(in);
    const bool glide = state.range(0) != 0;
    bool up = false;
    for (auto _ : state) {
        // Without glide the target stays at the 0.5 set before the loop; up still flips each pass,
        // so both modes do the same bookkeeping.
        if (glide) ramp.SetTarget(up ? 0.8 : 0.2);
        up = !up;
        ramp.Scale(in, out);
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_VInterpScale)->Arg(0)->Arg(1);

static void BM_VInterpAddScaled(benchmark::State& state) {
    SGVInterp ramp;
    ramp.SetTarget(0.5);
    SGSignal in, out;
    FillNoise(in);
    const bool glide = state.range(0) != 0;
    bool up = false;
    for (auto _ : state) {
        // As in BM_VInterpScale: argument 1 sets a new target every block, 0 keeps 0.5.
        if (glide) ramp.SetTarget(up ? 0.8 : 0.2);
        up = !up;
        ramp.AddScaled(in, out);
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_VInterpAddScaled)->Arg(0)->Arg(1);

// Per-block cost of the delay, comb, reverb and spatializer kinds, each with
// noise on its inlet as in normal use. Each case times one 256-sample block.
#include <benchmark/benchmark.h>

#include <vector>

#include "contraptions/CmixReverb.h"
#include "contraptions/Combs5.h"
#include "contraptions/Flanger.h"
#include "contraptions/SDelay.h"
#include "contraptions/SSpat.h"

namespace {
// A source whose outlet holds a block of noise.
class NoiseSource : public SGSignalProcessor {
public:
    explicit NoiseSource(SGDynSigContext* context) : SGSignalProcessor(context, 0, 1) {
        SGDither noise(12345);
        noise.SetRange(-0.5, 0.5);
        noise.Fill(out_);
        SetOutletSignal(0, out_);
    }
    void Process() override {}

private:
    SGSignal out_;
};

template <class P>
void Effect(benchmark::State& state, void (*setup)(P&)) {
    SGDynSigContext context;
    auto* source = new NoiseSource(&context);  // the context deletes its pipes
    auto* fx = new P(&context);
    fx->RegisterPropertyInfo();
    context.Connect(source, 0, fx, 0, true);
    if (setup) setup(*fx);
    for (int i = 0; i < 400; ++i) fx->Process();  // lines filled, changes taken up
    for (auto _ : state) {
        fx->Process();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
}
}  // namespace

// 200 and 300 ms, feedback 0.3, fully wet: one stereo feedback delay.
static void BM_SDelay(benchmark::State& state) {
    Effect<QWSDelay>(state, [](QWSDelay& fx) {
        fx.LeftDelay.SetValue(200);
        fx.RightDelay.SetValue(300);
    });
}
BENCHMARK(BM_SDelay);

static void BM_Flanger(benchmark::State& state) { Effect<QWFlanger>(state, nullptr); }
BENCHMARK(BM_Flanger);

static void BM_5Combs(benchmark::State& state) {
    Effect<QW5Combs>(state, [](QW5Combs& fx) { fx.InputGain.SetValue(1.0); });
}
BENCHMARK(BM_5Combs);

static void BM_NastyReverb(benchmark::State& state) {
    Effect<QWCmixReverb>(state, [](QWCmixReverb& fx) { fx.WetDryMix.SetValue(1.0); });
}
BENCHMARK(BM_NastyReverb);

static void BM_SSpat(benchmark::State& state) { Effect<QWSSpat>(state, nullptr); }
BENCHMARK(BM_SSpat);

static void BM_DitherFill(benchmark::State& state) {
    SGDither dither(1);
    dither.SetDenormalGuardRange();
    SGSignal s;
    for (auto _ : state) {
        dither.Fill(s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
}
BENCHMARK(BM_DitherFill);

// Sixteen stereo feedback delays side by side, each with its own 2 s line:
// together they outgrow the caches, as in a patch that uses many.
static void BM_SDelay16(benchmark::State& state) {
    SGDynSigContext context;
    auto* source = new NoiseSource(&context);
    std::vector<QWSDelay*> delays;
    for (int i = 0; i < 16; ++i) {
        auto* fx = new QWSDelay(&context);
        fx->RegisterPropertyInfo();
        context.Connect(source, 0, fx, 0, true);
        fx->LeftDelay.SetValue(200);
        fx->RightDelay.SetValue(300);
        delays.push_back(fx);
    }
    for (int b = 0; b < 400; ++b)
        for (QWSDelay* fx : delays) fx->Process();
    for (auto _ : state) {
        for (QWSDelay* fx : delays) fx->Process();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength * 16);
}
BENCHMARK(BM_SDelay16);

// Eight reverbs side by side.
static void BM_NastyReverb8(benchmark::State& state) {
    SGDynSigContext context;
    auto* source = new NoiseSource(&context);
    std::vector<QWCmixReverb*> reverbs;
    for (int i = 0; i < 8; ++i) {
        auto* fx = new QWCmixReverb(&context);
        fx->RegisterPropertyInfo();
        context.Connect(source, 0, fx, 0, true);
        fx->WetDryMix.SetValue(1.0);
        reverbs.push_back(fx);
    }
    for (int b = 0; b < 400; ++b)
        for (QWCmixReverb* fx : reverbs) fx->Process();
    for (auto _ : state) {
        for (QWCmixReverb* fx : reverbs) fx->Process();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength * 8);
}
BENCHMARK(BM_NastyReverb8);

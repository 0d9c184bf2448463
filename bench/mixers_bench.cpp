// Per-block cost of the mixers, the crossfader, the parametric equalisers and
// 10Harmonics, each with its inputs wired as in normal use and its settings
// settled; one case times one Process of one 256-sample block.
#include <benchmark/benchmark.h>

#include <string>

#include "contraptions/Additive10.h"
#include "contraptions/Crossfader.h"
#include "contraptions/Mixers.h"
#include "contraptions/StereoBiquad.h"

namespace {

// An outlet holding a block of noise.
class NoiseSource : public SGSignalProcessor {
public:
    // Fills one block once, in the constructor, with noise from -0.5 to 0.5 seeded by seed;
    // Process does nothing, so every timed block reads the same unchanging input.
    NoiseSource(SGDynSigContext* context, std::int32_t seed) : SGSignalProcessor(context, 0, 1) {
        SGDither noise(seed);
        noise.SetRange(-0.5, 0.5);
        noise.Fill(out_);
        SetOutletSignal(0, out_);
    }
    void Process() override {}

private:
    SGSignal out_;
};

// A processor of class P in a graph of its own with noise on every inlet.
template <class P>
struct Bench {
    SGDynSigContext context;
    P* processor;
    // The processor's property info is registered before any inlet is wired. Inlet i then gets its
    // own NoiseSource seeded 1000 + i (inlet 0 gets 1000, inlet 2 gets 1002), so no two inlets
    // carry the same noise.
    Bench() : processor(new P(&context)) {
        processor->RegisterPropertyInfo();
        for (int i = 0; i < processor->InletCount(); ++i)
            context.Connect(new NoiseSource(&context, 1000 + i), 0, processor, i, true);
    }
};

void Time(benchmark::State& state, SGSignalProcessor& p) {
    // 1000 untimed blocks (256000 samples at 256 per block) come first, so the timed loop sees
    // only steady-state work.
    for (int b = 0; b < 1000; ++b) p.Process();  // glides and smoothers settle
    for (auto _ : state) {
        p.Process();
        // The output is never read, so this keeps the compiler from dropping the writes Process
        // makes.
        benchmark::ClobberMemory();
    }
    // Items are samples (iterations times BlockLength), so the reported rate reads as samples per
    // second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
}

template <class P>
void Mixer(benchmark::State& state) {
    Bench<P> b;
    b.processor->MasterGain.SetValue(0.8);
    // Gains rise by 0.05 per input, giving 0.1 for input 0 and 0.65 for input 11, so each input is
    // scaled differently.
    for (int i = 0; i < b.processor->InputCount(); ++i) b.processor->GainProperty(i).SetValue(0.1 + 0.05 * i);
    Time(state, *b.processor);
}

// A gain knob turned every block: every block glides.
void M12MixerGliding(benchmark::State& state) {
    Bench<QWM12Mixer> b;
    for (int i = 0; i < 12; ++i) b.processor->GainProperty(i).SetValue(0.5);
    // There is no settling loop here: the master gain flips between 0.7 and 0.8 on each iteration,
    // so every timed block includes a glide.
    bool up = false;
    for (auto _ : state) {
        b.processor->MasterGain.SetValue(up ? 0.8 : 0.7);
        up = !up;
        b.processor->Process();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
}

void Crossfader(benchmark::State& state) {
    Bench<QWCrossfader> b;
    b.processor->Fade.SetValue(0.3);
    Time(state, *b.processor);
}

// The fader moved every block, so both smoothers keep stepping per sample.
void CrossfaderMoving(benchmark::State& state) {
    Bench<QWCrossfader> b;
    double fade = 0.0;
    for (auto _ : state) {
        // The fade climbs by 0.01 per block and drops back to 0 once it reaches 1, about every 100
        // blocks, so one large jump falls among the small steps.
        fade = fade >= 1.0 ? 0.0 : fade + 0.01;
        b.processor->Fade.SetValue(fade);
        b.processor->Process();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
}

template <class P>
void Equaliser(benchmark::State& state) {
    Bench<P> b;
    P& eq = *b.processor;
    // Each of the four bands gets a nonzero gain in dB: a high shelf cut, a boost at 2 kHz, a cut
    // at 700 Hz and a low shelf boost.
    eq.HSCutoffFrequency.SetValue(8000.0);
    eq.HSGain.SetValue(-6.0);
    eq.BP1CenterFrequency.SetValue(2000.0);
    eq.BP1Bandwidth.SetValue(400.0);
    eq.BP1Gain.SetValue(9.0);
    eq.BP2CenterFrequency.SetValue(700.0);
    eq.BP2Bandwidth.SetValue(100.0);
    eq.BP2Gain.SetValue(-12.0);
    eq.LSCutoffFrequency.SetValue(200.0);
    eq.LSGain.SetValue(6.0);
    Time(state, eq);
}

void Harmonics(benchmark::State& state) {
    Bench<QWAdditive10> b;
    b.processor->Gain.SetValue(0.8);
    b.processor->BaseFrequency.SetValue(220.0);
    // Harmonic k gets amplitude 1/(k+1): 1, 0.5, 0.333 and so on down the series.
    for (int k = 0; k < QWAdditive10::HarmonicCount; ++k) b.processor->AmpProperty(k).SetValue(1.0 / (k + 1));
    Time(state, *b.processor);
}

template <class P>
void Register(const char* kind) {
    // Each instantiation registers Mixer<P> under "BM_" plus the kind, for example "BM_S2Mixer".
    benchmark::RegisterBenchmark((std::string("BM_") + kind).c_str(), Mixer<P>);
}

// The lambda is called while this global is initialised, before main runs the benchmarks. This is
// what registers every case above; the bool itself is never read.
const bool registered = [] {
    Register<QWS2Mixer>("S2Mixer");
    Register<QWS3Mixer>("S3Mixer");
    Register<QWS4Mixer>("S4Mixer");
    Register<QWS6Mixer>("S6Mixer");
    Register<QWS8Mixer>("S8Mixer");
    Register<QWS12Mixer>("S12Mixer");
    Register<QWP2Mixer>("P2Mixer");
    Register<QWP3Mixer>("P3Mixer");
    Register<QWP4Mixer>("P4Mixer");
    Register<QWP6Mixer>("P6Mixer");
    Register<QWP8Mixer>("P8Mixer");
    Register<QWP12Mixer>("P12Mixer");
    Register<QWM2Mixer>("M2Mixer");
    Register<QWM3Mixer>("M3Mixer");
    Register<QWM4Mixer>("M4Mixer");
    Register<QWM6Mixer>("M6Mixer");
    Register<QWM8Mixer>("M8Mixer");
    Register<QWM12Mixer>("M12Mixer");
    benchmark::RegisterBenchmark("BM_M12Mixer/gliding", M12MixerGliding);
    benchmark::RegisterBenchmark("BM_Crossfader", Crossfader);
    benchmark::RegisterBenchmark("BM_Crossfader/moving", CrossfaderMoving);
    benchmark::RegisterBenchmark("BM_MParaEQ", Equaliser<QWMonoParametric>);
    benchmark::RegisterBenchmark("BM_SParaEQ", Equaliser<QWStereoParametric>);
    benchmark::RegisterBenchmark("BM_10Harmonics", Harmonics);
    return true;
}();

}  // namespace

// Per-block cost of the test signal generator, the ring modulator in its three
// modes and the largest busses. Each case times one 256-sample Process.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "contraptions/Busses.h"
#include "contraptions/RingAM.h"
#include "contraptions/TestSignalGen.h"

namespace {
// A source whose block is filled once; enough to feed an inlet.
class HeldSignal : public SGSignalProcessor {
public:
    // The constructor fills out_ once with seeded dither in the range -1 to 1 and sets it as
    // outlet 0; Process is empty, so every inlet it feeds reads the same block each pass and the
    // source itself adds nothing to the timed cost. The fixed seed 4321 makes runs repeatable.
    explicit HeldSignal(SGDynSigContext* context) : SGSignalProcessor(context, 0, 1) {
        SGDither dither(4321);
        dither.SetRange(-1.0, 1.0);
        dither.Fill(out_);
        SetOutletSignal(0, out_);
    }
    void Process() override {}

private:
    SGSignal out_;
};

void Items(benchmark::State& state) {
    // Items are samples, not calls: iterations times BlockLength, so 1000 passes of a 256-sample
    // block report 256000 items and the output gives a per-sample rate beside the per-block time.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BlockLength);
}
}  // namespace

static void BM_TestSignalGenerator(benchmark::State& state) {
    // Made with no context and nothing wired, so Process is called directly rather than through a
    // graph run.
    QWTestSignalGenerator gen(nullptr);
    gen.Waveform.SetValue(static_cast<int>(state.range(0)));  // 0 noise, 1 sine
    gen.Amplitude.SetValue(0.5);
    for (auto _ : state) {
        gen.Process();
        // ClobberMemory stops the compiler from dropping the block Process writes, since nothing
        // in the loop reads it.
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_TestSignalGenerator)->Arg(0)->Arg(1);

// 0 ring, 1 AM, 2 two wired inputs.
static void BM_RingAM(benchmark::State& state) {
    SGDynSigContext context;
    HeldSignal a(&context), b(&context);
    QWRingAM ring(&context);
    context.Connect(&a, 0, &ring, 0, true);
    // Only mode 2 wires a second source to inlet 1; modes 0 and 1 have inlet 0 alone.
    if (state.range(0) == 2) context.Connect(&b, 0, &ring, 1, true);
    // The comparison yields a bool, so AM is on only for argument 1 and off for both 0 and 2.
    ring.AM.SetValue(state.range(0) == 1);
    for (auto _ : state) {
        ring.Process();
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_RingAM)->Arg(0)->Arg(1)->Arg(2);

static void BM_M12Buss(benchmark::State& state) {
    SGDynSigContext context;
    QWMonoBuss buss(&context, 12);
    // Each source lives on the heap behind a unique_ptr, so the pointer handed to Connect stays
    // valid while the vector grows and lasts until the benchmark returns.
    std::vector<std::unique_ptr<HeldSignal>> sources;
    for (int i = 0; i < 12; ++i) {
        sources.push_back(std::make_unique<HeldSignal>(&context));
        context.Connect(sources.back().get(), 0, &buss, i, true);
    }
    for (auto _ : state) {
        buss.Process();
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_M12Buss);

static void BM_S12Buss(benchmark::State& state) {
    SGDynSigContext context;
    QWStereoBuss buss(&context, 12);
    std::vector<std::unique_ptr<HeldSignal>> sources;
    // Twenty-four sources, twice the count given to the constructor, wired to inlets 0 through 23.
    for (int i = 0; i < 24; ++i) {
        sources.push_back(std::make_unique<HeldSignal>(&context));
        context.Connect(sources.back().get(), 0, &buss, i, true);
    }
    for (auto _ : state) {
        buss.Process();
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(BM_S12Buss);

// Cost of the graph itself: walking the update list, calling Process, and
// rebuilding the list after an edit.
#include <benchmark/benchmark.h>

#include "engine/sgprocessor.h"

namespace {
// With an inlet it copies inlet 0 to out_ each block; built with no inlets it is a source whose
// outlet never changes; built with no outlets it is a sink whose copy stays unexposed.
class PassPipe : public SGSignalProcessor {
public:
    PassPipe(SGDynSigContext* context, int inlets, int outlets) : SGSignalProcessor(context, inlets, outlets) {
        // The outlet is set only when one exists, since sinks are made with zero outlets.
        if (outlets > 0) SetOutletSignal(0, out_);
    }
    void Process() override {
        if (InletCount() > 0) out_ = InletSignal(0);
    }

private:
    SGSignal out_;
};

// Sums every inlet into one outlet: a copy of inlet 0, then one add per further inlet, so 99
// inlets cost a copy and 98 adds. It reads inlet 0 unconditionally, so it needs at least one
// inlet.
class FanInPipe : public SGSignalProcessor {
public:
    FanInPipe(SGDynSigContext* context, int inlets) : SGSignalProcessor(context, inlets, 1) { SetOutletSignal(0, out_); }
    void Process() override {
        out_ = InletSignal(0);
        for (int i = 1; i < InletCount(); ++i) out_ += InletSignal(i);
    }

private:
    SGSignal out_;
};
}  // namespace

static void BM_RunBlockChain100(benchmark::State& state) {
    SGDynSigContext context;
    // One source, 98 middle pipes and this sink make a 100-pipe chain.
    auto* sink = new PassPipe(&context, 1, 0);
    SGDynSigPipe* previous = new PassPipe(&context, 0, 1);
    for (int i = 0; i < 98; ++i) {
        auto* p = new PassPipe(&context, 1, 1);
        context.Connect(previous, 0, p, 0, true);
        previous = p;
    }
    context.Connect(previous, 0, sink, 0, true);
    context.SetClockRunning(true);
    for (auto _ : state) {
        context.RunBlock();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BlockLength);
    // The counter reports how many pipes the update list holds once the graph is built, to confirm
    // the patch size.
    state.counters["pipes"] = static_cast<double>(context.UpdateList().size());
}
BENCHMARK(BM_RunBlockChain100);

static void BM_RunBlockFanIn100(benchmark::State& state) {
    SGDynSigContext context;
    auto* sink = new PassPipe(&context, 1, 0);
    auto* sum = new FanInPipe(&context, 99);
    context.Connect(sum, 0, sink, 0, true);
    // Ninety-nine sources, one to each inlet of sum, plus sum and the sink: 101 pipes.
    for (int i = 0; i < 99; ++i) context.Connect(new PassPipe(&context, 0, 1), 0, sum, i, true);
    for (auto _ : state) {
        context.RunBlock();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BlockLength);
    state.counters["pipes"] = static_cast<double>(context.UpdateList().size());
}
BENCHMARK(BM_RunBlockFanIn100);

// Rebuilding the update list of a 1000-pipe patch: a chain of ten-pipe strands
// feeding fan-in points, as a large document might hold.
static void BM_RebuildUpdateList1000(benchmark::State& state) {
    SGDynSigContext context;
    auto* sink = new PassPipe(&context, 1, 0);
    auto* sum = new FanInPipe(&context, 100);
    context.Connect(sum, 0, sink, 0, true);
    // A hundred strands of one source and nine middle pipes each make 1000 pipes, plus sum and the
    // sink for 1002.
    for (int strand = 0; strand < 100; ++strand) {
        SGDynSigPipe* previous = new PassPipe(&context, 0, 1);
        for (int i = 0; i < 9; ++i) {
            auto* p = new PassPipe(&context, 1, 1);
            context.Connect(previous, 0, p, 0, true);
            previous = p;
        }
        context.Connect(previous, 0, sum, strand, true);
    }
    for (auto _ : state) {
        // Only the rebuild is timed; no edit comes between passes, so each pass rebuilds the same
        // graph.
        context.RebuildUpdateList();
        benchmark::DoNotOptimize(context.UpdateList().data());
    }
    state.counters["pipes"] = static_cast<double>(context.UpdateList().size());
}
BENCHMARK(BM_RebuildUpdateList1000);

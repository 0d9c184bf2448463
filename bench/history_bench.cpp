// The edit history on a patch of 200 contraptions: a thousand steps of turned
// values, each committed as a gesture ends, then undone and redone; the time of
// it and the memory the history holds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/document.h"
#include "app/headlessview.h"
#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "contraptions/TestSignalGen.h"
#include "framework/contraption.h"
#include "large_document.h"

static void BM_History1000Steps(benchmark::State& state) {
    constexpr int Contraptions = 200, Steps = 1000;
    // The process id in the name keeps runs held at the same time from writing over each other's
    // file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tw_bench_" + std::to_string(::getpid()) + "_history.twp")).string();
    // 200 contraptions and 400 wires: 20 TestGens and 180 M3Busses, of which 400 minus 360, that
    // is 40, take three wires.
    std::ofstream(path, std::ios::binary) << bench::LargeDocument(Contraptions, 2 * Contraptions);
    TAudioEngineModule engine({NXNullAudioBackend()});
    std::ostringstream messages;
    THeadlessDocumentView view(engine, &messages);
    QWDocument document(engine, view);
    document.Open(path);
    std::vector<QWTestSignalGenerator*> generators;
    for (int i = 0; i < view.NodeCount(); ++i)
        if (auto* g = dynamic_cast<QWTestSignalGenerator*>(view.NodeContraption(i)->Processor())) generators.push_back(g);
    for (auto _ : state) {
        for (int step = 0; step < Steps; ++step) {
            // Steps cycle through the generators, and each step sets a value no earlier step used,
            // 200 plus the step, so every commit records a real change.
            generators[static_cast<std::size_t>(step) % generators.size()]->Frequency.SetValue(200 + step);
            document.CommitEdit();
        }
        // Undo and Redo each run once per committed step, taking the history back to its start and
        // forward to its end.
        for (int step = 0; step < Steps; ++step) document.Undo();
        for (int step = 0; step < Steps; ++step) document.Redo();
    }
    state.counters["steps"] = static_cast<double>(document.History().StepCount());
    state.counters["history_bytes"] = static_cast<double>(document.History().MemoryBytes());
    state.counters["document_bytes"] = static_cast<double>(document.Text().size());
    std::filesystem::remove(path);
}
// One iteration only, since a second pass would begin with the first pass's steps already held and
// the counters read after the loop would no longer describe a single pass.
BENCHMARK(BM_History1000Steps)->Unit(benchmark::kMillisecond)->Iterations(1);

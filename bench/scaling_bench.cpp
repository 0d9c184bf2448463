// How the editing side grows with the size of a patch: opening a document of
// 1000 contraptions and 2000 wires without a window (in the main window:
// ui/patcher_bench.cpp; the graph's update list rebuilt after
// every edit is timed in graph_bench.cpp).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/document.h"
#include "app/headlessview.h"
#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "bench/large_document.h"

// Opening (reading over an empty document) N contraptions with 2N wires; the
// time per contraption must not grow with N.
static void BM_OpenDocument(benchmark::State& state) {
    const int contraptions = static_cast<int>(state.range(0));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tw_bench_" + std::to_string(::getpid()) + "_large.twp"))
                                 .string();
    std::ofstream(path, std::ios::binary) << bench::LargeDocument(contraptions, 2 * contraptions);
    TAudioEngineModule engine({NXNullAudioBackend()});
    std::ostringstream messages;
    for (auto _ : state) {
        state.PauseTiming();
        {
            THeadlessDocumentView view(engine, &messages);
            QWDocument document(engine, view);
            state.ResumeTiming();
            document.Open(path);
            state.PauseTiming();
            state.counters["contraptions"] = view.NodeCount();
            state.counters["wires"] = view.ConnectionCount();
        }  // the patch goes untimed
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_OpenDocument)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);

// How the editing side grows with the size of a patch: opening a document of
// 1000 contraptions and 2000 wires (the graph's update list rebuilt after
// every edit is timed in graph_bench.cpp).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/document.h"
#include "app/headlessview.h"
#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"

namespace {

// A document of `sources` TestGens and busses fed by earlier contraptions:
// the first busses take three wires, the rest two, `wires` in all.
std::string LargeDocument(int contraptions, int wires) {
    const int sources = contraptions / 10;
    const int busses = contraptions - sources;
    const int threes = wires - 2 * busses;  // busses that take three wires
    std::ostringstream d;
    const std::string presets = "{ {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, "
                                "{  }, {  }, {  }, {  }, {  }, {  }, {  } }{ }";
    d << ".twp 0.5\r\ntempo:\r\n\t120\r\nvisual1:\r\n\t520\r\n\t1\r\n\t1\r\ncontraptions:\r\n";
    auto name = [&](int i) {
        return i < sources ? "TestGen_" + std::to_string(i + 1) : "M3Buss_" + std::to_string(i - sources + 1);
    };
    for (int i = 0; i < contraptions; ++i) {
        d << '\t' << (i < sources ? "TestGen" : "M3Buss") << '\t' << name(i) << '\t'
          << (i < sources ? "{ 0.01, " + std::to_string(100 + i) + ", 1 }" : std::string("{  }")) << '\t' << presets
          << "{ " << 20 + (i % 40) * 60 << ' ' << 20 + (i / 40) * 40 << " F Z Z 0 0 Z Z Z Z  }\t\r\n";
    }
    d << "connections:\r\n";
    std::uint32_t seed = 12345;
    for (int b = 0; b < busses; ++b) {
        const int target = sources + b;
        for (int inlet = 0; inlet < (b < threes ? 3 : 2); ++inlet) {
            seed = seed * 1103515245u + 12345u;
            const int source = static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(target));  // an earlier one
            d << '\t' << name(source) << "\t0\t" << name(target) << '\t' << inlet << "\r\n";
        }
    }
    d << "end\r\n";
    return d.str();
}

}  // namespace

// Opening (reading over an empty document) N contraptions with 2N wires; the
// time per contraption must not grow with N.
static void BM_OpenDocument(benchmark::State& state) {
    const int contraptions = static_cast<int>(state.range(0));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tw_bench_" + std::to_string(::getpid()) + "_large.twp"))
                                 .string();
    std::ofstream(path, std::ios::binary) << LargeDocument(contraptions, 2 * contraptions);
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

// The patcher pane with 500 nodes and 1000 wires: a full redraw, and one mouse
// move of a node drag (the event, the drawing and the window's repaint); and
// opening a document of 1000 contraptions and 2000 wires in the main window.
// Runs on the offscreen platform unless another is chosen, with settings in a
// temporary directory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/ui/MainFrm.h"
#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "bench/large_document.h"
#include "controls/NXPatcherPanel.h"

namespace {

constexpr int NodeCount = 500, WireCount = 1000;

// 500 boxes on a grid in a 1600 x 1000 pane, each of the later ones wired to
// two earlier ones.
struct Pane {
    NXPatcherPanel panel;
    std::vector<NXPatcherNode*> nodes;
    Pane() {
        panel.resize(1600, 1000);
        panel.show();
        for (int i = 0; i < NodeCount; ++i)
            nodes.push_back(panel.AddNode(10 + (i % 25) * 62, 10 + (i / 25) * 48,
                                          QStringLiteral("M3Buss_%1").arg(i + 1), 3, 1, nullptr));
        std::uint32_t seed = 99;
        for (int w = 0; w < WireCount; ++w) {
            const int target = 1 + w % (NodeCount - 1);
            seed = seed * 1103515245u + 12345u;
            const int source = static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(target));
            panel.AddConnection(nodes[static_cast<std::size_t>(source)], 0, nodes[static_cast<std::size_t>(target)],
                                w % 3);
        }
        panel.UpdateExtent();
        panel.Render();
        panel.ShowScene();
        panel.viewport()->repaint();
    }
    void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, panel.viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(panel.viewport(), &event);
    }
};

QPoint BodyOf(const NXPatcherNode* node) {
    return {(node->Left() + node->Right()) / 2, (node->Top() + node->Bottom()) / 2};
}

}  // namespace

static void BM_PatcherRender500(benchmark::State& state) {
    Pane pane;
    for (auto _ : state) {
        pane.panel.Render();
        pane.panel.ShowScene();
        pane.panel.viewport()->repaint();
    }
    state.counters["nodes"] = pane.panel.NodeCount();
    state.counters["wires"] = pane.panel.ConnectionCount();
}
BENCHMARK(BM_PatcherRender500)->Unit(benchmark::kMillisecond);

// Arg: how many nodes the drag moves (one, or a selection of that many).
static void BM_PatcherDragMove500(benchmark::State& state) {
    Pane pane;
    const int dragged = static_cast<int>(state.range(0));
    NXPatcherNode* grabbed = pane.nodes[250];
    for (int i = 0; i < dragged; ++i) pane.panel.AddNodeToSelection(pane.nodes[static_cast<std::size_t>(230 + i)]);
    if (dragged == 1) pane.panel.SelectNodeExclusive(grabbed);
    QPoint at = BodyOf(grabbed);
    pane.Send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        at += QPoint(step % 40 < 20 ? 3 : -3, step % 80 < 40 ? 2 : -2);  // to and fro, inside the pane
        ++step;
        pane.Send(QEvent::MouseMove, at, Qt::LeftButton);
        pane.panel.viewport()->repaint();
    }
    pane.Send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    state.counters["selected"] = pane.panel.SelectedNodeCount();
}
BENCHMARK(BM_PatcherDragMove500)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

// Arg: contraptions, with twice as many wires.
static void BM_WindowOpenDocument(benchmark::State& state) {
    const int contraptions = static_cast<int>(state.range(0));
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tw_bench_" + std::to_string(::getpid()) + "_window.twp");
    std::ofstream(path, std::ios::binary) << bench::LargeDocument(contraptions, 2 * contraptions);
    TAudioEngineModule engine({NXNullAudioBackend()});
    for (auto _ : state) {
        state.PauseTiming();
        {
            TMainFormOptions options;
            options.registerFileType = false;
            TMainForm form(engine, std::move(options));
            form.show();
            state.ResumeTiming();
            form.Document().Open(path.string());
            QApplication::processEvents();
            state.PauseTiming();
            state.counters["contraptions"] = form.NodeCount();
            state.counters["wires"] = form.ConnectionCount();
        }  // the patch goes untimed
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_WindowOpenDocument)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Clearing the window of the same document (what "New" does before it asks
// nothing more): every wire and box removed, every contraption destroyed.
static void BM_WindowClearDocument(benchmark::State& state) {
    const int contraptions = static_cast<int>(state.range(0));
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tw_bench_" + std::to_string(::getpid()) + "_clear.twp");
    std::ofstream(path, std::ios::binary) << bench::LargeDocument(contraptions, 2 * contraptions);
    TAudioEngineModule engine({NXNullAudioBackend()});
    for (auto _ : state) {
        state.PauseTiming();
        {
            TMainFormOptions options;
            options.registerFileType = false;
            TMainForm form(engine, std::move(options));
            form.show();
            form.Document().Open(path.string());
            QApplication::processEvents();
            state.ResumeTiming();
            form.Document().Clear();
            QApplication::processEvents();
            state.PauseTiming();
            state.counters["left"] = form.NodeCount();
        }
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_WindowClearDocument)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The main window reads and writes its settings: keep them away from the user's.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tw_bench_" + std::to_string(::getpid()) + "_home");
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}

// How the render of a patch scales with threads: two workloads side by side in
// one patch (two W1 sine banks; the W2 reverbs beside the W3 equalisers), and each
// workload alone, rendered with 1, 2 and 4 threads. Wall time per second of
// audio; the speed-up is the 1-thread time over the N-thread time.
//   tw_bench --benchmark_filter=BM_RenderThreads
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <string>

#include "app/commandline.h"
#include "app/headless.h"

namespace {

void RenderThreads(benchmark::State& state, const char* workload) {
    const auto threads = static_cast<int>(state.range(0));
    const std::string output =
        (std::filesystem::temp_directory_path() / ("tw_bench_" + std::to_string(::getpid()) + "_threads.wav")).string();
    THeadlessCommandLine line;
    line.command = hcRender;
    line.document = std::string(TARNWAVE_SOURCE_DIR) + "/bench/patches/" + workload + ".twp";
    line.output = output;
    line.bars = 5;  // 10 s of audio at 120 beats per minute
    line.threads = threads;
    // The render's summary line goes to /dev/null, the benchmark's table stays.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    for (auto _ : state)
        if (RunRender(line) != 0) state.SkipWithError("the render failed");
    std::fflush(stdout);
    if (saved >= 0) ::dup2(saved, STDOUT_FILENO);
    for (int fd : {saved, null})
        if (fd >= 0) ::close(fd);
    std::filesystem::remove(output);
    state.counters["threads"] = threads;
    state.counters["audio_s"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK_CAPTURE(RenderThreads, pair_w1_w1, "pair-w1-w1")->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderThreads, pair_w2_w3, "pair-w2-w3")->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderThreads, w2_reverb, "w2-reverb")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderThreads, w4_delay, "w4-delay")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// How the render of a patch scales with threads: two workloads side by side in
// one patch (two W1 sine banks; the W2 reverbs beside the W3 equalisers), and each
// workload alone, rendered with 1, 2 and 4 threads. Wall time per second of
// audio; the speed-up is the 1-thread time over the N-thread time.
//   tw_bench --benchmark_filter=BM_RenderThreads
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "app/commandline.h"
#include "app/headless.h"
#include "engine/sgworkers.h"

namespace {

void RenderThreads(benchmark::State& state, const char* workload) {
    const auto threads = static_cast<int>(state.range(0));
    const std::string output =
        (std::filesystem::temp_directory_path() / ("tw_bench_" + std::to_string(::getpid()) + "_threads.wav")).string();
    THeadlessCommandLine line;
    line.command = hcRender;
    line.document = std::string(TARNWAVE_SOURCE_DIR) + "/bench/patches/" + workload + ".twp";
    line.output = output;
    line.bars = 30;  // a minute of audio at 120 beats per minute: the start-up stays out of the figure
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
    state.counters["audio_s"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK_CAPTURE(RenderThreads, pair_w1_w1, "pair-w1-w1")->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderThreads, pair_w2_w3, "pair-w2-w3")->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderThreads, w2_reverb, "w2-reverb")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderThreads, w4_delay, "w4-delay")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// What sharing a block costs: two independent jobs of about a microsecond's
// arithmetic each and a third after both, run on one thread (helpers 0) or
// with a helper taking the second. The difference from half the one-thread time
// is the hand-over: waking the helper, the finished words, the join.
namespace {

struct SpinJobs {
    struct alignas(64) Row {  // a line of its own: the threads share nothing but the plan
        float s[64] = {};
    };
    Row state[3];
    int rounds = 0;
};

void RunSpinJob(void* user, int job) {
    auto* jobs = static_cast<SpinJobs*>(user);
    float* s = jobs->state[job].s;
    for (int r = 0; r < jobs->rounds; ++r)
        for (int i = 0; i < 64; ++i) s[i] = s[i] * 0.999f + 0.001f;
}

void BM_BlockHandOver(benchmark::State& state) {
    const int helpers = static_cast<int>(state.range(0));
    SpinJobs jobs;
    jobs.rounds = static_cast<int>(state.range(1));
    static const int afterStart[] = {0, 0, 0, 2};
    static const int after[] = {0, 1};
    static const int jobThread[] = {0, 1, 0};
    const SGBlockPlan plan{3, afterStart, after, &RunSpinJob, &jobs, jobThread};
    SGBlockWorkers workers(1);
    auto jobState = std::make_unique<SGJobState[]>(3);
    for (auto _ : state) workers.Run(plan, jobState.get(), helpers);
    benchmark::DoNotOptimize(jobs.state);
    state.counters["helper_jobs"] =
        static_cast<double>(workers.HelperJobs()) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

}  // namespace

BENCHMARK(BM_BlockHandOver)->ArgsProduct({{0, 1}, {20, 200}})->Unit(benchmark::kMicrosecond);

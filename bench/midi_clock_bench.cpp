// The MIDI clock's timing as it leaves the sender: a thread standing for the
// device runs blocks in fills of a fixed size at the fills' own pace, stamping
// the clock at 120 beats per minute, and the sender sends on a port that notes
// when each clock went. Reported: how far the spaces between clocks stray from
// a tick's time (mean, 99th percentile, worst) and the sender's worst lateness.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/midiclocksender.h"
#include "audio/midiinfeed.h"
#include "audio/midiports.h"
#include "engine/sgdynsig.h"
#include "engine/sgmidiclock.h"

namespace {

// An output port that keeps the time every clock was sent at.
class TimingPort final : public NXMidiPortSet {
public:
    std::vector<std::string> InputNames() override { return {}; }
    std::vector<std::string> OutputNames() override { return {}; }
    bool OpenInput(const std::string&, std::string&) override { return false; }
    void CloseInput(const std::string&) override {}
    std::vector<std::string> OpenInputs() const override { return {}; }
    bool OpenOutput(const std::string&, std::string&) override { return true; }
    void CloseOutput() override {}
    std::string OpenOutputName() const override { return "timing"; }
    void Send(const std::uint8_t* bytes, std::size_t size) override {
        if (size == 1 && bytes[0] == MidiClock) {
            std::lock_guard lock(lock_);
            times.push_back(NXMidiNow());
        }
    }
    std::vector<std::int64_t> Times() {
        std::lock_guard lock(lock_);
        return times;
    }
    std::vector<std::string> CloseVanished() override { return {}; }

private:
    std::mutex lock_;
    std::vector<std::int64_t> times;
};

void BM_MidiClockJitter(benchmark::State& state) {
    const int fillFrames = static_cast<int>(state.range(0));
    const double bpm = 120.0;
    const double spt = SGSamplesPerTickForTempo(bpm);
    std::vector<double> deviations;
    std::int64_t late = 0;
    for (auto _ : state) {
        SGDynSigContext context;
        SGMidiClockOut clock;
        context.SetMidiClockOut(&clock);
        context.SetSamplesPerTick(spt);
        TimingPort port;
        {
            NXMidiClockSender sender(clock, port);
            context.SetClockRunning(true);
            const int blocks = fillFrames / static_cast<int>(BlockLength);
            const auto fill = std::chrono::nanoseconds(static_cast<std::int64_t>(fillFrames / SampleRate * 1e9));
            auto next = std::chrono::steady_clock::now();
            const auto end = next + std::chrono::seconds(3);
            while (next < end) {
                std::this_thread::sleep_until(next);
                clock.BeginFill(NXMidiNow(), 3 * fill.count());
                for (int b = 0; b < blocks; ++b) context.RunBlock();
                next += fill;
            }
            std::this_thread::sleep_for(4 * fill + std::chrono::milliseconds(20));
            late = std::max(late, sender.LatestLateness());
        }
        const std::vector<std::int64_t> times = port.Times();
        for (std::size_t i = 1; i < times.size(); ++i)
            deviations.push_back(std::fabs(static_cast<double>(times[i] - times[i - 1]) - spt / SampleRate * 1e9) / 1000.0);
    }
    std::sort(deviations.begin(), deviations.end());
    double sum = 0.0;
    for (double d : deviations) sum += d;
    state.counters["clocks"] = static_cast<double>(deviations.size() + 1);
    state.counters["mean_us"] = deviations.empty() ? 0.0 : sum / deviations.size();
    state.counters["p99_us"] = deviations.empty() ? 0.0 : deviations[deviations.size() * 99 / 100];
    state.counters["worst_us"] = deviations.empty() ? 0.0 : deviations.back();
    state.counters["latest_send_us"] = late / 1000.0;
}

BENCHMARK(BM_MidiClockJitter)
    ->ArgNames({"fill_frames"})
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

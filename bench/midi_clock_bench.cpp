// The MIDI clock's timing as it leaves the sender: a thread standing for the
// device runs blocks in fills of a fixed size at the fills' own pace, stamping
// the clock at 120 beats per minute, and the sender sends on a port that notes
// when each clock went. Reported: how far the spaces between clocks stray from
// a tick's time (median, 99th percentile, worst) and the sender's worst lateness.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audiodevice.h"
#include "audio/midiclocksender.h"
#include "audio/midiinfeed.h"
#include "engine/sgdynsig.h"
#include "engine/sgmidiclock.h"
#include "tests/support/midi_output_port.h"

namespace {

// The times the clocks were sent at.
class ClockTimes {
public:
    void Sent(const std::uint8_t* bytes, std::size_t size) {
        if (size != 1 || bytes[0] != MidiClock) return;
        std::lock_guard lock(lock_);
        times_.push_back(NXMidiNow());
    }
    std::vector<std::int64_t> Times() {
        std::lock_guard lock(lock_);
        return times_;
    }

private:
    std::mutex lock_;
    std::vector<std::int64_t> times_;
};

// Seconds of clock per case: 480 clocks at 120 beats per minute, enough for a 99th percentile.
constexpr int Seconds = 10;

double Percentile(const std::vector<double>& sorted, int percent) {
    return sorted.empty() ? 0.0 : sorted[(sorted.size() - 1) * static_cast<std::size_t>(percent) / 100];
}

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
        ClockTimes clocks;
        miditest::OutputPort port([&](const std::uint8_t* bytes, std::size_t size) { clocks.Sent(bytes, size); });
        NXThreadScheduling deviceThread;
        {
            NXMidiClockSender sender(clock, port, &deviceThread);
            context.SetClockRunning(true);
            const auto fill = std::chrono::nanoseconds(static_cast<std::int64_t>(fillFrames / SampleRate * 1e9));
            // The fills run where a device's would: on a thread of the priority a sound
            // card's or a sound server's thread has (realtime where the system allows).
            std::thread device([&] {
                NXRaiseThreadPriority();
                deviceThread.NoteCallingThread();
                const int blocks = fillFrames / static_cast<int>(BlockLength);
                auto next = std::chrono::steady_clock::now();
                const auto end = next + std::chrono::seconds(Seconds);
                while (next < end) {
                    std::this_thread::sleep_until(next);
                    clock.BeginFill(NXMidiNow(), 3 * fill.count());
                    for (int b = 0; b < blocks; ++b) context.RunBlock();
                    next += fill;
                }
            });
            device.join();
            std::this_thread::sleep_for(4 * fill + std::chrono::milliseconds(20));
            late = std::max(late, sender.LatestLateness());
        }
        const std::vector<std::int64_t> times = clocks.Times();
        for (std::size_t i = 1; i < times.size(); ++i)
            deviations.push_back(std::fabs(static_cast<double>(times[i] - times[i - 1]) - spt / SampleRate * 1e9) / 1000.0);
    }
    std::sort(deviations.begin(), deviations.end());
    state.counters["clocks"] = static_cast<double>(deviations.size() + 1);
    state.counters["median_us"] = Percentile(deviations, 50);
    state.counters["p99_us"] = Percentile(deviations, 99);
    state.counters["worst_us"] = Percentile(deviations, 100);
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

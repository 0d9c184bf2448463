// A processor in a graph of its own with a recording sink on its outlets and
// the tempo clock under the test's control, plus the measurements the
// sequencing kinds' tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sgprocessor.h"

// Appends every block that reaches its inlets.
class RecordingSink : public SGSignalProcessor {
public:
    RecordingSink(SGDynSigContext* context, int inlets) : SGSignalProcessor(context, inlets, 0), recorded_(static_cast<std::size_t>(inlets)) {}
    void Process() override {
        for (int i = 0; i < InletCount(); ++i) {
            const SGSignal& s = InletSignal(i);
            recorded_[static_cast<std::size_t>(i)].insert(recorded_[static_cast<std::size_t>(i)].end(), s.Data(), s.Data() + BlockLength);
        }
    }
    const std::vector<float>& Recorded(int inlet) const { return recorded_[static_cast<std::size_t>(inlet)]; }

private:
    std::vector<std::vector<float>> recorded_;
};

// Owns the context, the processor (built with a context, as the engine does
// after SetContext) and the sink; the processor's outlets feed the sink.
template <class P>
struct ClockRig {
    SGDynSigContext context;
    P processor{&context};
    RecordingSink sink{&context, processor.OutletCount()};

    explicit ClockRig(double beatsPerMinute = 120.0) {
        context.SetSamplesPerTick(SamplesPerTick(beatsPerMinute));
        for (int o = 0; o < processor.OutletCount(); ++o) context.Connect(&processor, o, &sink, o, true);
        processor.RegisterPropertyInfo();
    }
    static double SamplesPerTick(double beatsPerMinute) { return SGSamplesPerTickForTempo(beatsPerMinute); }
    void Start() { context.SetClockRunning(true); }
    void Stop() { context.SetClockRunning(false); }
    void Run(int blocks) {
        for (int b = 0; b < blocks; ++b) context.RunBlock();
    }
    // Runs whole blocks until at least `samples` samples have been recorded.
    void RunUntil(std::size_t samples) {
        while (Out().size() < samples) context.RunBlock();
    }
    const std::vector<float>& Out(int outlet = 0) const { return sink.Recorded(outlet); }
    std::size_t Samples() const { return Out().size(); }
};

// The whole sample a tick falls on when the clock started at 0 and ran without a stop.
inline long TickSampleFromStart(long tick, double samplesPerTick) {
    return static_cast<long>(std::floor(static_cast<long double>(tick) * samplesPerTick + 1e-6L));
}

inline double PeakIn(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double peak = 0.0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) peak = std::max(peak, static_cast<double>(std::fabs(x[i])));
    return peak;
}

inline double RmsIn(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The lag in [minLag, maxLag] at which the normalised autocorrelation of
// x[from, to) peaks, refined between samples: the period of a periodic signal.
inline double DominantPeriod(const std::vector<float>& x, std::size_t from, std::size_t to, int minLag, int maxLag) {
    auto correlation = [&](int lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = from; i + static_cast<std::size_t>(lag) < to; ++i) {
            const double a = x[i], b = x[i + static_cast<std::size_t>(lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    int best = minLag;
    double bestValue = -2.0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double c = correlation(lag);
        if (c > bestValue) {
            bestValue = c;
            best = lag;
        }
    }
    const double left = correlation(best - 1), right = correlation(best + 1);
    const double denominator = left - 2.0 * bestValue + right;
    return denominator < 0.0 ? best + 0.5 * (left - right) / denominator : best;
}

inline bool AllFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

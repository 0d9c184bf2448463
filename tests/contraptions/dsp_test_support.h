// Sources that feed processors in tests, and measurements of their output.
#pragma once

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "engine/sgprocessor.h"

// Outputs f(n) for the running sample number n on its one outlet.
class FunctionSource : public SGSignalProcessor {
public:
    FunctionSource(SGDynSigContext* context, std::function<float(long)> f)
        : SGSignalProcessor(context, 0, 1), f_(std::move(f)) {
        SetOutletSignal(0, out_);
    }
    void Process() override {
        for (unsigned i = 0; i < BlockLength; ++i) out_[i] = f_(n_++);
    }

private:
    std::function<float(long)> f_;
    long n_ = 0;
    SGSignal out_;
};

inline std::function<float(long)> Sine(double hz, double amplitude = 1.0) {
    return [=](long n) { return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / SampleRate)); };
}

// Runs the sources and then the processor for a number of blocks and returns
// what the processor put on one outlet.
inline std::vector<float> RunBlocks(SGSignalProcessor& processor, const std::vector<SGSignalProcessor*>& sources, int blocks,
                              int outlet = 0) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        for (SGSignalProcessor* s : sources) s->Process();
        processor.Process();
        const SGSignal& o = processor.OutletSignal(outlet);
        out.insert(out.end(), o.Data(), o.Data() + BlockLength);
    }
    return out;
}

// Amplitude of the component at hz over samples [from, to) (Goertzel, normalised
// so that a full-scale sine at hz reads 1).
inline double ToneLevel(const std::vector<float>& x, double hz, std::size_t from, std::size_t to) {
    const double w = 2.0 * std::numbers::pi * hz / SampleRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double s = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(to - from);
}

inline double PeakOf(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double peak = 0.0;
    for (std::size_t i = from; i < to; ++i) peak = std::max(peak, static_cast<double>(std::fabs(x[i])));
    return peak;
}

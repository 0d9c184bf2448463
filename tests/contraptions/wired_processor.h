// A processor under test wired into its own graph: test sources on chosen
// inlets, whose blocks the test writes directly, and helpers to run blocks and
// to measure what comes out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/sgprocessor.h"

namespace wired {

// An outlet whose signal the test fills; it computes nothing itself.
class Source : public SGSignalProcessor {
public:
    explicit Source(SGDynSigContext* context) : SGSignalProcessor(context, 0, 1) { SetOutletSignal(0, out); }
    void Process() override {}
    SGSignal out;
};

// One processor of class P in a context of its own (which owns and destroys
// every pipe in it), with a source wired to each inlet listed.
template <class P>
class Rig {
public:
    explicit Rig(std::vector<int> connectedInlets = {}) {
        processor_ = new P(&context_);
        processor_->RegisterPropertyInfo();
        sources_.resize(static_cast<std::size_t>(processor_->InletCount()), nullptr);
        for (int inlet : connectedInlets) Connect(inlet);
    }
    P& operator*() { return *processor_; }
    P* operator->() { return processor_; }

    Source& Connect(int inlet) {
        auto* s = new Source(&context_);
        context_.Connect(s, 0, processor_, inlet, true);
        sources_[static_cast<std::size_t>(inlet)] = s;
        return *s;
    }
    void Disconnect(int inlet) {
        Source* s = sources_[static_cast<std::size_t>(inlet)];
        context_.Disconnect(s, 0, processor_, inlet);
        sources_[static_cast<std::size_t>(inlet)] = nullptr;
    }
    // Wires the processor's own outlet back into one of its inlets.
    void ConnectOwnOutput(int outlet, int inlet) { context_.Connect(processor_, outlet, processor_, inlet, true); }
    SGSignal& In(int inlet) { return sources_[static_cast<std::size_t>(inlet)]->out; }
    const SGSignal& Out(int outlet = 0) const { return processor_->OutletSignal(outlet); }
    void Run(int blocks = 1) {
        for (int b = 0; b < blocks; ++b) processor_->Process();
    }

private:
    SGDynSigContext context_;
    P* processor_;
    std::vector<Source*> sources_;
};

inline void FillConstant(SGSignal& s, float v) { s = v; }

// Deterministic white noise in [-amplitude, amplitude).
class Noise {
public:
    explicit Noise(std::uint32_t seed = 1) : seed_(seed) {}
    float Next(float amplitude = 1.0f) {
        seed_ = seed_ * 1664525u + 1013904223u;
        return amplitude * (static_cast<float>(seed_ >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
    void Fill(SGSignal& s, float amplitude = 1.0f) {
        for (unsigned i = 0; i < BlockLength; ++i) s[i] = Next(amplitude);
    }

private:
    std::uint32_t seed_;
};

// A sine generator that keeps its phase across blocks.
class Sine {
public:
    Sine(double hz, double amplitude) : step_(2.0 * std::numbers::pi * hz / SampleRate), amplitude_(amplitude) {}
    void Fill(SGSignal& s) {
        for (unsigned i = 0; i < BlockLength; ++i) s[i] = static_cast<float>(amplitude_ * std::sin(step_ * static_cast<double>(n_++)));
    }

private:
    double step_, amplitude_;
    long n_ = 0;
};

// Frequency of a tone from its upward zero crossings (interpolated between samples), in Hz.
inline double ZeroCrossingFrequency(const std::vector<float>& x) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2) return 0.0;
    return (count - 1) * SampleRate / (last - first);
}

inline float Peak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

}  // namespace wired

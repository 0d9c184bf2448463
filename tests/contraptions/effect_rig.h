// A headless bench for one effect processor: a source pipe feeds its inlet 0,
// the test supplies the input sample by sample and collects every outlet.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "engine/sgprocessor.h"

// Publishes whatever the test writes into Out().
class FeedPipe : public SGSignalProcessor {
public:
    explicit FeedPipe(SGDynSigContext* context) : SGSignalProcessor(context, 0, 1) { SetOutletSignal(0, out_); }
    void Process() override {}
    SGSignal& Out() { return out_; }

private:
    SGSignal out_;
};

template <class P>
class EffectRig {
public:
    EffectRig() : feed_(new FeedPipe(&context_)), fx_(new P(&context_)) {
        fx_->RegisterPropertyInfo();
        context_.Connect(feed_, 0, fx_, 0, true);
    }
    // The context destroys the pipes still registered in it.

    P& Fx() { return *fx_; }
    SGDynSigContext& Context() { return context_; }
    long Position() const { return position_; }

    // Runs enough whole blocks for `samples` samples of input(n), n counting
    // from the first sample this rig ever ran; returns each outlet's samples.
    std::vector<std::vector<float>> Run(long samples, const std::function<float(long)>& input) {
        std::vector<std::vector<float>> out(static_cast<std::size_t>(fx_->OutletCount()));
        for (long done = 0; done < samples; done += BlockLength) {
            for (unsigned i = 0; i < BlockLength; ++i) feed_->Out()[i] = input(position_ + i);
            fx_->Process();
            for (int o = 0; o < fx_->OutletCount(); ++o) {
                const float* s = fx_->OutletSignal(o).Data();
                out[static_cast<std::size_t>(o)].insert(out[static_cast<std::size_t>(o)].end(), s, s + BlockLength);
            }
            position_ += BlockLength;
        }
        return out;
    }
    std::vector<std::vector<float>> RunSilence(long samples) {
        return Run(samples, [](long) { return 0.0f; });
    }

private:
    SGDynSigContext context_;
    FeedPipe* feed_;
    P* fx_;
    long position_ = 0;
};

// Input shapes.
inline std::function<float(long)> ImpulseAt(long at, float level = 1.0f) {
    return [at, level](long n) { return n == at ? level : 0.0f; };
}
inline std::function<float(long)> Sine(double hz, float level = 0.5f) {
    return [hz, level](long n) { return static_cast<float>(level * std::sin(2.0 * M_PI * hz * n / SampleRate)); };
}
inline std::function<float(long)> Noise(std::int32_t seed = 4321) {
    auto dither = std::make_shared<SGDither>(seed);
    dither->SetRange(-0.5, 0.5);
    return [dither](long) { return static_cast<float>(dither->Next()); };
}

// Root mean square of samples [from, to).
inline double Rms(const std::vector<float>& y, long from, long to) {
    double sum = 0.0;
    for (long n = from; n < to; ++n) sum += static_cast<double>(y[n]) * y[n];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Magnitude of the discrete-time Fourier transform of y at hz.
inline double Magnitude(const std::vector<float>& y, double hz) {
    double re = 0.0, im = 0.0;
    const double w = 2.0 * M_PI * hz / SampleRate;
    for (std::size_t n = 0; n < y.size(); ++n) {
        re += y[n] * std::cos(w * static_cast<double>(n));
        im -= y[n] * std::sin(w * static_cast<double>(n));
    }
    return std::hypot(re, im);
}

// Centre of mass of |y| over [from, to): where a (possibly interpolated) click lies.
inline double Centroid(const std::vector<float>& y, long from, long to) {
    double moment = 0.0, mass = 0.0;
    for (long n = from; n < to; ++n) {
        moment += n * std::fabs(y[n]);
        mass += std::fabs(y[n]);
    }
    return mass > 0.0 ? moment / mass : -1.0;
}

// Centre of mass of the loudest click in [from, to), over two samples either side.
inline double PeakCentroid(const std::vector<float>& y, long from, long to) {
    long peak = from;
    for (long n = from; n < to; ++n)
        if (std::fabs(y[n]) > std::fabs(y[peak])) peak = n;
    return Centroid(y, peak - 2, peak + 3);
}

// The band around hz (a two-pole band-pass, about an octave wide either side).
inline std::vector<float> BandPassed(const std::vector<float>& y, double hz) {
    const double w = 2.0 * M_PI * hz / SampleRate, alpha = std::sin(w) / (2.0 * 0.7);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> out(y.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (std::size_t n = 0; n < y.size(); ++n) {
        const double v = b0 * y[n] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = y[n];
        y2 = y1;
        y1 = v;
        out[n] = static_cast<float>(v);
    }
    return out;
}

// Seconds for the level to fall by 60 dB: the slope of the backward-integrated
// energy between 5 and 25 dB below the total, which sparse early echoes do not
// upset. Let y run on well past the time it measures.
inline double DecayTime(const std::vector<float>& y) {
    std::vector<double> remaining(y.size() + 1, 0.0);
    for (std::size_t n = y.size(); n-- > 0;) remaining[n] = remaining[n + 1] + static_cast<double>(y[n]) * y[n];
    const auto crossing = [&](double db) {
        const double level = remaining[0] * std::pow(10.0, -db / 10.0);
        std::size_t n = 0;
        while (n < y.size() && remaining[n] > level) ++n;
        return static_cast<double>(n) / SampleRate;
    };
    return 3.0 * (crossing(25.0) - crossing(5.0));
}

// Four-band parametric equalisers: "MParaEQ" (one channel) and "SParaEQ" (a
// stereo pair, both channels alike with their own filter memories). Each block
// passes a high shelf, a low shelf and two peaking bands; coefficients are
// recomputed only when a property changes.
#pragma once

#include "engine/sgprocessor.h"

// A shelving section (an RBJ-style shelf; the high shelf's h carries an extra
// factor A, which narrows its transition at high gains).
struct QWShelfCoefficients {
    double A = 1.0, beta = 0.0;     // 10^(gain/40) and sqrt(2A)
    double cosW = 1.0, sinW = 0.0;  // of w = 2 pi fc / SampleRate
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// A peaking band built around a second-order allpass A(z):
// H = (1 + A)/2 + G (1 - A)/2, so the gain is G at the centre and 1 far from it.
struct QWPeakCoefficients {
    double a = 0.0;    // allpass coefficient (1 - t)/(1 + t), t = tan(pi bw / SampleRate)
    double d = -1.0;   // -cos w at the centre
    double G = 1.0;    // 10^(gain/20)
    double c0 = 1.0, c1 = 0.0, c2 = 0.0;
};

// One section's memories: previous inputs and outputs. They stay in double
// precision from block to block; only what leaves the equaliser is rounded.
struct QWBiquadMemory {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// The filter state of one channel.
struct QWParametricChannel {
    SGDcBlocker dcBlocker;
    QWBiquadMemory highShelf, lowShelf, band1, band2;
};

// The common part of both kinds: the ten properties and the coefficients.
class QWParametricEqualiser : public SGSignalProcessor {
public:
    // Registered in this order; the two bands share their names, so documents
    // and presets (which go by position) keep each band's values apart.
    SGDoubleProperty HSCutoffFrequency{10000.0};  // "HSCutoffFrequency", Hz, 3000 .. 18000
    SGDoubleProperty HSGain{0.0};                 // "HSGain", dB, -30 .. 30
    SGDoubleProperty BP1CenterFrequency{1000.0};  // "BPCenterFrequency", Hz, 50 .. 15000
    SGDoubleProperty BP1Bandwidth{20.0};          // "BPBandwidth", Hz, 10 .. 2000
    SGDoubleProperty BP1Gain{0.0};                // "BPGain", dB, -30 .. 30
    SGDoubleProperty BP2CenterFrequency{500.0};   // "BPCenterFrequency"
    SGDoubleProperty BP2Bandwidth{20.0};          // "BPBandwidth"
    SGDoubleProperty BP2Gain{0.0};                // "BPGain"
    SGDoubleProperty LSCutoffFrequency{100.0};    // "LSCutoffFrequency", Hz, 20 .. 3000
    SGDoubleProperty LSGain{0.0};                 // "LSGain", dB, -30 .. 30

    const QWShelfCoefficients& HighShelf() const { return highShelf_; }
    const QWShelfCoefficients& LowShelf() const { return lowShelf_; }
    const QWPeakCoefficients& Band1() const { return band1_; }
    const QWPeakCoefficients& Band2() const { return band2_; }

protected:
    QWParametricEqualiser(SGDynSigContext* context, int channels);
    void RegisterEqualiserProperties(SGPropertyList::Info& info);
    // Takes the changed marks (band 1, band 2, low shelf, high shelf) and
    // recomputes the sections whose settings changed.
    void UpdateCoefficients();

    QWShelfCoefficients highShelf_, lowShelf_;
    QWPeakCoefficients band1_, band2_;
    SGDither dither_;  // +-2^-15 of noise ahead of the DC blocker keeps the filters out of denormals
};

class QWMonoParametric final : public QWParametricEqualiser {
public:
    explicit QWMonoParametric(SGDynSigContext* context);
    void Process() override;
    bool ProcessAlongside(SGDynSigPipe& next) override;
    bool PairsWithItsKind() const override;
    void RegisterPropertyInfo() override;

private:
    QWParametricChannel channel_;
    SGSignal out_;
};

class QWStereoParametric final : public QWParametricEqualiser {
public:
    explicit QWStereoParametric(SGDynSigContext* context);
    void Process() override;
    void RegisterPropertyInfo() override;

private:
    QWParametricChannel left_, right_;
    SGSignal leftOut_, rightOut_;
};

#include "contraptions/StereoBiquad.h"

#include <cmath>
#include <cstdint>

namespace {

using Extended = long double;  // coefficients are worked out in extended precision
constexpr Extended Pi = 3.141592653589793238462643383279502884L;

// Settings outside these bounds would make a section unstable or its
// coefficients overflow (a corner at 0 Hz, a bandwidth of half the sample rate
// or more, 10^(gain/20) beyond the doubles); no knob comes near them.
constexpr double MinFrequency = 1.0, MaxFrequency = 20000.0;  // Hz, below SampleRate / 2
constexpr double MaxGainDb = 120.0;

double Bounded(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;  // NaN too
    if (!(v <= hi)) return hi;
    return v;
}

void SetShelfCorner(QWShelfCoefficients& s, double fc) {
    const Extended w = 2 * Pi * Bounded(fc, MinFrequency, MaxFrequency) / static_cast<Extended>(SampleRate);
    s.cosW = static_cast<double>(std::cos(w));
    s.sinW = static_cast<double>(std::sin(w));
}

void SetShelfGain(QWShelfCoefficients& s, double gainDb) {
    const Extended A = std::pow(10.0L, static_cast<Extended>(Bounded(gainDb, -MaxGainDb, MaxGainDb)) / 40);
    s.A = static_cast<double>(A);
    const Extended a = s.A;
    s.beta = static_cast<double>(std::sqrt(a * a + 1 - (a - 1) * (a - 1)));  // sqrt(2A)
}

void ComputeLowShelf(QWShelfCoefficients& s) {
    const Extended A = s.A, c = s.cosW, h = static_cast<Extended>(s.beta) * s.sinW;
    const Extended a0 = (A + 1) + (A - 1) * c + h;
    s.b0 = static_cast<double>(A * ((A + 1) - (A - 1) * c + h) / a0);
    s.b1 = static_cast<double>(2 * A * ((A - 1) - (A + 1) * c) / a0);
    s.b2 = static_cast<double>(A * ((A + 1) - (A - 1) * c - h) / a0);
    s.a1 = static_cast<double>(-2 * ((A - 1) + (A + 1) * c) / a0);
    s.a2 = static_cast<double>(((A + 1) + (A - 1) * c - h) / a0);
}

void ComputeHighShelf(QWShelfCoefficients& s) {
    const Extended A = s.A, c = s.cosW, h = A * s.beta * s.sinW;
    const Extended a0 = (A + 1) - (A - 1) * c + h;
    s.b0 = static_cast<double>(A * ((A + 1) + (A - 1) * c + h) / a0);
    s.b1 = static_cast<double>(-2 * A * ((A - 1) + (A + 1) * c) / a0);
    s.b2 = static_cast<double>(A * ((A + 1) + (A - 1) * c - h) / a0);
    s.a1 = static_cast<double>(2 * ((A - 1) - (A + 1) * c) / a0);
    s.a2 = static_cast<double>(((A + 1) - (A - 1) * c - h) / a0);
}

void SetPeakCentre(QWPeakCoefficients& p, double fc) {
    const Extended w = 2 * Pi * Bounded(fc, MinFrequency, MaxFrequency) / static_cast<Extended>(SampleRate);
    p.d = static_cast<double>(-std::cos(w));
}

void SetPeakBandwidth(QWPeakCoefficients& p, double bw) {
    const Extended t = std::tan(Pi * Bounded(bw, MinFrequency, MaxFrequency) / static_cast<Extended>(SampleRate));
    p.a = static_cast<double>((1 - t) / (1 + t));
}

void SetPeakGain(QWPeakCoefficients& p, double gainDb) {
    p.G = static_cast<double>(std::pow(10.0L, static_cast<Extended>(Bounded(gainDb, -MaxGainDb, MaxGainDb)) / 20));
}

void ComputePeak(QWPeakCoefficients& p) {
    const Extended a = p.a, G = p.G;
    p.c0 = static_cast<double>(((1 + a) + G * (1 - a)) / 2);
    p.c1 = static_cast<double>((1 + a) * p.d);
    p.c2 = static_cast<double>(((1 + a) - G * (1 - a)) / 2);
}

// The filters of one channel for the length of a block, with coefficients and
// memories in locals so the per-sample chains stay in registers. Each section
// works in double precision and keeps its output and memories as floats.
struct ShelfRun {
    double b0, b1, b2, a1, a2;
    QWBiquadMemory m;

    ShelfRun(const QWShelfCoefficients& c, const QWBiquadMemory& memory)
        : b0(c.b0), b1(c.b1), b2(c.b2), a1(c.a1), a2(c.a2), m(memory) {}
    float Step(float x) {
        const double y = b0 * x + b1 * m.x1 + b2 * m.x2 - a1 * m.y1 - a2 * m.y2;
        m.x2 = m.x1;
        m.x1 = x;
        m.y2 = m.y1;
        m.y1 = static_cast<float>(y);
        return m.y1;
    }
};

struct PeakRun {
    double c0, c1, c2, a;
    QWBiquadMemory m;

    PeakRun(const QWPeakCoefficients& c, const QWBiquadMemory& memory)
        : c0(c.c0), c1(c.c1), c2(c.c2), a(c.a), m(memory) {}
    // The allpass denominator shares c1 with the numerator: 1 + c1 z^-1 + a z^-2.
    float Step(float x) {
        const double y = c0 * x + c1 * (static_cast<double>(m.x1) - m.y1) + c2 * m.x2 - a * m.y2;
        m.x2 = m.x1;
        m.x1 = x;
        m.y2 = m.y1;
        m.y1 = static_cast<float>(y);
        return m.y1;
    }
};

struct ChannelRun {
    SGDcBlocker dcBlocker;
    ShelfRun highShelf, lowShelf;
    PeakRun band1, band2;

    ChannelRun(const QWParametricEqualiser& eq, const QWParametricChannel& ch)
        : dcBlocker(ch.dcBlocker),
          highShelf(eq.HighShelf(), ch.highShelf),
          lowShelf(eq.LowShelf(), ch.lowShelf),
          band1(eq.Band1(), ch.band1),
          band2(eq.Band2(), ch.band2) {}
    // x is the dither value already added to the input sample.
    float Step(float x) { return band2.Step(band1.Step(lowShelf.Step(highShelf.Step(dcBlocker.Filter(x))))); }
    void Store(QWParametricChannel& ch) const {
        ch.dcBlocker = dcBlocker;
        ch.highShelf = highShelf.m;
        ch.lowShelf = lowShelf.m;
        ch.band1 = band1.m;
        ch.band2 = band2.m;
    }
};

// The dither's seed BlockLength values ahead: the stereo kind draws the right
// channel's noise after the left's, and this lets both run in one loop.
constexpr std::uint32_t LcgMultiplier = 1103515245u, LcgIncrement = 12345u;
struct LcgJump {
    std::uint32_t multiplier, increment;
};
constexpr LcgJump BlockJump() {
    LcgJump j{1u, 0u};
    for (unsigned i = 0; i < BlockLength; ++i) j = {j.multiplier * LcgMultiplier, j.increment * LcgMultiplier + LcgIncrement};
    return j;
}
constexpr LcgJump DitherBlockJump = BlockJump();

}  // namespace

// ---------------------------------------------------------------------------

QWParametricEqualiser::QWParametricEqualiser(SGDynSigContext* context, int channels)
    : SGSignalProcessor(context, channels, channels) {
    dither_.SetDenormalGuardRange();
}

void QWParametricEqualiser::RegisterEqualiserProperties(SGPropertyList::Info& info) {
    info.Register(this, HSCutoffFrequency, "HSCutoffFrequency");
    info.Register(this, HSGain, "HSGain");
    info.Register(this, BP1CenterFrequency, "BPCenterFrequency");
    info.Register(this, BP1Bandwidth, "BPBandwidth");
    info.Register(this, BP1Gain, "BPGain");
    info.Register(this, BP2CenterFrequency, "BPCenterFrequency");
    info.Register(this, BP2Bandwidth, "BPBandwidth");
    info.Register(this, BP2Gain, "BPGain");
    info.Register(this, LSCutoffFrequency, "LSCutoffFrequency");
    info.Register(this, LSGain, "LSGain");
}

void QWParametricEqualiser::UpdateCoefficients() {
    // Each section keeps what it derived from its other settings: a changed gain
    // alone reuses the stored cos w and sin w, and so on.
    auto take = [](SGDoubleProperty& property, auto apply) {
        if (!property.TakeChanged()) return false;
        apply(property.Value());
        return true;
    };
    bool band1 = take(BP1CenterFrequency, [this](double v) { SetPeakCentre(band1_, v); });
    band1 |= take(BP1Bandwidth, [this](double v) { SetPeakBandwidth(band1_, v); });
    band1 |= take(BP1Gain, [this](double v) { SetPeakGain(band1_, v); });
    if (band1) ComputePeak(band1_);

    bool band2 = take(BP2CenterFrequency, [this](double v) { SetPeakCentre(band2_, v); });
    band2 |= take(BP2Bandwidth, [this](double v) { SetPeakBandwidth(band2_, v); });
    band2 |= take(BP2Gain, [this](double v) { SetPeakGain(band2_, v); });
    if (band2) ComputePeak(band2_);

    bool low = take(LSCutoffFrequency, [this](double v) { SetShelfCorner(lowShelf_, v); });
    low |= take(LSGain, [this](double v) { SetShelfGain(lowShelf_, v); });
    if (low) ComputeLowShelf(lowShelf_);

    bool high = take(HSCutoffFrequency, [this](double v) { SetShelfCorner(highShelf_, v); });
    high |= take(HSGain, [this](double v) { SetShelfGain(highShelf_, v); });
    if (high) ComputeHighShelf(highShelf_);
}

// Per block and channel: dither noise, plus the input, through the DC blocker,
// the high shelf, the low shelf, band 1 and band 2. An input wired from the
// equaliser's own output reads the block before (each sample is read before
// it is written).

QWMonoParametric::QWMonoParametric(SGDynSigContext* context) : QWParametricEqualiser(context, 1) {
    SetOutletSignal(0, out_);
}

void QWMonoParametric::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        RegisterEqualiserProperties(info);
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWMonoParametric::Process() {
    UpdateCoefficients();
    const float* in = InletSignal(0).Data();
    float* out = out_.Data();
    SGDither dither = dither_;
    ChannelRun run(*this, channel_);
    for (unsigned i = 0; i < BlockLength; ++i) out[i] = run.Step(static_cast<float>(dither.Next()) + in[i]);
    run.Store(channel_);
    dither_ = dither;
}

QWStereoParametric::QWStereoParametric(SGDynSigContext* context) : QWParametricEqualiser(context, 2) {
    SetOutletSignal(0, leftOut_);
    SetOutletSignal(1, rightOut_);
}

void QWStereoParametric::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        RegisterEqualiserProperties(info);
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWStereoParametric::Process() {
    UpdateCoefficients();
    const float* inL = InletSignal(0).Data();
    const float* inR = InletSignal(1).Data();
    float* outL = leftOut_.Data();
    float* outR = rightOut_.Data();
    // The left channel takes the dither's next block of values, the right one the block after.
    SGDither ditherL = dither_;
    SGDither ditherR(static_cast<std::int32_t>(DitherBlockJump.multiplier * static_cast<std::uint32_t>(dither_.Seed()) +
                                               DitherBlockJump.increment));
    ditherR.SetDenormalGuardRange();
    ChannelRun left(*this, left_), right(*this, right_);
    for (unsigned i = 0; i < BlockLength; ++i) {
        const float l = static_cast<float>(ditherL.Next()) + inL[i];
        const float r = static_cast<float>(ditherR.Next()) + inR[i];
        outL[i] = left.Step(l);
        outR[i] = right.Step(r);
    }
    left.Store(left_);
    right.Store(right_);
    dither_ = ditherR;
}

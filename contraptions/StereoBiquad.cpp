#include "contraptions/StereoBiquad.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Each section works in double precision and keeps its output and memories as
// floats; the memories are held as doubles that carry float values, which
// spares a conversion at every use.
//
// The sections run as a wavefront: in one step the high shelf takes sample t,
// the low shelf t - 1, band 1 t - 2 and band 2 t - 3, each fed by the section
// before it from the step before. So one step's four sections are independent
// of each other and pair up in two-lane vectors, the shelves (high, low) and
// the bands (1, 2). A step's critical path is then one section, not four; run
// sample by sample, the four sections in series made a chain too long for the
// processor to overlap consecutive samples, at three times the cost.
using V2 = double __attribute__((vector_size(16)));
using V2f = float __attribute__((vector_size(8)));

inline double ToFloat(double v) { return static_cast<float>(v); }
#if defined(__SSE2__)
// Both lanes rounded to floats in one register (cvtpd2ps, cvtps2pd); the
// generic form lets the compiler park the float pair in an integer register
// between steps, which lengthens the chain.
inline V2 ToFloat(V2 v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
#else
inline V2 ToFloat(V2 v) { return __builtin_convertvector(__builtin_convertvector(v, V2f), V2); }
#endif

// One section's (or two sections') memories: previous inputs and outputs.
template <class T>
struct Memory {
    T x1, x2, y1, y2;
    void Push(T x, T y) {
        x2 = x1, x1 = x;
        y2 = y1, y1 = y;
    }
};

// The terms of older samples are summed first and those of the newest input
// and output last, which keeps a step's critical path short. (The sum is
// worked in doubles and rounded to a float, so its order shows only in the
// rare sample whose sum lies within a double's rounding of a float tie.)
template <class T>
struct Shelf {
    T b0, b1, b2, a1, a2;
    T Step(Memory<T>& m, T x) const {
        const T y = ToFloat((b1 * m.x1 + b2 * m.x2 - a2 * m.y2 - a1 * m.y1) + b0 * x);
        m.Push(x, y);
        return y;
    }
};

// A peaking band's allpass denominator shares c1 with its numerator: 1 + c1 z^-1 + a z^-2.
template <class T>
struct Peak {
    T c0, c1, c2, a;
    T Step(Memory<T>& m, T x) const {
        const T y = ToFloat((c2 * m.x2 - a * m.y2 + c0 * x) + c1 * (m.x1 - m.y1));
        m.Push(x, y);
        return y;
    }
};

Shelf<double> ScalarShelf(const QWShelfCoefficients& c) { return {c.b0, c.b1, c.b2, c.a1, c.a2}; }
Peak<double> ScalarPeak(const QWPeakCoefficients& c) { return {c.c0, c.c1, c.c2, c.a}; }
Shelf<V2> PairedShelf(const QWShelfCoefficients& p, const QWShelfCoefficients& q) {
    return {V2{p.b0, q.b0}, V2{p.b1, q.b1}, V2{p.b2, q.b2}, V2{p.a1, q.a1}, V2{p.a2, q.a2}};
}
Peak<V2> PairedPeak(const QWPeakCoefficients& p, const QWPeakCoefficients& q) {
    return {V2{p.c0, q.c0}, V2{p.c1, q.c1}, V2{p.c2, q.c2}, V2{p.a, q.a}};
}

Memory<double> Load(const QWBiquadMemory& m) { return {m.x1, m.x2, m.y1, m.y2}; }
void Store(const Memory<double>& m, QWBiquadMemory& to) {
    to = {static_cast<float>(m.x1), static_cast<float>(m.x2), static_cast<float>(m.y1), static_cast<float>(m.y2)};
}

// Runs one channel's four sections over a block; input() gives the next
// sample into the high shelf. The first three and last three steps of the
// wavefront are partly empty and run section by section.
template <class Input>
void FilterChannel(const QWParametricEqualiser& eq, QWParametricChannel& ch, Input input, float* out) {
    const Shelf<double> hs = ScalarShelf(eq.HighShelf()), ls = ScalarShelf(eq.LowShelf());
    const Peak<double> b1 = ScalarPeak(eq.Band1()), b2 = ScalarPeak(eq.Band2());
    Memory<double> mh = Load(ch.highShelf), ml = Load(ch.lowShelf), m1 = Load(ch.band1), m2 = Load(ch.band2);
    // Outputs of the sections still to be taken up by the next one.
    double h[3], l[2], p;
    h[0] = hs.Step(mh, input());
    h[1] = hs.Step(mh, input());
    l[0] = ls.Step(ml, h[0]);
    h[2] = hs.Step(mh, input());
    l[1] = ls.Step(ml, h[1]);
    p = b1.Step(m1, l[0]);

    const Shelf<V2> shelves = PairedShelf(eq.HighShelf(), eq.LowShelf());
    const Peak<V2> bands = PairedPeak(eq.Band1(), eq.Band2());
    Memory<V2> ms{V2{mh.x1, ml.x1}, V2{mh.x2, ml.x2}, V2{mh.y1, ml.y1}, V2{mh.y2, ml.y2}};
    Memory<V2> mb{V2{m1.x1, m2.x1}, V2{m1.x2, m2.x2}, V2{m1.y1, m2.y1}, V2{m1.y2, m2.y2}};
    // Lane 0 of `shelves` is the high shelf at t, lane 1 the low shelf at t - 1;
    // of `bands`, band 1 at t - 2 and band 2 at t - 3.
    V2 ys{h[2], l[1]}, yb{p, 0.0};
    // Each takes what the section before it put out a step before.
    for (unsigned t = 3; t < BlockLength; ++t) {
        const V2 xs{input(), ys[0]};
        const V2 xb{ys[1], yb[0]};
        ys = shelves.Step(ms, xs);
        yb = bands.Step(mb, xb);
        out[t - 3] = static_cast<float>(yb[1]);
    }
    mh = {ms.x1[0], ms.x2[0], ms.y1[0], ms.y2[0]};
    ml = {ms.x1[1], ms.x2[1], ms.y1[1], ms.y2[1]};
    m1 = {mb.x1[0], mb.x2[0], mb.y1[0], mb.y2[0]};
    m2 = {mb.x1[1], mb.x2[1], mb.y1[1], mb.y2[1]};
    // Drain: the low shelf takes the last sample, then band 1, then band 2.
    const double lLast = ls.Step(ml, ys[0]);
    const double p1 = b1.Step(m1, ys[1]);
    out[BlockLength - 3] = static_cast<float>(b2.Step(m2, yb[0]));
    const double p2 = b1.Step(m1, lLast);
    out[BlockLength - 2] = static_cast<float>(b2.Step(m2, p1));
    out[BlockLength - 1] = static_cast<float>(b2.Step(m2, p2));
    Store(mh, ch.highShelf);
    Store(ml, ch.lowShelf);
    Store(m1, ch.band1);
    Store(m2, ch.band2);
}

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
    SGDither dither = dither_;
    SGDcBlocker dcBlocker = channel_.dcBlocker;
    unsigned i = 0;
    auto input = [&]() -> double { return dcBlocker.Filter(static_cast<float>(dither.Next()) + in[i++]); };
    FilterChannel(*this, channel_, input, out_.Data());
    channel_.dcBlocker = dcBlocker;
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
    // The left channel runs first and draws the dither's next block of values,
    // the right one the block after. A right input wired from the left output
    // still hears the block before.
    const float* inL = InletSignal(0).Data();
    const float* inR = InletSignal(1).Data();
    if (&InletSignal(1) == &leftOut_) {
        previousLeft_ = leftOut_;
        inR = previousLeft_.Data();
    }
    SGDither dither = dither_;
    SGDcBlocker blocker = left_.dcBlocker;
    unsigned i = 0;
    auto inputL = [&]() -> double { return blocker.Filter(static_cast<float>(dither.Next()) + inL[i++]); };
    FilterChannel(*this, left_, inputL, leftOut_.Data());
    left_.dcBlocker = blocker;
    blocker = right_.dcBlocker;
    i = 0;
    auto inputR = [&]() -> double { return blocker.Filter(static_cast<float>(dither.Next()) + inR[i++]); };
    FilterChannel(*this, right_, inputR, rightOut_.Data());
    right_.dcBlocker = blocker;
    dither_ = dither;
}

#include "contraptions/StereoBiquad.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/sgsimd.h"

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

// The sections run as a wavefront in four lanes: a channel's high shelf, low
// shelf, band 1 and band 2. In step t section k takes sample t - 3k, which
// the section before it put out three steps earlier. So a step's sections are
// independent of each other, and every input of a step but the sections' own
// last outputs is known well ahead: the chain from one step to the next is the
// feedback term, one multiply and one subtraction. (With the sections closer
// together, the path from a section's output through the next section's input
// term comes back round before the feedback's and sets the pace.)
//
// Every section is y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2; a peaking band's
// allpass shares c1 between numerator and denominator (b1 = a1 = c1). The
// signal stays in double precision from section to section and from block to
// block; only the output is rounded to floats.
constexpr unsigned SectionsPerChannel = 4;
constexpr unsigned Skew = 3;                                     // samples between a section and the next
constexpr unsigned FillSteps = Skew * (SectionsPerChannel - 1);  // steps before the last section starts

// A channel's coefficients and memories, lane by lane.
struct Lanes {
    double b0[SectionsPerChannel], b1[SectionsPerChannel], b2[SectionsPerChannel];
    double a1[SectionsPerChannel], a2[SectionsPerChannel];
    double x1[SectionsPerChannel], x2[SectionsPerChannel], y1[SectionsPerChannel], y2[SectionsPerChannel];
};

QWBiquadMemory* Section(QWParametricChannel& ch, unsigned k) {
    QWBiquadMemory* order[] = {&ch.highShelf, &ch.lowShelf, &ch.band1, &ch.band2};
    return order[k];
}

Lanes LoadLanes(const QWParametricEqualiser& eq, QWParametricChannel& ch) {
    Lanes l;
    const QWShelfCoefficients* shelves[] = {&eq.HighShelf(), &eq.LowShelf()};
    for (unsigned k = 0; k < 2; ++k) {
        const QWShelfCoefficients& s = *shelves[k];
        l.b0[k] = s.b0, l.b1[k] = s.b1, l.b2[k] = s.b2, l.a1[k] = s.a1, l.a2[k] = s.a2;
    }
    const QWPeakCoefficients* peaks[] = {&eq.Band1(), &eq.Band2()};
    for (unsigned k = 2; k < 4; ++k) {
        const QWPeakCoefficients& p = *peaks[k - 2];
        l.b0[k] = p.c0, l.b1[k] = p.c1, l.b2[k] = p.c2, l.a1[k] = p.c1, l.a2[k] = p.a;
    }
    for (unsigned k = 0; k < SectionsPerChannel; ++k) {
        const QWBiquadMemory& m = *Section(ch, k);
        l.x1[k] = m.x1, l.x2[k] = m.x2, l.y1[k] = m.y1, l.y2[k] = m.y2;
    }
    return l;
}

void StoreMemories(const Lanes& l, QWParametricChannel& ch) {
    for (unsigned k = 0; k < SectionsPerChannel; ++k) *Section(ch, k) = {l.x1[k], l.x2[k], l.y1[k], l.y2[k]};
}

// The lanes with a sample in each of the wavefront's first steps (lane k from
// step Skew k on), as masks of all ones. In the last steps it is the other way
// round: in step BlockLength + t the lanes that were off in step t still have one.
constexpr auto LanesOnAtStart = [] {
    std::array<std::array<std::int64_t, SectionsPerChannel>, FillSteps> on{};
    for (unsigned t = 0; t < FillSteps; ++t)
        for (unsigned k = 0; k < SectionsPerChannel; ++k) on[t][k] = t >= Skew * k ? -1 : 0;
    return on;
}();

// The helpers below take and give vectors of 256 bits, which the baseline set
// passes differently from AVX (the compiler's warning). They are inlined into
// the block loops and used in this file alone, so no call crosses the two.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// A member of Lanes: one value per section.
using LaneArray = double (Lanes::*)[SectionsPerChannel];

// Channels' four lanes each, side by side in one vector: one channel in 256
// bits (AVX and up); two in 512 (two registers of 256 with AVX2), whose chains
// then run interleaved, each lane as it would alone ...
template <unsigned C>
struct WideTypes;
template <>
struct WideTypes<1> {
    using V = double __attribute__((vector_size(32)));
    using Mask = std::int64_t __attribute__((vector_size(32)));
};
template <>
struct WideTypes<2> {
    using V = double __attribute__((vector_size(64)));
    using Mask = std::int64_t __attribute__((vector_size(64)));
};

template <unsigned C>
struct Wide {
    static constexpr unsigned Channels = C;
    static constexpr unsigned Width = SectionsPerChannel * C;
    using V = typename WideTypes<C>::V;
    using Mask = typename WideTypes<C>::Mask;
    V v;

    friend Wide operator+(Wide a, Wide b) { return {a.v + b.v}; }
    friend Wide operator-(Wide a, Wide b) { return {a.v - b.v}; }
    friend Wide operator*(Wide a, Wide b) { return {a.v * b.v}; }
    static Wide Load(Lanes* const l[], LaneArray m) {
        double d[Width];
        for (unsigned c = 0; c < C; ++c) std::memcpy(d + SectionsPerChannel * c, l[c]->*m, sizeof(l[c]->*m));
        Wide q;
        std::memcpy(&q.v, d, sizeof q.v);
        return q;
    }
    void Store(Lanes* const l[], LaneArray m) const {
        double d[Width];
        std::memcpy(d, &v, sizeof d);
        for (unsigned c = 0; c < C; ++c) std::memcpy(l[c]->*m, d + SectionsPerChannel * c, sizeof(l[c]->*m));
    }
    static Mask LanesOn(unsigned t) {
        std::int64_t d[Width];
        for (unsigned c = 0; c < C; ++c)
            std::memcpy(d + SectionsPerChannel * c, LanesOnAtStart[t].data(), sizeof(LanesOnAtStart[t]));
        Mask on;
        std::memcpy(&on, d, sizeof on);
        return on;
    }
    // In each channel lanes 1 to 3 from lanes 0 to 2 of `before`, lane 0 the
    // channel's entering sample.
    static Wide Shifted(const double entering[], Wide before) {
        const double e = entering[0];
        if constexpr (C == 1) {
            return {__builtin_shufflevector(before.v, V{e, e, e, e}, 4, 0, 1, 2)};
        } else {
            const double f = entering[1];
            return {__builtin_shufflevector(before.v, V{e, e, e, e, f, f, f, f}, 8, 0, 1, 2, 12, 4, 5, 6)};
        }
    }
    // a in the lanes that are on, b in the others.
    static Wide Select(Mask on, Wide a, Wide b) {
        return {reinterpret_cast<V>((reinterpret_cast<Mask>(a.v) & on) | (reinterpret_cast<Mask>(b.v) & ~on))};
    }
    double Last(unsigned channel) const { return v[SectionsPerChannel * channel + 3]; }
};

// ... or as two of 128 bits, for the baseline's registers (which a vector of
// 256 bits would leave in memory).
struct Narrow {
    static constexpr unsigned Channels = 1;
    using V = double __attribute__((vector_size(16)));
    using M = std::int64_t __attribute__((vector_size(16)));
    struct Mask {
        M lo, hi;
        Mask operator~() const { return {~lo, ~hi}; }
    };
    V lo, hi;

    friend Narrow operator+(Narrow a, Narrow b) { return {a.lo + b.lo, a.hi + b.hi}; }
    friend Narrow operator-(Narrow a, Narrow b) { return {a.lo - b.lo, a.hi - b.hi}; }
    friend Narrow operator*(Narrow a, Narrow b) { return {a.lo * b.lo, a.hi * b.hi}; }
    static Narrow Load(Lanes* const l[], LaneArray m) {
        Narrow q;
        std::memcpy(&q.lo, l[0]->*m, sizeof q.lo);
        std::memcpy(&q.hi, l[0]->*m + 2, sizeof q.hi);
        return q;
    }
    void Store(Lanes* const l[], LaneArray m) const {
        std::memcpy(l[0]->*m, &lo, sizeof lo);
        std::memcpy(l[0]->*m + 2, &hi, sizeof hi);
    }
    static Mask LanesOn(unsigned t) {
        Mask on;
        std::memcpy(&on.lo, LanesOnAtStart[t].data(), sizeof on.lo);
        std::memcpy(&on.hi, LanesOnAtStart[t].data() + 2, sizeof on.hi);
        return on;
    }
    static Narrow Shifted(const double entering[], Narrow before) {
        return {V{entering[0], before.lo[0]}, V{before.lo[1], before.hi[0]}};
    }
    static V Select(M on, V a, V b) {
        return reinterpret_cast<V>((reinterpret_cast<M>(a) & on) | (reinterpret_cast<M>(b) & ~on));
    }
    static Narrow Select(Mask on, Narrow a, Narrow b) { return {Select(on.lo, a.lo, b.lo), Select(on.hi, a.hi, b.hi)}; }
    double Last(unsigned) const { return hi[1]; }
};

// One block of Q::Channels channels: the zero's part of each DC blocker, u
// (worked out from the dithered input beforehand), through the blocker's
// feedback and the four sections into out.
template <class Q>
inline __attribute__((always_inline)) void WavefrontBlock(Lanes* const l[], SGDcBlocker* const blocker[],
                                                          const float* const u[], float* const out[]) {
    constexpr unsigned C = Q::Channels;
    const Q b0 = Q::Load(l, &Lanes::b0), b1 = Q::Load(l, &Lanes::b1), b2 = Q::Load(l, &Lanes::b2),
            a1 = Q::Load(l, &Lanes::a1), a2 = Q::Load(l, &Lanes::a2);
    Q x1 = Q::Load(l, &Lanes::x1), x2 = Q::Load(l, &Lanes::x2), y1 = Q::Load(l, &Lanes::y1),
      y2 = Q::Load(l, &Lanes::y2);
    SGDcBlocker dc[C];
    for (unsigned c = 0; c < C; ++c) dc[c] = *blocker[c];

    // The DC blockers' outputs, each worked out Lead steps before the step that
    // takes it up: the blocker's chain then runs ahead of the sections' instead
    // of holding up their steps.
    constexpr unsigned Lead = 4;
    alignas(32) double entering[BlockLength][C];
    for (unsigned t = 0; t < Lead; ++t)
        for (unsigned c = 0; c < C; ++c) entering[t][c] = dc[c].Feedback(u[c][t]);
    // The last section's outputs, rounded to floats after the loop.
    alignas(32) double staged[C][BlockLength];

    // The first and last steps find some lanes without a sample of this
    // block. Those keep their memories, and h1, h2, h3 hold every lane's
    // results of the last three steps, kept or not: the next section takes up
    // results only of steps in which its lane had a sample.
    Q h1 = y1, h2 = y1, h3 = y1;
    for (unsigned t = 0; t < FillSteps; ++t) {
        const auto on = Q::LanesOn(t);
        for (unsigned c = 0; c < C; ++c) entering[t + Lead][c] = dc[c].Feedback(u[c][t + Lead]);
        const Q x = Q::Shifted(entering[t], h3);
        const Q y = (((b2 * x2 + b1 * x1) + b0 * x) - a2 * y2) - a1 * y1;
        x2 = Q::Select(on, x1, x2), x1 = Q::Select(on, x, x1);
        y2 = Q::Select(on, y1, y2), y1 = Q::Select(on, y, y1);
        h3 = h2, h2 = h1, h1 = y;
    }
    // Here every lane has a sample: h1 and h2 are the memories y1 and y2.
    for (unsigned t = FillSteps; t < BlockLength; ++t) {
        if (t + Lead < BlockLength)
            for (unsigned c = 0; c < C; ++c) entering[t + Lead][c] = dc[c].Feedback(u[c][t + Lead]);
        const Q x = Q::Shifted(entering[t], h3);
        const Q y = (((b2 * x2 + b1 * x1) + b0 * x) - a2 * y2) - a1 * y1;
        x2 = x1, x1 = x;
        h3 = y2, y2 = y1, y1 = y;
        for (unsigned c = 0; c < C; ++c) staged[c][t - FillSteps] = y.Last(c);
    }
    h1 = y1, h2 = y2;
    constexpr double none[C] = {};
    for (unsigned t = BlockLength; t < BlockLength + FillSteps; ++t) {
        const auto on = ~Q::LanesOn(t - BlockLength);
        const Q x = Q::Shifted(none, h3);
        const Q y = (((b2 * x2 + b1 * x1) + b0 * x) - a2 * y2) - a1 * y1;
        x2 = Q::Select(on, x1, x2), x1 = Q::Select(on, x, x1);
        y2 = Q::Select(on, y1, y2), y1 = Q::Select(on, y, y1);
        h3 = h2, h2 = h1, h1 = y;
        for (unsigned c = 0; c < C; ++c) staged[c][t - FillSteps] = y.Last(c);
    }

    x1.Store(l, &Lanes::x1), x2.Store(l, &Lanes::x2), y1.Store(l, &Lanes::y1), y2.Store(l, &Lanes::y2);
    for (unsigned c = 0; c < C; ++c) {
        *blocker[c] = dc[c];
        for (unsigned i = 0; i < BlockLength; ++i) out[c][i] = static_cast<float>(staged[c][i]);
    }
}

#pragma GCC diagnostic pop

// A channel's lanes in one register where the vector clones for AVX2 and up
// are taken; the baseline version has its 128-bit registers hold them in two.
SG_VECTOR_CLONES void WideBlock(Lanes* const l[], SGDcBlocker* const blocker[], const float* const u[],
                                float* const out[]) {
    WavefrontBlock<Wide<1>>(l, blocker, u, out);
}
SG_VECTOR_CLONES void PairBlock(Lanes* const l[], SGDcBlocker* const blocker[], const float* const u[],
                                float* const out[]) {
    WavefrontBlock<Wide<2>>(l, blocker, u, out);
}
void NarrowBlock(Lanes* const l[], SGDcBlocker* const blocker[], const float* const u[], float* const out[]) {
    WavefrontBlock<Narrow>(l, blocker, u, out);
}

#if SG_HAS_VECTOR_CLONES
const bool wideClones = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
constexpr bool wideClones = false;
#endif

// One channel's block: u through the DC blocker's feedback and the sections.
void FilterBlock(const QWParametricEqualiser& eq, QWParametricChannel& ch, const float* u, float* out) {
    Lanes l = LoadLanes(eq, ch);
    Lanes* lanes[] = {&l};
    SGDcBlocker* blockers[] = {&ch.dcBlocker};
    if (wideClones)
        WideBlock(lanes, blockers, &u, &out);
    else
        NarrowBlock(lanes, blockers, &u, &out);
    StoreMemories(l, ch);
}

// Two channels' blocks at once, each as FilterBlock gives it: where the wide
// clones are taken their chains interleave, and the block takes little longer
// than one channel's.
void FilterBlocks(const QWParametricEqualiser& eq0, QWParametricChannel& ch0, const float* u0, float* out0,
                  const QWParametricEqualiser& eq1, QWParametricChannel& ch1, const float* u1, float* out1) {
    if (!wideClones) {
        FilterBlock(eq0, ch0, u0, out0);
        FilterBlock(eq1, ch1, u1, out1);
        return;
    }
    Lanes l0 = LoadLanes(eq0, ch0), l1 = LoadLanes(eq1, ch1);
    Lanes* lanes[] = {&l0, &l1};
    SGDcBlocker* blockers[] = {&ch0.dcBlocker, &ch1.dcBlocker};
    const float* u[] = {u0, u1};
    float* out[] = {out0, out1};
    PairBlock(lanes, blockers, u, out);
    StoreMemories(l0, ch0);
    StoreMemories(l1, ch1);
}

// The dither's next block plus the input (each sum rounded to a float), and
// the zero's part of the DC blocker that takes them.
SG_VECTOR_CLONES void AddInto(float* __restrict x, const float* __restrict in) {
    for (unsigned i = 0; i < BlockLength; ++i) x[i] = x[i] + in[i];
}

void Feed(SGDither& dither, SGDcBlocker& blocker, const float* in, float* u) {
    alignas(32) float x[BlockLength];
    dither.Fill(x);
    AddInto(x, in);
    blocker.Feed(x, u);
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
// equaliser's own output reads the block before (the whole input block is
// read before any output is written).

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
    alignas(32) float u[BlockLength];
    Feed(dither_, channel_.dcBlocker, InletSignal(0).Data(), u);
    FilterBlock(*this, channel_, u, out_.Data());
}

bool QWMonoParametric::PairsWithItsKind() const { return wideClones; }

bool QWMonoParametric::ProcessAlongside(SGDynSigPipe& next) {
    auto* other = dynamic_cast<QWMonoParametric*>(&next);
    if (!other || !wideClones) return false;
    UpdateCoefficients();
    other->UpdateCoefficients();
    // Both inputs are read before either output is written: an equaliser wired
    // from its own output hears the block before, as it does alone.
    alignas(32) float u[2][BlockLength];
    Feed(dither_, channel_.dcBlocker, InletSignal(0).Data(), u[0]);
    Feed(other->dither_, other->channel_.dcBlocker, other->InletSignal(0).Data(), u[1]);
    FilterBlocks(*this, channel_, u[0], out_.Data(), *other, other->channel_, u[1], other->out_.Data());
    return true;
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
    // The left channel draws the dither's next block of values, the right one
    // the block after. Both inputs are read before either output is written,
    // so an input wired from an output hears the block before.
    alignas(32) float u[2][BlockLength];
    Feed(dither_, left_.dcBlocker, InletSignal(0).Data(), u[0]);
    Feed(dither_, right_.dcBlocker, InletSignal(1).Data(), u[1]);
    FilterBlocks(*this, left_, u[0], leftOut_.Data(), *this, right_, u[1], rightOut_.Data());
}

#include "contraptions/SDelay.h"

#include <algorithm>
#include <cmath>

#include "engine/sgditherlanes.h"
#include "engine/sgsimd.h"

namespace {
// The line holds the longest delay, 2000 ms; the ring's two extra blocks keep
// a tap that far back clear of the block being written. Every sample more
// would only be memory the line runs through.
constexpr double LineSeconds = QWSDelay::MaxDelayMs * 0.001;
// 120 beats per minute, for a processor not yet placed in a graph.
constexpr double DefaultSamplesPerTick = SampleRate / 48.0;

// Keeps a value from a document usable: NaN gives 0, and beyond -1..1 a loop
// would grow until it overflowed and then never recover.
// Where a tap reads in the ring: sample i and the one after it, mixed by f.
struct TapPlace {
    int i;
    float f;
};

// As SGDelayLine::Read places a read of delaySeconds behind the block about to be written.
TapPlace PlaceTap(const SGDelayLine& line, double delaySeconds) {
    const int length = line.Length();
    double p = line.WriteIndex() - std::min(delaySeconds * SampleRate, static_cast<double>(length));
    if (p < 0.0) p += length;
    int i = static_cast<int>(p);
    const float f = static_cast<float>(p - i);
    if (i >= length) i -= length;
    return {i, f};
}

// One block of both taps, the feed and the mix. The taps read pl[0 .. N] and
// pr[0 .. N]; the feed is the dither's next value, plus the input, plus the
// right tap times the feedback, added in that order, and the dither's values
// are drawn here, 32 at a time, rather than stored in the ring and read back.
// Wholes says both taps fall on whole samples (fl and fr are 0): each tap is
// then its sample, which the interpolation gives too for every finite sample
// (the ring never holds -0: the dither is never -0, and a sum that cancels is
// +0), and the compiler drops the second read of each tap.
template <bool Wholes>
__attribute__((always_inline)) inline void DelayBlockWith(const float* __restrict pl, float fl,
                                                          const float* __restrict pr, float fr,
                                                          const float* __restrict in, float feedback, float wet,
                                                          float dry, SGDither& dither, float* __restrict feed,
                                                          float* __restrict left, float* __restrict right) {
    SGDitherLanes noise(dither);
    for (unsigned k0 = 0; k0 < BlockLength; k0 += SGDitherLanes::Lanes) {
        alignas(32) float d[SGDitherLanes::Lanes];
        noise.Draw(d);
        for (unsigned j = 0; j < SGDitherLanes::Lanes; ++j) {
            const unsigned k = k0 + j;
            const float l = Wholes ? pl[k] : pl[k] + (pl[k + 1] - pl[k]) * fl;
            const float r = Wholes ? pr[k] : pr[k] + (pr[k + 1] - pr[k]) * fr;
            const float x = in[k];
            const float dryPart = x * dry;
            feed[k] = d[j] + x + r * feedback;
            left[k] = l * wet + dryPart;
            right[k] = r * wet + dryPart;
        }
    }
    noise.Store(dither);
}

SG_VECTOR_CLONES void DelayBlock(const float* __restrict pl, float fl, const float* __restrict pr, float fr,
                                 const float* __restrict in, float feedback, float wet, float dry, SGDither& dither,
                                 float* __restrict feed, float* __restrict left, float* __restrict right) {
    if (fl == 0.0f && fr == 0.0f)
        DelayBlockWith<true>(pl, fl, pr, fr, in, feedback, wet, dry, dither, feed, left, right);
    else
        DelayBlockWith<false>(pl, fl, pr, fr, in, feedback, wet, dry, dither, feed, left, right);
}

float LoopGain(double feedback) { return std::isnan(feedback) ? 0.0f : static_cast<float>(std::clamp(feedback, -1.0, 1.0)); }
}  // namespace

QWSDelay::QWSDelay(SGDynSigContext* context) : SGSignalProcessor(context, 1, 2), line_(LineSeconds) {
    dither_.SetDenormalGuardRange();
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
}

void QWSDelay::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, LeftDelay, "LeftDelay", "(ms)");
        info.Register(this, RightDelay, "RightDelay", "(ms)");
        info.Register(this, Feedback, "Feedback");
        info.Register(this, WetDryMix, "WetDryMix");
        info.Register(this, DelayUnits, "DelayUnits", "0 - ms, 1 - sq");
        info.SetInitialised();
    }
    BindProperties(info);
}

double QWSDelay::MsPerSemiquaver(double samplesPerTick) { return samplesPerTick * 6.0 / SampleRate * 1000.0; }

double QWSDelay::MsPerSemiquaver() const {
    return MsPerSemiquaver(Context() ? Context()->SamplesPerTick() : DefaultSamplesPerTick);
}

int QWSDelay::SemiquaversToMs(int semiquavers, double msPerSemiquaver) {
    const double ms = semiquavers * msPerSemiquaver;
    // Limited to what an int holds; the delay itself is clamped later.
    return ms >= 2e9 ? 2000000000 : ms <= -2e9 ? -2000000000 : std::isnan(ms) ? 0 : static_cast<int>(ms);
}

int QWSDelay::MsToSemiquavers(int ms, double msPerSemiquaver) {
    const double sq = (static_cast<double>(ms) + 1.0) / msPerSemiquaver;
    if (!(sq >= MinSemiquavers)) return MinSemiquavers;  // NaN too
    return sq >= 2e9 ? 2000000000 : static_cast<int>(sq);
}

int QWSDelay::EffectiveDelayMs(int stored, int units, double msPerSemiquaver) {
    if (units != duSemiquavers) return std::clamp(stored, MinDelayMs, MaxDelayMs);
    // trunc(stored * ms per semiquaver), clamped; clamping first gives the same
    // whole number and keeps huge or NaN products out of the int conversion.
    const double ms = stored * msPerSemiquaver;
    if (!(ms >= MinDelayMs)) return MinDelayMs;
    return ms >= MaxDelayMs ? MaxDelayMs : static_cast<int>(ms);
}

void QWSDelay::Process() {
    // Wired to itself, the inlet reads an outlet about to be overwritten: keep
    // last block's output, as every other feedback loop of the graph hears it.
    const SGSignal* input = &InletSignal(0);
    if (input == &left_ || input == &right_) {
        selfInput_ = *input;
        input = &selfInput_;
    }

    const int units = DelayUnits.Value();
    const double msPerSq = units == duSemiquavers ? MsPerSemiquaver() : 0.0;
    const int leftMs = EffectiveDelayMs(LeftDelay.Value(), units, msPerSq);
    const int rightMs = EffectiveDelayMs(RightDelay.Value(), units, msPerSq);

    const TapPlace leftTap = PlaceTap(line_, leftMs * 0.001);
    const TapPlace rightTap = PlaceTap(line_, rightMs * 0.001);

    if (WetDryMix.TakeChanged()) gains_.Set(WetDryMix.Value());
    const float feedback = LoopGain(Feedback.Value());

    // Both taps, the feed (right tap before the mix, plus dither and input) and
    // the mix in one pass. Both taps lie at least 20 ms behind the block about
    // to be written and at most the ring's length less a block, so the feed
    // goes straight into the ring's block about to be written.
    const float* ring = line_.Buffer();
    const int length = line_.Length();
    alignas(32) float leftWindow[BlockLength + 1], rightWindow[BlockLength + 1];
    constexpr int n = static_cast<int>(BlockLength);
    const float* leftTaps = SGRingWindow(ring, length, leftTap.i, n, leftWindow);
    const float* rightTaps = SGRingWindow(ring, length, rightTap.i, n, rightWindow);
    DelayBlock(leftTaps, leftTap.f, rightTaps, rightTap.f, input->Data(), feedback, gains_.Wet(), gains_.Dry(), dither_,
               line_.WriteBlock(), left_.Data(), right_.Data());
    line_.Advance();
}

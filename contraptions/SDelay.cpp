#include "contraptions/SDelay.h"

#include <algorithm>
#include <cmath>

#include "engine/sgsimd.h"

namespace {
// The line holds the longest delay, 2000 ms, with room to spare.
constexpr double LineSeconds = 2.1;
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

// n samples of both taps, the feed and the mix. The taps read pl[0 .. n] and
// pr[0 .. n]; feed holds the dither on entry.
SG_VECTOR_CLONES void DelaySegment(const float* __restrict pl, float fl, const float* __restrict pr, float fr,
                                   const float* __restrict in, float feedback, float wet, float dry,
                                   float* __restrict feed, float* __restrict left, float* __restrict right, int n) {
    for (int j = 0; j < n; ++j) {
        const float l = pl[j] + (pl[j + 1] - pl[j]) * fl;
        const float r = pr[j] + (pr[j + 1] - pr[j]) * fr;
        const float x = in[j];
        const float dryPart = x * dry;
        feed[j] = feed[j] + x + r * feedback;
        left[j] = l * wet + dryPart;
        right[j] = r * wet + dryPart;
    }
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
    // the mix in one pass, split where either tap runs over the end of the
    // ring. Both taps lie at least 20 ms behind the block about to be
    // written and at most the ring's length less a block, so the feed goes
    // straight into the ring's block about to be written.
    float* feed = line_.WriteBlock();
    dither_.Fill(feed);
    const float* ring = line_.Buffer();
    const int length = line_.Length();
    const int n = static_cast<int>(BlockLength);
    for (int k = 0; k < n;) {
        int il = leftTap.i + k, ir = rightTap.i + k;
        if (il >= length) il -= length;
        if (ir >= length) ir -= length;
        const int end = std::min({n, k + length - il, k + length - ir});
        DelaySegment(ring + il, leftTap.f, ring + ir, rightTap.f, input->Data() + k, feedback, gains_.Wet(),
                     gains_.Dry(), feed + k, left_.Data() + k, right_.Data() + k, end - k);
        k = end;
    }
    line_.Advance();
}

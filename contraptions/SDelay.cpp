#include "contraptions/SDelay.h"

#include <algorithm>
#include <cmath>

namespace {
// The line holds the longest delay, 2000 ms, with room to spare.
constexpr double LineSeconds = 2.1;
// 120 beats per minute, for a processor not yet placed in a graph.
constexpr double DefaultSamplesPerTick = SampleRate / 48.0;

// Keeps a value from a document usable: NaN gives 0, and beyond -1..1 a loop
// would grow until it overflowed and then never recover.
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

    line_.Read(left_, leftMs * 0.001);
    line_.Read(right_, rightMs * 0.001);

    if (WetDryMix.TakeChanged()) gains_.Set(WetDryMix.Value());
    const float feedback = LoopGain(Feedback.Value());
    const float wet = gains_.Wet(), dry = gains_.Dry();

    // The feed takes the right tap before the mix. Both taps lie at least 20 ms
    // behind the block about to be written, so writing after reading is safe.
    dither_.Fill(feed_);
    const float* in = input->Data();
    float* feed = feed_.Data();
    float* left = left_.Data();
    float* right = right_.Data();
    for (unsigned i = 0; i < BlockLength; ++i) {
        const float x = in[i];
        const float r = right[i];
        feed[i] = feed[i] + x + r * feedback;
        left[i] = left[i] * wet + x * dry;
        right[i] = r * wet + x * dry;
    }
    line_.Write(feed_);
}

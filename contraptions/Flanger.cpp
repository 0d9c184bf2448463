#include "contraptions/Flanger.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double CombSeconds = 0.1;
constexpr unsigned LfoPoints = 1024;
}  // namespace

QWFlanger::QWFlanger(SGDynSigContext* context)
    : SGSignalProcessor(context, 1, 1), comb_(CombSeconds), lfoTable_(LfoPoints), lfo_(lfoTable_) {
    lfoTable_.AddSine(1, 0.5, 0, 0.5);
    dither_.SetDenormalGuardRange();
    SetOutletSignal(0, out_);
}

void QWFlanger::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, MinFrequency, "MinFrequency");
        info.Register(this, MaxFrequency, "MaxFrequency");
        info.Register(this, Rate, "Rate");
        info.Register(this, Feedback, "Feedback");
        info.Register(this, WetDryMix, "WetDryMix");
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWFlanger::Process() {
    // Wired to itself, the inlet reads the outlet about to be overwritten: keep
    // last block's output, as every other feedback loop of the graph hears it.
    const SGSignal* input = &InletSignal(0);
    if (input == &out_) {
        selfInput_ = *input;
        input = &selfInput_;
    }

    if (Rate.TakeChanged()) lfo_.SetIncrement(LfoPoints / ((SampleRate / BlockLength) / Rate.Value()));
    if (Feedback.TakeChanged()) {
        // Beyond -1..1 the loop would grow until it overflowed and never recover.
        const double feedback = Feedback.Value();
        comb_.SetGainTarget(std::isnan(feedback) ? 0.0 : std::clamp(feedback, -1.0, 1.0));
    }
    if (WetDryMix.TakeChanged()) gains_.Set(WetDryMix.Value());

    // The sweep moves once per block; the comb glides its delay across the block.
    const double v = lfo_.Tick();
    const double low = MinFrequency.Value(), high = MaxFrequency.Value();
    const float f = static_cast<float>(low + v * (high - low));
    // A comb already resting on the new delay stays on its fixed tap (a
    // standing sweep costs no per-sample work); Tune would start a glide of zero.
    const SGVInterp& delay = comb_.DelayRamp();
    if (!(delay.StepsLeft() == 0 && delay.Value() == SampleRate / f && comb_.Frequency() == f)) comb_.Tune(f);

    dcBlocker_.Filter(*input, out_);
    dither_.Add(out_);
    comb_.Process(out_, out_);
    gains_.Apply(out_, *input);
}

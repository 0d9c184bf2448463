#include "contraptions/Combs5.h"

#include <string>

namespace {
constexpr double CombSeconds = 0.06;
}  // namespace

QW5Combs::QW5Combs(SGDynSigContext* context)
    : SGSignalProcessor(context, 1, 1),
      combs_{SGComb(CombSeconds), SGComb(CombSeconds), SGComb(CombSeconds), SGComb(CombSeconds),
             SGComb(CombSeconds)} {
    dither_.SetDenormalGuardRange();
    SetOutletSignal(0, out_);
}

void QW5Combs::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, InputGain, "InputGain");
        for (int k = 0; k < CombCount; ++k) info.Register(this, Frequency[k], "Frequency_" + std::to_string(k));
        for (int k = 0; k < CombCount; ++k) info.Register(this, ReverbTime[k], "ReverbTime_" + std::to_string(k));
        for (int k = 0; k < CombCount; ++k) info.Register(this, Gain[k], "Gain_" + std::to_string(k));
        info.SetInitialised();
    }
    BindProperties(info);
}

void QW5Combs::Process() {
    for (int k = 0; k < CombCount; ++k) {
        if (Frequency[k].TakeChanged()) combs_[k].Tune(Frequency[k].Value());
        // The comb's stored frequency is the loop it really plays (a frequency
        // too low for the ring is stored as the lowest it holds), so the decay
        // time comes out right.
        if (ReverbTime[k].TakeChanged())
            combs_[k].SetGainTarget(SGDecayGain(combs_[k].Frequency(), ReverbTime[k].Value()));
    }

    // The feed is complete before out is written, so an input wired from this
    // comb bank's own outlet reads last block's output.
    dither_.Fill(feed_);
    feed_.AddScaled(InletSignal(0), static_cast<float>(InputGain.Value()));
    dcBlocker_.Filter(feed_, feed_);

    // Comb 0 replaces the output, the others add to it: out = 0 + y0 * g0 is y0 * g0.
    out_ = 0.0f;
    for (int k = 0; k < CombCount; ++k) combs_[k].ProcessAdd(feed_, out_, static_cast<float>(Gain[k].Value()));
}

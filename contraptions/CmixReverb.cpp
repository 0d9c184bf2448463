#include "contraptions/CmixReverb.h"

QWCmixReverb::QWCmixReverb(SGDynSigContext* context) : SGSignalProcessor(context, 1, 2) {
    dither_.SetDenormalGuardRange();
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
}

void QWCmixReverb::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, ReverbTime, "ReverbTime");
        info.Register(this, WetDryMix, "WetDryMix");
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWCmixReverb::Process() {
    // Wired to itself, the inlet reads an outlet about to be overwritten: keep
    // last block's output, as every other feedback loop of the graph hears it.
    const SGSignal* input = &InletSignal(0);
    if (input == &left_ || input == &right_) {
        selfInput_ = *input;
        input = &selfInput_;
    }

    if (ReverbTime.TakeChanged()) reverb_.SetReverbTime(ReverbTime.Value());
    if (WetDryMix.TakeChanged()) gains_.Set(WetDryMix.Value());
    // The reverb's input is the dither plus the input, one value per sample;
    // the mix takes the input as it came.
    reverb_.Process(*input, dither_, left_, right_, gains_.Wet(), gains_.Dry());
}

// "NastyReverb": mono in, stereo out through SGCmixReverb, with reverb time and
// an equal-power wet/dry mix.
#pragma once

#include "engine/sgprocessor.h"
#include "engine/sgreverb.h"

class QWCmixReverb : public SGSignalProcessor {
public:
    explicit QWCmixReverb(SGDynSigContext* context);
    void Process() override;
    void RegisterPropertyInfo() override;

    SGDoubleProperty ReverbTime{1.0};  // seconds to decay by 60 dB, 0.1..10 in the editor
    SGDoubleProperty WetDryMix{0.5};   // 0 dry .. 1 wet

    const SGCmixReverb& Reverb() const { return reverb_; }

private:
    SGCmixReverb reverb_;
    SGSignal left_;
    SGSignal right_;
    SGSignal selfInput_;  // the input when the reverb is wired to itself
    SGEqualPowerMix gains_;
    SGDither dither_;
};

// "Flanger": a feedback comb whose loop frequency a sine LFO sweeps between
// MinFrequency and MaxFrequency, mixed with the dry input.
#pragma once

#include "engine/sgdelay.h"
#include "engine/sgprocessor.h"
#include "engine/sgtables.h"

class QWFlanger : public SGSignalProcessor {
public:
    explicit QWFlanger(SGDynSigContext* context);
    void Process() override;
    void RegisterPropertyInfo() override;

    SGDoubleProperty MinFrequency{440.0};   // Hz, comb loop frequency at the bottom of the sweep
    SGDoubleProperty MaxFrequency{1600.0};  // Hz, at the top
    SGDoubleProperty Rate{1.0};             // Hz of the sweep
    SGDoubleProperty Feedback{0.9};         // comb feedback gain, used within -1..1
    SGDoubleProperty WetDryMix{0.7};        // 0 dry .. 1 wet

    // The comb's ring (0.1 s) holds loops down to about 9.6 Hz; a frequency
    // below that plays at the lowest the ring holds.
    double LowestFrequency() const { return SampleRate / comb_.MaxDelay(); }

private:
    SGSignal out_;
    SGSignal selfInput_;  // the input when the flanger is wired to itself
    SGComb comb_;
    SGDcBlocker dcBlocker_;
    SGEqualPowerMix gains_;
    SGFunctionTable lfoTable_;  // one cycle of 0.5 + 0.5 sin, 1024 points
    SGOscillator lfo_;          // stepped once per block: its increment is table points per block
    SGDither dither_;
};

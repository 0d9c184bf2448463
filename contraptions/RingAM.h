// "RingAM": multiplies its input (inlet 0) by a second input (inlet 1) when one
// is wired, otherwise by an internal sine, as ring modulation (carrier -1..1)
// or amplitude modulation (carrier 0..1).
#pragma once

#include "engine/sgprocessor.h"
#include "engine/sgtables.h"

class QWRingAM : public SGSignalProcessor {
public:
    explicit QWRingAM(SGDynSigContext* context);
    void Process() override;
    void RegisterPropertyInfo() override;

    SGDoubleProperty Frequency{440.0};  // Hz of the internal carrier
    SGBoolProperty AM{false};            // false ring modulation, true amplitude modulation

private:
    SGSignal out_;
    SGSignal work_;
    // Each input is DC-blocked first: an offset would otherwise come out as the
    // carrier itself.
    SGDcBlocker inputBlocker_, modulatorBlocker_;
    SGFunctionTable sine_;  // one cycle, 1024 points
    SGOscillator carrier_;
    SGDither dither_;  // +-2^-15 ahead of the DC blockers keeps them out of denormals
};

// "5Combs": five tuned feedback combs in parallel, each with its loop
// frequency, decay time and output gain, behind one input gain.
#pragma once

#include "engine/sgdelay.h"
#include "engine/sgprocessor.h"

class QW5Combs : public SGSignalProcessor {
public:
    static constexpr int CombCount = 5;

    explicit QW5Combs(SGDynSigContext* context);
    void Process() override;
    void RegisterPropertyInfo() override;

    SGDoubleProperty InputGain{0.0};  // 0..1; silent until raised
    // Hz, 16..2000 in the editor. A comb's 0.06 s ring holds loops down to
    // about 15.7 Hz; a lower frequency plays at the lowest the ring holds.
    SGDoubleProperty Frequency[CombCount]{SGDoubleProperty{110.0}, SGDoubleProperty{220.0}, SGDoubleProperty{440.0},
                                          SGDoubleProperty{880.0}, SGDoubleProperty{1760.0}};
    // Seconds to decay by 60 dB, applied with the comb's frequency at the time
    // it is set: a later frequency change alone keeps the old loop gain.
    SGDoubleProperty ReverbTime[CombCount]{SGDoubleProperty{1.0}, SGDoubleProperty{2.0}, SGDoubleProperty{3.0},
                                           SGDoubleProperty{4.0}, SGDoubleProperty{5.0}};
    SGDoubleProperty Gain[CombCount]{SGDoubleProperty{1.0}, SGDoubleProperty{0.5}, SGDoubleProperty{0.25},
                                     SGDoubleProperty{0.125}, SGDoubleProperty{0.0625}};  // output gains

    const SGComb& Comb(int k) const { return combs_[k]; }

private:
    SGSignal feed_;
    SGSignal out_;
    SGComb combs_[CombCount];
    SGDcBlocker dcBlocker_;
    SGDither dither_;
};

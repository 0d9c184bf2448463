// A small reverberator: four parallel feedback combs, one series allpass and
// two parallel output allpasses that decorrelate left and right.
#pragma once

#include "engine/sgdelay.h"
#include "engine/sgsignal.h"

class SGCmixReverb {
public:
    static constexpr int CombCount = 4;
    static constexpr int AllpassCount = 3;

    // Builds the elements at their fixed loop times and sets the reverb time to 1 s.
    SGCmixReverb();
    SGCmixReverb(const SGCmixReverb&) = delete;
    SGCmixReverb& operator=(const SGCmixReverb&) = delete;

    // Seconds for the combs to decay by 60 dB. Not positive (or NaN) gives no
    // feedback: only the first reflection of each comb is heard.
    void SetReverbTime(double seconds);
    // One block: the input is DC-blocked, run through the four combs in
    // parallel, then allpass 1 at a quarter of the level, then allpass 2 into
    // left and allpass 3 into right. left may be the input signal itself.
    void Process(const SGSignal& in, SGSignal& left, SGSignal& right);

    const SGComb& Comb(int i) const { return combs_[i]; }
    const SGAllpass& Allpass(int i) const { return allpasses_[i]; }

private:
    SGComb combs_[CombCount];
    SGAllpass allpasses_[AllpassCount];
    SGDcBlocker dcBlocker_;
    SGSignal a_, b_, c_;
};

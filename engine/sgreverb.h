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
    // One block: the input is DC-blocked (SGDcBlocker::FilterBlock), run through the four combs in
    // parallel, then allpass 1 at a quarter of the level, then allpass 2 into
    // left and allpass 3 into right. left may be the input signal itself.
    void Process(const SGSignal& in, SGSignal& left, SGSignal& right);
    // The same with one value of the dither added to each input sample first.
    void Process(const SGSignal& in, SGDither& dither, SGSignal& left, SGSignal& right);
    // The same again, each output then mixed with the input (without the
    // dither): out = reverb * wet + in * dry. left and right may not be in.
    void Process(const SGSignal& in, SGDither& dither, SGSignal& left, SGSignal& right, float wet, float dry);

    const SGComb& Comb(int i) const { return combs_[i]; }
    const SGAllpass& Allpass(int i) const { return allpasses_[i]; }

    // The elements run by the reverb's own block loop, which gives exactly
    // what their block forms give: every comb loop is longer than a block, so
    // a block reads only what earlier blocks wrote.
    class FastComb : public SGComb {
    public:
        using SGComb::SGComb;

    private:
        friend class SGCmixReverb;
        float* WritePointer() { return buffer_.get() + writeIndex_; }
        // Keeps the guard element and moves on by a block.
        void FinishBlock();
    };
    class FastAllpass : public SGAllpass {
    public:
        using SGAllpass::SGAllpass;

    private:
        friend class SGCmixReverb;
        // The block before and this one, one after the other, so that a read
        // lying in either is one contiguous load (the loops are shorter than a
        // block). The ring of the block form is left unused.
        alignas(64) float line_[2 * BlockLength] = {};
    };

private:
    template <bool dithered, bool mixed>
    void Run(const SGSignal& in, SGDither* dither, SGSignal& left, SGSignal& right, float wet, float dry);

    FastComb combs_[CombCount];
    FastAllpass allpasses_[AllpassCount];
    SGDcBlocker blocker_;  // its block form, the feedback a scan (FilterBlock)
};

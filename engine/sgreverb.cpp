#include "engine/sgreverb.h"

#include <cmath>

namespace {
// Loop times in seconds, kept in single precision as the reverb was voiced.
// The comb times are mutually prime in samples, so their echoes do not pile up.
constexpr float CombLoop[SGCmixReverb::CombCount] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
constexpr float Allpass1Loop = 0.005f;
constexpr float Allpass2Loop = 0.0017f;
constexpr float Allpass3Loop = 0.0017f * 1.01f;  // 1 % longer than the left one: the stereo spread
// Every ring holds its loop plus 0.1 s of headroom.
constexpr double Headroom = 0.1;
// Allpass coefficients about 0.7: 0.001^(k * loop time), k chosen per allpass.
constexpr double Allpass1Decay = 10.326844632622501;
constexpr double Allpass23Decay = 30.37298019681691;

// An element tuned to 1 / loop time: its first tuning jumps to SampleRate * loop samples.
template <class Filter>
void TuneToLoop(Filter& f, float loop) {
    f.Tune(1.0 / static_cast<double>(loop));
}
}  // namespace

SGCmixReverb::SGCmixReverb()
    : combs_{SGComb(CombLoop[0] + Headroom), SGComb(CombLoop[1] + Headroom), SGComb(CombLoop[2] + Headroom),
             SGComb(CombLoop[3] + Headroom)},
      allpasses_{SGAllpass(Allpass1Loop + Headroom), SGAllpass(Allpass2Loop + Headroom),
                 SGAllpass(Allpass2Loop + Headroom)} {  // the right allpass's ring is sized like the left one
    for (int i = 0; i < CombCount; ++i) TuneToLoop(combs_[i], CombLoop[i]);
    TuneToLoop(allpasses_[0], Allpass1Loop);
    allpasses_[0].SetGainTarget(std::pow(0.001, Allpass1Decay * Allpass1Loop));
    TuneToLoop(allpasses_[1], Allpass2Loop);
    allpasses_[1].SetGainTarget(std::pow(0.001, Allpass23Decay * Allpass2Loop));
    TuneToLoop(allpasses_[2], Allpass3Loop);
    allpasses_[2].SetGainTarget(std::pow(0.001, Allpass23Decay * Allpass3Loop));
    SetReverbTime(1.0);
}

void SGCmixReverb::SetReverbTime(double seconds) {
    for (SGComb& comb : combs_) comb.SetGainTarget(SGDecayGain(comb.Frequency(), seconds));
}

void SGCmixReverb::Process(const SGSignal& in, SGSignal& left, SGSignal& right) {
    dcBlocker_.Filter(in, a_);
    // The combs' delays are set once and never glide, so the add form reads the
    // same fixed tap as the block form; summing in place saves a pass per comb.
    combs_[0].ProcessBlock(a_, c_);
    for (int i = 1; i < CombCount; ++i) combs_[i].ProcessAdd(a_, c_, 1.0f);
    allpasses_[0].ProcessBlock(c_, b_);
    b_ *= 0.25f;
    allpasses_[1].ProcessBlock(b_, left);
    allpasses_[2].ProcessBlock(b_, right);
}

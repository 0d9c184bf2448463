#include "contraptions/Mixers.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace {

template <std::size_t... I>
std::array<SGDoubleProperty, sizeof...(I)> PropertiesOf(double value, std::index_sequence<I...>) {
    return {{((void)I, SGDoubleProperty(value))...}};
}

std::string IndexedName(const char* pattern, int index) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, index);
    return name;
}

// Signals are allocated 64-byte aligned; saying so spares the vectoriser its peeling.
inline const float* Aligned(const float* p) { return static_cast<const float*>(__builtin_assume_aligned(p, 64)); }
inline float* Aligned(float* p) { return static_cast<float*>(__builtin_assume_aligned(p, 64)); }

// One contributing input whose gain holds still for the whole block.
struct MonoTerm {
    const float* in;
    float gain;
};
struct StereoTerm {
    const float* left;
    const float* right;
    float leftGain, rightGain;
};

// out = (First ? 0 : out) + in0 * g0 + in1 * g1 + ..., added from left to right:
// the same sums, in the same order, as one pass per input, but one trip through
// the output instead of K. No input may be the output itself.
template <int K, bool First>
void MixMonoGroup(float* __restrict out, const MonoTerm* t) {
    const float* __restrict a0 = Aligned(t[0].in);
    const float* __restrict a1 = Aligned(t[K > 1 ? 1 : 0].in);
    const float* __restrict a2 = Aligned(t[K > 2 ? 2 : 0].in);
    const float* __restrict a3 = Aligned(t[K > 3 ? 3 : 0].in);
    const float g0 = t[0].gain, g1 = t[K > 1 ? 1 : 0].gain, g2 = t[K > 2 ? 2 : 0].gain, g3 = t[K > 3 ? 3 : 0].gain;
    out = Aligned(out);
    for (unsigned i = 0; i < BlockLength; ++i) {
        float acc;
        if constexpr (First)
            acc = a0[i] * g0;
        else
            acc = out[i] + a0[i] * g0;
        if constexpr (K > 1) acc = acc + a1[i] * g1;
        if constexpr (K > 2) acc = acc + a2[i] * g2;
        if constexpr (K > 3) acc = acc + a3[i] * g3;
        out[i] = acc;
    }
}

void MixMono(float* out, const MonoTerm* t, int count) {
    bool first = true;
    while (count > 0) {
        const int k = std::min(count, 4);
        switch (k * 2 + (first ? 1 : 0)) {
            case 2: MixMonoGroup<1, false>(out, t); break;
            case 3: MixMonoGroup<1, true>(out, t); break;
            case 4: MixMonoGroup<2, false>(out, t); break;
            case 5: MixMonoGroup<2, true>(out, t); break;
            case 6: MixMonoGroup<3, false>(out, t); break;
            case 7: MixMonoGroup<3, true>(out, t); break;
            case 8: MixMonoGroup<4, false>(out, t); break;
            default: MixMonoGroup<4, true>(out, t); break;
        }
        t += k;
        count -= k;
        first = false;
    }
}

template <int K, bool First>
void MixStereoGroup(float* __restrict outL, float* __restrict outR, const StereoTerm* t) {
    const float* __restrict l0 = Aligned(t[0].left);
    const float* __restrict r0 = Aligned(t[0].right);
    const float* __restrict l1 = Aligned(t[K > 1 ? 1 : 0].left);
    const float* __restrict r1 = Aligned(t[K > 1 ? 1 : 0].right);
    const float* __restrict l2 = Aligned(t[K > 2 ? 2 : 0].left);
    const float* __restrict r2 = Aligned(t[K > 2 ? 2 : 0].right);
    const float gl0 = t[0].leftGain, gr0 = t[0].rightGain;
    const float gl1 = t[K > 1 ? 1 : 0].leftGain, gr1 = t[K > 1 ? 1 : 0].rightGain;
    const float gl2 = t[K > 2 ? 2 : 0].leftGain, gr2 = t[K > 2 ? 2 : 0].rightGain;
    outL = Aligned(outL);
    outR = Aligned(outR);
    for (unsigned i = 0; i < BlockLength; ++i) {
        float accL, accR;
        if constexpr (First) {
            accL = l0[i] * gl0;
            accR = r0[i] * gr0;
        } else {
            accL = outL[i] + l0[i] * gl0;
            accR = outR[i] + r0[i] * gr0;
        }
        if constexpr (K > 1) {
            accL = accL + l1[i] * gl1;
            accR = accR + r1[i] * gr1;
        }
        if constexpr (K > 2) {
            accL = accL + l2[i] * gl2;
            accR = accR + r2[i] * gr2;
        }
        outL[i] = accL;
        outR[i] = accR;
    }
}

void MixStereo(float* outL, float* outR, const StereoTerm* t, int count) {
    bool first = true;
    while (count > 0) {
        const int k = std::min(count, 3);
        switch (k * 2 + (first ? 1 : 0)) {
            case 2: MixStereoGroup<1, false>(outL, outR, t); break;
            case 3: MixStereoGroup<1, true>(outL, outR, t); break;
            case 4: MixStereoGroup<2, false>(outL, outR, t); break;
            case 5: MixStereoGroup<2, true>(outL, outR, t); break;
            case 6: MixStereoGroup<3, false>(outL, outR, t); break;
            default: MixStereoGroup<3, true>(outL, outR, t); break;
        }
        t += k;
        count -= k;
        first = false;
    }
}

// A mixer whose own output is wired back into one of its inputs hears the
// block before, as across any other loop-closing wire: the output is copied
// aside the first time an input turns out to be it, before anything is written.
struct OwnOutputs {
    std::array<const SGSignal*, 2> outputs;
    std::array<SGSignal*, 2> copies;
    std::array<bool, 2> copied{false, false};

    const SGSignal& Source(const SGSignal& in) {
        for (std::size_t o = 0; o < outputs.size(); ++o) {
            if (outputs[o] != &in) continue;
            if (!copied[o]) *copies[o] = in;
            copied[o] = true;
            return *copies[o];
        }
        return in;
    }
};

// out = in * g (first contributor) or out += in * g, with g one block of gains.
void ApplyGains(const SGSignal& in, const SGSignal& gains, SGSignal& out, bool first) {
    if (first)
        out.SetProduct(in, gains);
    else
        out.AddProduct(in, gains);
}

}  // namespace

// ---------------------------------------------------------------------------

QWMixerBase::QWMixerBase(SGDynSigContext* context, int inputCount, int inletCount, int outletCount)
    : SGSignalProcessor(context, inletCount, outletCount), inputCount_(ClampedCount(inputCount)) {}

int QWMixerBase::ClampedCount(int inputCount) { return std::clamp(inputCount, 1, MixerMaxInputs); }

int QWMixerBase::ClampedIndex(int index) const { return std::clamp(index, 0, inputCount_ - 1); }

SGDoubleProperty& QWMixerBase::GainProperty(int index) { return gains_[static_cast<std::size_t>(ClampedIndex(index))]; }

// ---------------------------------------------------------------------------
// M: target_i = Gain_i x MasterGain; out = sum of in_i x g_i.

QWMonoMixer::QWMonoMixer(SGDynSigContext* context, int inputCount)
    : QWMixerBase(context, inputCount, ClampedCount(inputCount), 1) {
    SetOutletSignal(0, out_);
}

void QWMonoMixer::RegisterMixerProperties(SGPropertyList::Info& info) {
    info.Register(this, MasterGain, "MasterGain");
    for (int i = 0; i < inputCount_; ++i) info.Register(this, gains_[static_cast<std::size_t>(i)], IndexedName("Gain_%d", i));
}

void QWMonoMixer::Process() {
    const bool masterChanged = MasterGain.TakeChanged();
    const double master = MasterGain.Value();
    OwnOutputs own{{&out_}, {&previous_}};
    // Every input takes its new target, connected or not: a gain turned while the
    // input is unplugged is then heard as soon as it is plugged in again.
    const SGSignal* sources[MixerMaxInputs];
    MonoTerm terms[MixerMaxInputs];
    int inputs[MixerMaxInputs];
    int count = 0;
    bool gliding = false;
    for (int i = 0; i < inputCount_; ++i) {
        SGVInterp& ramp = ramps_[static_cast<std::size_t>(i)];
        if (TakeInputChanged(i, masterChanged)) ramp.SetTarget(InputGain(i) * master);
        if (!InletConnected(i)) continue;  // its smoother does not advance
        sources[count] = &own.Source(InletSignal(i));
        gliding = gliding || ramp.StepsLeft() > 0;
        terms[count] = {sources[count]->Data(), static_cast<float>(ramp.Value())};
        inputs[count++] = i;
    }
    if (count == 0) {
        out_ = 0.0f;
    } else if (!gliding) {
        MixMono(out_.Data(), terms, count);
    } else {
        for (int k = 0; k < count; ++k) {
            SGVInterp& ramp = ramps_[static_cast<std::size_t>(inputs[k])];
            if (k == 0)
                ramp.Scale(*sources[k], out_);
            else
                ramp.AddScaled(*sources[k], out_);
        }
    }
}

// ---------------------------------------------------------------------------
// S: one gain per pair for both channels; a pair with one wire feeds both outputs.

QWStereoMixer::QWStereoMixer(SGDynSigContext* context, int pairCount)
    : QWMixerBase(context, pairCount, 2 * ClampedCount(pairCount), 2) {
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
}

void QWStereoMixer::RegisterMixerProperties(SGPropertyList::Info& info) {
    info.Register(this, MasterGain, "MasterGain");
    for (int i = 0; i < inputCount_; ++i) info.Register(this, gains_[static_cast<std::size_t>(i)], IndexedName("Gain_%d", i));
}

void QWStereoMixer::Process() {
    const bool masterChanged = MasterGain.TakeChanged();
    const double master = MasterGain.Value();
    OwnOutputs own{{&left_, &right_}, {&previousLeft_, &previousRight_}};
    const SGSignal* lefts[MixerMaxInputs];
    const SGSignal* rights[MixerMaxInputs];
    StereoTerm terms[MixerMaxInputs];
    int pairs[MixerMaxInputs];
    int count = 0;
    bool gliding = false;
    for (int p = 0; p < inputCount_; ++p) {
        SGVInterp& ramp = ramps_[static_cast<std::size_t>(p)];
        if (TakeInputChanged(p, masterChanged)) ramp.SetTarget(InputGain(p) * master);
        const bool leftIn = InletConnected(2 * p), rightIn = InletConnected(2 * p + 1);
        if (!leftIn && !rightIn) continue;
        lefts[count] = &own.Source(InletSignal(leftIn ? 2 * p : 2 * p + 1));
        rights[count] = &own.Source(InletSignal(rightIn ? 2 * p + 1 : 2 * p));
        gliding = gliding || ramp.StepsLeft() > 0;
        const float g = static_cast<float>(ramp.Value());
        terms[count] = {lefts[count]->Data(), rights[count]->Data(), g, g};
        pairs[count++] = p;
    }
    if (count == 0) {
        left_ = 0.0f;
        right_ = 0.0f;
    } else if (!gliding) {
        MixStereo(left_.Data(), right_.Data(), terms, count);
    } else {
        for (int k = 0; k < count; ++k) {
            ramps_[static_cast<std::size_t>(pairs[k])].NextBlock(rampValues_.Data());
            ApplyGains(*lefts[k], rampValues_, left_, k == 0);
            ApplyGains(*rights[k], rampValues_, right_, k == 0);
        }
    }
}

// ---------------------------------------------------------------------------
// P: left target T(p) x G, right target T(1 - p) x G, G = Gain_i x MasterGain.

QWPanPotMixer::QWPanPotMixer(SGDynSigContext* context, int inputCount)
    : QWMixerBase(context, inputCount, ClampedCount(inputCount), 2),
      pans_(PropertiesOf(0.5, std::make_index_sequence<MixerMaxInputs>())),
      panLaw_(1024) {
    panLaw_.FillPanLaw();
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
}

void QWPanPotMixer::RegisterMixerProperties(SGPropertyList::Info& info) {
    info.Register(this, MasterGain, "MasterGain");
    for (int i = 0; i < inputCount_; ++i) {
        info.Register(this, gains_[static_cast<std::size_t>(i)], IndexedName("Gain_%d", i));
        info.Register(this, pans_[static_cast<std::size_t>(i)], IndexedName("Pan_%d", i));
    }
}

SGDoubleProperty& QWPanPotMixer::PanProperty(int index) { return pans_[static_cast<std::size_t>(ClampedIndex(index))]; }

float QWPanPotMixer::PanLaw(double x) const {
    // The table spans 0 .. 1 in steps of 1/1024; the interpolated read needs the
    // point after the position, so the ends (and anything beyond) are read directly.
    const double position = (x - 0.0) / (1.0 / 1024.0);
    const float* v = panLaw_.Values();
    if (position < 0.0) return v[0];
    if (position >= 1024.0) return v[1024];
    return _SGInterpLookup(v, static_cast<float>(position));
}

void QWPanPotMixer::Process() {
    const bool masterChanged = MasterGain.TakeChanged();
    const double master = MasterGain.Value();
    OwnOutputs own{{&left_, &right_}, {&previousLeft_, &previousRight_}};
    const SGSignal* sources[MixerMaxInputs];
    StereoTerm terms[MixerMaxInputs];
    int inputs[MixerMaxInputs];
    int count = 0;
    bool gliding = false;
    for (int i = 0; i < inputCount_; ++i) {
        const auto s = static_cast<std::size_t>(i);
        const bool panChanged = pans_[s].TakeChanged();
        if (TakeInputChanged(i, masterChanged) || panChanged) {
            const double p = pans_[s].Value();
            const double g = InputGain(i) * master;
            leftRamps_[s].SetTarget(PanLaw(p) * g);
            rightRamps_[s].SetTarget(PanLaw(1.0 - p) * g);
        }
        if (!InletConnected(i)) continue;
        sources[count] = &own.Source(InletSignal(i));
        gliding = gliding || leftRamps_[s].StepsLeft() > 0 || rightRamps_[s].StepsLeft() > 0;
        terms[count] = {sources[count]->Data(), sources[count]->Data(), static_cast<float>(leftRamps_[s].Value()),
                        static_cast<float>(rightRamps_[s].Value())};
        inputs[count++] = i;
    }
    if (count == 0) {
        left_ = 0.0f;
        right_ = 0.0f;
    } else if (!gliding) {
        MixStereo(left_.Data(), right_.Data(), terms, count);
    } else {
        for (int k = 0; k < count; ++k) {
            const auto s = static_cast<std::size_t>(inputs[k]);
            leftRamps_[s].NextBlock(leftRampValues_.Data());
            rightRamps_[s].NextBlock(rightRampValues_.Data());
            ApplyGains(*sources[k], leftRampValues_, left_, k == 0);
            ApplyGains(*sources[k], rightRampValues_, right_, k == 0);
        }
    }
}

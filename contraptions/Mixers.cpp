#include "contraptions/Mixers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "contraptions/OwnOutputs.h"
#include "engine/sgsimd.h"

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

// Helpers that return vectors, inlined into the loops below: no call crosses
// an ABI boundary, so GCC's note on the vector calling convention does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Sixteen samples as one value: on the x86-64 baseline four SSE registers,
// two with AVX2, one with AVX-512.
using F32x16 = float __attribute__((vector_size(64)));
constexpr unsigned Span = 16;
static_assert(BlockLength % (2 * Span) == 0);

inline F32x16 Load(const float* p) {
    F32x16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(float* p, F32x16 v) { std::memcpy(p, &v, sizeof v); }

// out = in0 * g0 + in1 * g1 + ..., added from left to right as one pass per
// input would add them, but in one trip through the inputs: 32 samples at a
// time are summed in registers and stored once. No input may be the output.
SG_VECTOR_CLONES void MixMono(float* __restrict out, const MonoTerm* t, int count) {
    for (unsigned i = 0; i < BlockLength; i += 2 * Span) {
        F32x16 a0 = Load(t[0].in + i) * t[0].gain;
        F32x16 a1 = Load(t[0].in + i + Span) * t[0].gain;
        for (int k = 1; k < count; ++k) {
            const float g = t[k].gain;
            a0 = a0 + Load(t[k].in + i) * g;
            a1 = a1 + Load(t[k].in + i + Span) * g;
        }
        Store(out + i, a0);
        Store(out + i + Span, a1);
    }
}

// The same for both channels.
SG_VECTOR_CLONES void MixStereo(float* __restrict outL, float* __restrict outR, const StereoTerm* t, int count) {
    for (unsigned i = 0; i < BlockLength; i += 2 * Span) {
        F32x16 l0 = Load(t[0].left + i) * t[0].leftGain;
        F32x16 l1 = Load(t[0].left + i + Span) * t[0].leftGain;
        F32x16 r0 = Load(t[0].right + i) * t[0].rightGain;
        F32x16 r1 = Load(t[0].right + i + Span) * t[0].rightGain;
        for (int k = 1; k < count; ++k) {
            const float gl = t[k].leftGain, gr = t[k].rightGain;
            l0 = l0 + Load(t[k].left + i) * gl;
            l1 = l1 + Load(t[k].left + i + Span) * gl;
            r0 = r0 + Load(t[k].right + i) * gr;
            r1 = r1 + Load(t[k].right + i + Span) * gr;
        }
        Store(outL + i, l0);
        Store(outL + i + Span, l1);
        Store(outR + i, r0);
        Store(outR + i + Span, r1);
    }
}
// The same while gains glide: input k is scaled by its own block of gains[k]
// (gainsL[k] and gainsR[k] for the two channels), added in the same order.
SG_VECTOR_CLONES void MixMonoGliding(float* __restrict out, const MonoTerm* t, const float* const* gains, int count) {
    for (unsigned i = 0; i < BlockLength; i += 2 * Span) {
        F32x16 a0 = Load(t[0].in + i) * Load(gains[0] + i);
        F32x16 a1 = Load(t[0].in + i + Span) * Load(gains[0] + i + Span);
        for (int k = 1; k < count; ++k) {
            a0 = a0 + Load(t[k].in + i) * Load(gains[k] + i);
            a1 = a1 + Load(t[k].in + i + Span) * Load(gains[k] + i + Span);
        }
        Store(out + i, a0);
        Store(out + i + Span, a1);
    }
}

SG_VECTOR_CLONES void MixStereoGliding(float* __restrict outL, float* __restrict outR, const StereoTerm* t,
                                       const float* const* gainsL, const float* const* gainsR, int count) {
    for (unsigned i = 0; i < BlockLength; i += Span) {
        F32x16 l = Load(t[0].left + i) * Load(gainsL[0] + i);
        F32x16 r = Load(t[0].right + i) * Load(gainsR[0] + i);
        for (int k = 1; k < count; ++k) {
            l = l + Load(t[k].left + i) * Load(gainsL[k] + i);
            r = r + Load(t[k].right + i) * Load(gainsR[k] + i);
        }
        Store(outL + i, l);
        Store(outR + i, r);
    }
}

#pragma GCC diagnostic pop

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
        // Each input times its gain at every sample, summed in one pass.
        SGVInterp* glides[MixerMaxInputs];
        float* gains[MixerMaxInputs];
        for (int k = 0; k < count; ++k) {
            glides[k] = &ramps_[static_cast<std::size_t>(inputs[k])];
            gains[k] = rampValues_[static_cast<std::size_t>(k)].Data();
        }
        SGVInterp::NextBlocks(glides, gains, count);
        MixMonoGliding(out_.Data(), terms, gains, count);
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
        SGVInterp* glides[MixerMaxInputs];
        float* gains[MixerMaxInputs];
        for (int k = 0; k < count; ++k) {
            glides[k] = &ramps_[static_cast<std::size_t>(pairs[k])];
            gains[k] = rampValues_[static_cast<std::size_t>(k)].Data();
        }
        SGVInterp::NextBlocks(glides, gains, count);
        MixStereoGliding(left_.Data(), right_.Data(), terms, gains, gains, count);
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
        SGVInterp* glides[2 * MixerMaxInputs];
        float* gains[2 * MixerMaxInputs];
        for (int k = 0; k < count; ++k) {
            const auto s = static_cast<std::size_t>(inputs[k]);
            glides[k] = &leftRamps_[s];
            glides[count + k] = &rightRamps_[s];
            gains[k] = rampValues_[static_cast<std::size_t>(k)].Data();
            gains[count + k] = rampValues_[static_cast<std::size_t>(count + k)].Data();
        }
        SGVInterp::NextBlocks(glides, gains, 2 * count);
        MixStereoGliding(left_.Data(), right_.Data(), terms, gains, gains + count, count);
    }
}

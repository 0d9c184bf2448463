/*
 * Implements the mixer families declared in the header. Each Process first checks every input's
 * gain mark, and for the pan mixer its pan mark, and gives that input's smoother a new target
 * whether or not the input is wired. It then collects the wired inputs into a compact list of
 * signal pointers and gains. If no smoother has steps left, the block is summed with constant
 * gains. Otherwise every smoother writes a block of per-sample gains into rampValues_ and the
 * gliding kernel sums with those. Inlets are read through OwnOutputs, which pairs each output with
 * its last-block copy for wiring that feeds the mixer back into itself.
 */
#include "contraptions/Mixers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "contraptions/Mixing.h"
#include "contraptions/OwnOutputs.h"
#include "engine/sgsimd.h"

namespace {

template <std::size_t... I>
std::array<SGDoubleProperty, sizeof...(I)> PropertiesOf(double value, std::index_sequence<I...>) {
    return {{((void)I, SGDoubleProperty(value))...}};
}

// Formats a property name such as "Gain_3". The 32-character buffer holds any index a mixer uses;
// longer results are cut by snprintf.
std::string IndexedName(const char* pattern, int index) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, index);
    return name;
}
}  // namespace

// ---------------------------------------------------------------------------

QWMixerBase::QWMixerBase(SGDynSigContext* context, int inputCount, int inletCount, int outletCount)
    : SGSignalProcessor(context, inletCount, outletCount), inputCount_(ClampedCount(inputCount)) {}

// Keeps the count within 1 .. MixerMaxInputs, so 0 or less gives 1 and 20 gives 12.
int QWMixerBase::ClampedCount(int inputCount) { return std::clamp(inputCount, 1, MixerMaxInputs); }

// An index of -3 gives 0; index 15 on a 4-input mixer gives 3.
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
    // The master mark is taken once, before the loop, so every input sees the same flag. Taken
    // inside TakeInputChanged, only input 0 would see it and the other inputs would keep their old
    // targets.
    const bool masterChanged = MasterGain.TakeChanged();
    const double master = MasterGain.Value();
    OwnOutputs own{{&out_}, {&previous_}};
    // Every input takes its new target, connected or not: a gain turned while the
    // input is unplugged is then heard as soon as it is plugged in again.
    const SGSignal* sources[MixerMaxInputs];
    // Slot k of terms and sources holds the k-th wired input, and inputs[k] maps it back to its
    // input number for the ramp lookup.
    MonoTerm terms[MixerMaxInputs];
    int inputs[MixerMaxInputs];
    int count = 0;
    bool gliding = false;
    for (int i = 0; i < inputCount_; ++i) {
        SGVInterp& ramp = ramps_[static_cast<std::size_t>(i)];
        if (TakeInputChanged(i, masterChanged)) ramp.SetTarget(InputGain(i) * master);
        if (!InletConnected(i)) continue;  // its smoother does not advance
        sources[count] = &own.Source(InletSignal(i));
        // A single ramp still gliding sends the whole block down the per-sample path.
        gliding = gliding || ramp.StepsLeft() > 0;
        // On the constant path this is the gain for the whole block.
        terms[count] = {sources[count]->Data(), static_cast<float>(ramp.Value())};
        inputs[count++] = i;
    }
    // The kernels read t[0] without checking count, so a mixer with nothing wired fills silence
    // here instead.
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
            // Indexed by compact slot, not input number: input 7 in slot 0 uses rampValues_[0].
            gains[k] = rampValues_[static_cast<std::size_t>(k)].Data();
        }
        // Writes each glide's gains for this block into the buffer of the same slot.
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
        // A pair with one wire feeds both channels. Example: only inlet 2p wired gives lefts and
        // rights the same signal.
        const bool leftIn = InletConnected(2 * p), rightIn = InletConnected(2 * p + 1);
        if (!leftIn && !rightIn) continue;
        lefts[count] = &own.Source(InletSignal(leftIn ? 2 * p : 2 * p + 1));
        rights[count] = &own.Source(InletSignal(rightIn ? 2 * p + 1 : 2 * p));
        gliding = gliding || ramp.StepsLeft() > 0;
        // One gain per pair, used for both channels.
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
        // The same buffers are passed as both the left and the right gains, since a pair has one
        // ramp.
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

// Out-of-range indices clamp the same way as GainProperty.
SGDoubleProperty& QWPanPotMixer::PanProperty(int index) { return pans_[static_cast<std::size_t>(ClampedIndex(index))]; }

float QWPanPotMixer::PanLaw(double x) const {
    // The table spans 0 .. 1 in steps of 1/1024; the interpolated read needs the
    // point after the position, so the ends (and anything beyond) are read directly.
    const double position = (x - 0.0) / (1.0 / 1024.0);
    const float* v = panLaw_.Values();
    if (position < 0.0) return v[0];
    // x = 1 gives 1024, a point read whole because interpolation would need point 1025.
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
        // Taken before the test, so the short-circuiting || cannot skip it and leave the mark set
        // for the next block.
        const bool panChanged = pans_[s].TakeChanged();
        if (TakeInputChanged(i, masterChanged) || panChanged) {
            const double p = pans_[s].Value();
            const double g = InputGain(i) * master;
            // With the header's table, p = 0 gives left 1.0 × g and right 0, which is hard left. p
            // = 0.5 gives both channels PanLaw(0.5) × g.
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
        // Left ramps take slots 0 .. count - 1 and right ramps take count .. 2 × count - 1. That
        // is why these arrays and rampValues_ hold twice MixerMaxInputs.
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
        // gains + count points at the right half of the buffers.
        MixStereoGliding(left_.Data(), right_.Data(), terms, gains, gains + count, count);
    }
}

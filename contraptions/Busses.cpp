#include "contraptions/Busses.h"

#include <mutex>

#include "contraptions/Mixing.h"
#include "contraptions/OwnOutputs.h"

namespace {
// The largest buss: twelve inputs, or twelve pairs.
constexpr int MaxInputs = 12;
}  // namespace

QWMonoBuss::QWMonoBuss(SGDynSigContext* context, int inputCount)
    : SGSignalProcessor(context, inputCount, 1), inputCount_(inputCount) {
    SetOutletSignal(0, out_);
}

void QWMonoBuss::Process() {
    OwnOutputs own{{&out_}, {&previous_}};
    // Sums as a mixer with every gain 1, which leaves each sample as it is.
    MonoTerm terms[MaxInputs];
    int count = 0;
    for (int i = 0; i < inputCount_ && count < MaxInputs; ++i)
        if (InletConnected(i)) terms[count++] = {own.Source(InletSignal(i)).Data(), 1.0f};
    if (count == 0)
        out_ = 0.0f;
    else
        MixMono(out_.Data(), terms, count);
}

QWStereoBuss::QWStereoBuss(SGDynSigContext* context, int pairCount)
    : SGSignalProcessor(context, 2 * pairCount, 2), pairCount_(pairCount) {
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
}

void QWStereoBuss::Process() {
    OwnOutputs own{{&left_, &right_}, {&previousLeft_, &previousRight_}};
    StereoTerm terms[MaxInputs];
    int count = 0;
    for (int p = 0; p < pairCount_ && count < MaxInputs; ++p) {
        const bool leftIn = InletConnected(2 * p), rightIn = InletConnected(2 * p + 1);
        if (!leftIn && !rightIn) continue;
        // A pair with one wire feeds that signal to both outputs.
        terms[count++] = {own.Source(InletSignal(leftIn ? 2 * p : 2 * p + 1)).Data(),
                          own.Source(InletSignal(rightIn ? 2 * p + 1 : 2 * p)).Data(), 1.0f, 1.0f};
    }
    if (count == 0) {
        left_ = 0.0f;
        right_ = 0.0f;
        return;
    }
    MixStereo(left_.Data(), right_.Data(), terms, count);
}

template <class P>
TWeavingContraption* TBussMaker<P>::CreateContraption(TContraptionHost* owner, const std::string& name) {
    P* processor;
    {
        // Made straight in the running graph: the audio thread must not see it half added.
        std::unique_lock<TContraptionHost> lock;
        if (owner) lock = std::unique_lock<TContraptionHost>(*owner);
        processor = new P(owner ? &owner->Context() : nullptr, inputs_);
    }
    processor->RegisterPropertyInfo();
    return new TWeavingContraption(owner, this, processor, name, true);
}

template class TBussMaker<QWMonoBuss>;
template class TBussMaker<QWStereoBuss>;

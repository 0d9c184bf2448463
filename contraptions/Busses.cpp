#include "contraptions/Busses.h"

#include <mutex>

#include "audio/AudioEngine.h"

QWMonoBuss::QWMonoBuss(SGDynSigContext* context, int inputCount)
    : SGSignalProcessor(context, inputCount, 1), inputCount_(inputCount) {
    SetOutletSignal(0, out_);
}

void QWMonoBuss::Process() {
    bool first = true;
    for (int i = 0; i < inputCount_; ++i) {
        if (!InletConnected(i)) continue;
        if (first)
            out_ = InletSignal(i);
        else
            out_ += InletSignal(i);
        first = false;
    }
    if (first) out_ = 0.0f;
}

QWStereoBuss::QWStereoBuss(SGDynSigContext* context, int pairCount)
    : SGSignalProcessor(context, 2 * pairCount, 2), pairCount_(pairCount) {
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
}

void QWStereoBuss::Process() {
    bool first = true;
    for (int p = 0; p < pairCount_; ++p) {
        const bool leftIn = InletConnected(2 * p), rightIn = InletConnected(2 * p + 1);
        if (!leftIn && !rightIn) continue;
        // A pair with one wire feeds that signal to both outputs.
        const SGSignal& l = InletSignal(leftIn ? 2 * p : 2 * p + 1);
        const SGSignal& r = InletSignal(rightIn ? 2 * p + 1 : 2 * p);
        if (first) {
            left_ = l;
            right_ = r;
        } else {
            left_ += l;
            right_ += r;
        }
        first = false;
    }
    if (first) {
        left_ = 0.0f;
        right_ = 0.0f;
    }
}

template <class P>
TWeavingContraption* TBussMaker<P>::CreateContraption(TAudioEngineModule* owner, const std::string& name) {
    P* processor;
    {
        // Made straight in the running graph: the audio thread must not see it half added.
        std::unique_lock<TAudioEngineModule> lock;
        if (owner) lock = std::unique_lock<TAudioEngineModule>(*owner);
        processor = new P(owner ? &owner->Context() : nullptr, inputs_);
    }
    processor->RegisterPropertyInfo();
    return new TWeavingContraption(owner, this, processor, name, true);
}

template class TBussMaker<QWMonoBuss>;
template class TBussMaker<QWStereoBuss>;

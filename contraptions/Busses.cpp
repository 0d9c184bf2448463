#include "contraptions/Busses.h"

#include <cstring>
#include <mutex>

#include "audio/AudioEngine.h"
#include "contraptions/OwnOutputs.h"
#include "engine/sgsimd.h"

namespace {
// The largest buss: twelve inputs, or twelve pairs.
constexpr int MaxInputs = 12;

// out = in[0] + in[1] + ..., added from left to right as one pass per input
// would add them, but in one trip through the inputs: sixteen samples at a time
// are summed in registers and stored once. No input may be the output.
SG_VECTOR_CLONES void Sum(float* __restrict out, const float* const* __restrict in, int count) {
    constexpr unsigned Span = 16;
    for (unsigned i = 0; i < BlockLength; i += Span) {
        float a[Span];
        std::memcpy(a, in[0] + i, sizeof a);
        for (int k = 1; k < count; ++k)
            for (unsigned j = 0; j < Span; ++j) a[j] += in[k][i + j];
        std::memcpy(out + i, a, sizeof a);
    }
}
}  // namespace

QWMonoBuss::QWMonoBuss(SGDynSigContext* context, int inputCount)
    : SGSignalProcessor(context, inputCount, 1), inputCount_(inputCount) {
    SetOutletSignal(0, out_);
}

void QWMonoBuss::Process() {
    OwnOutputs own{{&out_}, {&previous_}};
    const float* in[MaxInputs];
    int count = 0;
    for (int i = 0; i < inputCount_ && count < MaxInputs; ++i)
        if (InletConnected(i)) in[count++] = own.Source(InletSignal(i)).Data();
    if (count == 0)
        out_ = 0.0f;
    else
        Sum(out_.Data(), in, count);
}

QWStereoBuss::QWStereoBuss(SGDynSigContext* context, int pairCount)
    : SGSignalProcessor(context, 2 * pairCount, 2), pairCount_(pairCount) {
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
}

void QWStereoBuss::Process() {
    OwnOutputs own{{&left_, &right_}, {&previousLeft_, &previousRight_}};
    const float* left[MaxInputs];
    const float* right[MaxInputs];
    int count = 0;
    for (int p = 0; p < pairCount_ && count < MaxInputs; ++p) {
        const bool leftIn = InletConnected(2 * p), rightIn = InletConnected(2 * p + 1);
        if (!leftIn && !rightIn) continue;
        // A pair with one wire feeds that signal to both outputs.
        left[count] = own.Source(InletSignal(leftIn ? 2 * p : 2 * p + 1)).Data();
        right[count] = own.Source(InletSignal(rightIn ? 2 * p + 1 : 2 * p)).Data();
        ++count;
    }
    if (count == 0) {
        left_ = 0.0f;
        right_ = 0.0f;
        return;
    }
    Sum(left_.Data(), left, count);
    Sum(right_.Data(), right, count);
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

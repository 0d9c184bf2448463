// Busses: summing points without gains and without an editor window, because
// an inlet takes only one wire. "M2Buss" ... "M12Buss" sum mono inputs;
// "S2Buss" ... "S12Buss" sum stereo pairs (inlets 2i left, 2i + 1 right).
#pragma once

#include "engine/sgprocessor.h"
#include "framework/contraption.h"

class QWMonoBuss : public SGSignalProcessor {
public:
    QWMonoBuss(SGDynSigContext* context, int inputCount);
    void Process() override;
    int InputCount() const { return inputCount_; }

private:
    int inputCount_;
    SGSignal out_;
    SGSignal previous_;  // the last block, when the output is wired back into an input
};

class QWStereoBuss : public SGSignalProcessor {
public:
    // pairCount stereo inputs: 2 x pairCount inlets.
    QWStereoBuss(SGDynSigContext* context, int pairCount);
    void Process() override;
    int PairCount() const { return pairCount_; }

private:
    int pairCount_;
    SGSignal left_, right_;
    SGSignal previousLeft_, previousRight_;  // the last blocks, when an output is wired back
};

// The maker of one buss size. Busses are created straight in the host's
// graph, under the audio lock, and have no editor window.
template <class P>
class TBussMaker : public TContraptionMaker {
public:
    TBussMaker(std::string kindName, int inputs)
        : TContraptionMaker(std::move(kindName), "Busses", false, false), inputs_(inputs) {}
    TWeavingContraption* CreateContraption(TContraptionHost* owner, const std::string& name) override;

private:
    int inputs_;
};

using TMonoBussMaker = TBussMaker<QWMonoBuss>;
using TStereoBussMaker = TBussMaker<QWStereoBuss>;

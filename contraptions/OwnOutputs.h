// A summing processor whose own output is wired back into one of its inputs
// hears the block before, as across any other loop-closing wire: the output is
// copied aside the first time an input turns out to be it, before anything is
// written.
#pragma once

#include <array>

#include "engine/sgsignal.h"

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

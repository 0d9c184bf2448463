/*
 * Provides the summing kernels the mixers call once per block. Each one adds count input signals,
 * each scaled by a gain, into one or two output buffers of BlockLength floats. It works on sixteen
 * floats as one vector. The constant kernels take a single gain per term from the term itself. The
 * gliding kernels read a per-sample gain buffer for each term. Every kernel starts from term 0
 * without checking count, so callers pass at least one term. The outputs are __restrict, so they
 * must not alias any input.
 */
#include "contraptions/Mixing.h"

#include <cstring>

#include "engine/sgsignal.h"
#include "engine/sgsimd.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
// Helpers that return vectors, inlined into the loops below: no call crosses
// an ABI boundary, so GCC's note on the vector calling convention does not apply.
// Sixteen samples as one value: on the x86-64 baseline four SSE registers,
// two with AVX2, one with AVX-512.
using F32x16 = float __attribute__((vector_size(64)));
// Sixteen floats per vector, the width of F32x16.
constexpr unsigned Span = 16;
// The loops below advance by 2 × Span and have no tail, so the block length must divide evenly
// into 32-sample steps.
static_assert(BlockLength % (2 * Span) == 0);

// memcpy places no alignment demand on p, and compilers lower it to plain vector loads.
inline F32x16 Load(const float* p) {
    F32x16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Unaligned store, the counterpart of Load.
inline void Store(float* p, F32x16 v) { std::memcpy(p, &v, sizeof v); }
}  // namespace

// Thirty-two samples at a time are summed in registers and stored once.
SG_VECTOR_CLONES void MixMono(float* __restrict out, const MonoTerm* t, int count) {
    // Two independent accumulators per 32-sample step. Term 0 initialises them rather than zero
    // plus an add.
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
SG_VECTOR_CLONES void MixMonoGliding(float* __restrict out, const MonoTerm* t, const float* const* gains, int count) {
    for (unsigned i = 0; i < BlockLength; i += 2 * Span) {
        // Each sample is multiplied by its own gain, so a glide changes smoothly within the block.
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
    // Steps one vector per channel at a time, Span rather than 2 × Span. The static_assert still
    // guarantees this covers the block exactly.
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

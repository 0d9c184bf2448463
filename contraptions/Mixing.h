// The mixing kernels of the mixers and busses: inputs times their gains,
// added from left to right as one pass per input would add them, but in one
// trip through the inputs, in registers. No input may be an output.
#pragma once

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

// out = in0 * g0 + in1 * g1 + ... over a block.
void MixMono(float* out, const MonoTerm* t, int count);
// The same for both channels.
void MixStereo(float* outL, float* outR, const StereoTerm* t, int count);
// The same while gains glide: input k is scaled by its own block of gains[k]
// (gainsL[k] and gainsR[k] for the two channels), added in the same order.
void MixMonoGliding(float* out, const MonoTerm* t, const float* const* gains, int count);
void MixStereoGliding(float* outL, float* outR, const StereoTerm* t, const float* const* gainsL,
                      const float* const* gainsR, int count);

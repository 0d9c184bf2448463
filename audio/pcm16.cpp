#include "audio/pcm16.h"

#include <cstring>

#include "engine/sgsignal.h"
#include "engine/sgsimd.h"

namespace {
using F4 = float __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using I8 = std::int32_t __attribute__((vector_size(32)));
using S8 = std::int16_t __attribute__((vector_size(16)));

// ToPcm16 of four samples at once, in the same steps.
inline I4 ToPcm16(F4 samples) {
    D4 v = __builtin_convertvector(samples, D4) * 32767.0;
    v = v == v ? v : D4{};
    v = v < 32767.0 ? v : D4{} + 32767.0;
    v = v > -32767.0 ? v : D4{} - 32767.0;
    return __builtin_convertvector(v, I4);
}

inline I4 Magnitude(I4 v) { return v < 0 ? -v : v; }
inline I4 Larger(I4 a, I4 b) { return a > b ? a : b; }
}  // namespace

SG_VECTOR_CLONES TPcmPeaks InterleavePcm16(const float* __restrict left, const float* __restrict right,
                                           std::int16_t* __restrict target) {
    I4 peakL{}, peakR{};
    for (unsigned i = 0; i < BlockLength; i += 4) {
        F4 l, r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        const I4 a = ToPcm16(l), b = ToPcm16(r);
        const S8 frames = __builtin_convertvector(__builtin_shufflevector(a, b, 0, 4, 1, 5, 2, 6, 3, 7), S8);
        std::memcpy(target + 2 * i, &frames, sizeof frames);
        peakL = Larger(peakL, Magnitude(a));
        peakR = Larger(peakR, Magnitude(b));
    }
    TPcmPeaks peaks{0, 0};
    for (int k = 0; k < 4; ++k) {
        peaks.left = peakL[k] > peaks.left ? peakL[k] : peaks.left;
        peaks.right = peakR[k] > peaks.right ? peakR[k] : peaks.right;
    }
    return peaks;
}

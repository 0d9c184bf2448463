#include "audio/pcm16.h"

#include <cstring>

#include "engine/sgsignal.h"
#include "engine/sgsimd.h"

// The helper below takes and gives its 256-bit vectors by reference, inlined into
// the loop of this file alone, so the calling convention of such vectors with or
// without AVX (GCC's warning) never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));
using S16 = std::int16_t __attribute__((vector_size(32)));

// ToPcm16 of eight samples at once, in single precision yet exactly: with
// a = x * 32768 (exact) and t its integer part, 32767 x = t + (a - t) - x, where
// a - t is exact too; so trunc(32767 x) is t, or one less (x > 0) or one more
// (x < 0) when a - t lies beyond x, a comparison of two exact values.
inline void ToPcm16(const F8& samples, I8& pcm) {
    F8 x = samples == samples ? samples : F8{};
    x = x < 1.0f ? x : F8{} + 1.0f;
    x = x > -1.0f ? x : F8{} - 1.0f;
    const F8 a = x * 32768.0f;
    const I8 t = __builtin_convertvector(a, I8);
    const F8 f = a - __builtin_convertvector(t, F8);
    // Comparisons give -1 where they hold.
    pcm = t + ((x > 0.0f) & (f < x)) - ((x < 0.0f) & (f > x));
}
}  // namespace

SG_VECTOR_CLONES TPcmPeaks InterleavePcm16(const float* __restrict left, const float* __restrict right,
                                           std::int16_t* __restrict target) {
    I8 peakL{}, peakR{};
    for (unsigned i = 0; i < BlockLength; i += 8) {
        F8 l, r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        I8 a, b;
        ToPcm16(l, a);
        ToPcm16(r, b);
        const S16 frames = __builtin_convertvector(
            __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15), S16);
        std::memcpy(target + 2 * i, &frames, sizeof frames);
        const I8 magnitudeL = a < 0 ? -a : a, magnitudeR = b < 0 ? -b : b;
        peakL = magnitudeL > peakL ? magnitudeL : peakL;
        peakR = magnitudeR > peakR ? magnitudeR : peakR;
    }
    TPcmPeaks peaks{0, 0};
    for (int k = 0; k < 8; ++k) {
        peaks.left = peakL[k] > peaks.left ? peakL[k] : peaks.left;
        peaks.right = peakR[k] > peaks.right ? peakR[k] : peaks.right;
    }
    return peaks;
}

#include "audio/pcm16.h"

#include <bit>
#include <cstring>

#include "engine/sgsignal.h"
#include "engine/sgsimd.h"

// The helper below takes and gives its vectors by reference, inlined into
// the loop of this file alone, so the calling convention of such vectors with or
// without AVX (GCC's warning) never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
// Sixteen samples: one AVX-512 register, two AVX2 ones, four SSE ones.
constexpr unsigned Lanes = 16;
using F16 = float __attribute__((vector_size(4 * Lanes)));
using I16 = std::int32_t __attribute__((vector_size(4 * Lanes)));
using U16 = std::uint32_t __attribute__((vector_size(4 * Lanes)));

// ToPcm16 of sixteen samples at once, in single precision and integers yet
// exactly. The sample is limited through its bits (|x| is ordered as its bits
// are): not-a-number to 0, beyond full scale to 1. Then with a = x * 32768
// (exact) and t its integer part, 32767 x = t + (f - x) where f = a - t is
// exact too and shares x's sign; so trunc(32767 x) is t, or one nearer zero
// when |f| < |x|. Magnitude gives |x|'s bits, for the peaks.
inline void ToPcm16(const F16& samples, I16& pcm, I16& magnitude) {
    const I16 bits = reinterpret_cast<I16>(samples);
    I16 m = bits & 0x7fffffff;
    m &= ~(m > 0x7f800000);
    m = m < 0x3f800000 ? m : I16{} + 0x3f800000;
    const I16 sign = bits >> 31;  // -1 where negative
    const F16 x = reinterpret_cast<F16>(m | (sign & INT32_MIN));
    const F16 a = x * 32768.0f;
    const I16 t = __builtin_convertvector(a, I16);
    const F16 f = a - __builtin_convertvector(t, F16);
    const I16 nearer = (reinterpret_cast<I16>(f) & 0x7fffffff) < m;  // -1 where it holds
    pcm = t - (nearer & (sign | 1));
    magnitude = m;
}
}  // namespace

SG_VECTOR_CLONES TPcmPeaks InterleavePcm16(const float* __restrict left, const float* __restrict right,
                                           std::int16_t* __restrict target) {
    // The largest |x| of each channel, as bits; ToPcm16 rises with |x|.
    I16 peakL{}, peakR{};
    for (unsigned i = 0; i < BlockLength; i += Lanes) {
        F16 l, r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        I16 a, b, magnitudeL, magnitudeR;
        ToPcm16(l, a, magnitudeL);
        ToPcm16(r, b, magnitudeR);
        // A frame is one 32-bit word: the left sample at the lower address.
        const U16 ua = reinterpret_cast<U16>(a) & 0xffffu, ub = reinterpret_cast<U16>(b) & 0xffffu;
        const U16 frames = std::endian::native == std::endian::little ? ua | (ub << 16) : (ua << 16) | ub;
        std::memcpy(target + 2 * i, &frames, sizeof frames);
        peakL = magnitudeL > peakL ? magnitudeL : peakL;
        peakR = magnitudeR > peakR ? magnitudeR : peakR;
    }
    std::int32_t mostL = 0, mostR = 0;
    for (unsigned k = 0; k < Lanes; ++k) {
        mostL = peakL[k] > mostL ? peakL[k] : mostL;
        mostR = peakR[k] > mostR ? peakR[k] : mostR;
    }
    return {ToPcm16(std::bit_cast<float>(mostL)), ToPcm16(std::bit_cast<float>(mostR))};
}

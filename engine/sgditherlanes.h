// SGDither's values drawn 32 at a time, for block loops that use the dither
// where they need it rather than from a block filled beforehand. Everything
// here is inlined into its caller, so a function marked SG_VECTOR_CLONES gets
// it compiled in each of its clones.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/sgsignal.h"

namespace sgdither {
// Lanes of the generator run side by side, each jumping Lanes steps at a time:
// seed * ALanes + CLanes (mod 2^32).
constexpr unsigned Lanes = 32;
constexpr std::uint32_t A = 1103515245u, C = 12345u;
// Step j from a seed x: x * Ahead[j].a + Ahead[j].c, for j = 0 .. Lanes.
struct Jump {
    std::uint32_t a, c;
};
constexpr auto Ahead = [] {
    std::array<Jump, Lanes + 1> jumps{};
    std::uint32_t a = 1, c = 0;
    for (unsigned j = 0; j <= Lanes; ++j) {
        jumps[j] = {a, c};
        a *= A;
        c = c * A + C;
    }
    return jumps;
}();

using U32x8 = std::uint32_t __attribute__((vector_size(32)));
using I32x8 = std::int32_t __attribute__((vector_size(32)));
using F32x8 = float __attribute__((vector_size(32)));
using F32x16 = float __attribute__((vector_size(64)));
using F64x8 = double __attribute__((vector_size(64)));
}  // namespace sgdither

class SGDitherLanes {
public:
    static constexpr unsigned Lanes = sgdither::Lanes;

    // Starts at the dither's next value; the dither itself is left as it is
    // until Store. r * 2^-15 * scale is taken as r * (scale * 2^-15):
    // multiplying by a power of two first is exact, so the products are those of Next().
    explicit SGDitherLanes(const SGDither& d)
        : step_(d.scale_ * (1.0 / 32768.0)),
          offset_(d.offset_),
          floatStep_(d.floatStep_),
          floatDivisor_(d.floatDivisor_),
          floatBias_(d.floatBias_),
          form_(d.singleForm_) {
        const std::uint32_t x = static_cast<std::uint32_t>(d.seed_);
#pragma GCC unroll 4
        for (unsigned q = 0; q < Vectors; ++q)
            for (unsigned j = 0; j < 8; ++j)
                lane_[q][j] = x * sgdither::Ahead[8 * q + j].a + sgdither::Ahead[8 * q + j].c;
    }

    // The next Lanes values, each as Next() gives it rounded to a float.
    // r * step + offset in double precision, rounded once, as Next() has it;
    // where SGDither found a single-precision form giving the same floats
    // (an exact product, or the denormal guard's quotient), that form, at a
    // fraction of the cost.
    __attribute__((always_inline)) void Draw(float* out) {
        using namespace sgdither;
        F32x8 v[Vectors];
        // Unrolled, so that the lanes stay in registers from one call to the next.
        if (form_ == SGDither::sfProduct) {
#pragma GCC unroll 4
            for (unsigned q = 0; q < Vectors; ++q) {
                const I32x8 r = reinterpret_cast<I32x8>((lane_[q] >> 16) & 0x7fffu) + floatBias_;
                v[q] = __builtin_convertvector(r, F32x8) * floatStep_;
            }
        } else if (form_ == SGDither::sfQuotient) {
#pragma GCC unroll 4
            for (unsigned q = 0; q < Vectors; ++q) {
                const I32x8 r = reinterpret_cast<I32x8>((lane_[q] >> 16) & 0x7fffu) + floatBias_;
                v[q] = __builtin_convertvector(r, F32x8) / floatDivisor_ * floatStep_;
            }
        } else {
#pragma GCC unroll 4
            for (unsigned q = 0; q < Vectors; ++q) {
                const I32x8 r = reinterpret_cast<I32x8>((lane_[q] >> 16) & 0x7fffu);
                v[q] = __builtin_convertvector(__builtin_convertvector(r, F64x8) * step_ + offset_, F32x8);
            }
        }
#pragma GCC unroll 4
        for (unsigned q = 0; q < Vectors; ++q) lane_[q] = lane_[q] * Ahead[Lanes].a + Ahead[Lanes].c;
        // Stored sixteen at a time: a loop that reads them back at once, in
        // vectors of up to sixteen, then finds each in one store to forward
        // from rather than waiting for two to reach the cache.
#pragma GCC unroll 2
        for (unsigned p = 0; p < Vectors / 2; ++p) {
            const F32x16 w = __builtin_shufflevector(v[2 * p], v[2 * p + 1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                     12, 13, 14, 15);
            std::memcpy(out + 16 * p, &w, sizeof w);
        }
    }

    // The next Lanes values, each added to its sample in double precision and
    // rounded once to a float, as old + Next() would be.
    __attribute__((always_inline)) void AddTo(float* t) {
        using namespace sgdither;
        if (form_ == SGDither::sfProduct) {
            // A float sum worked out in double and rounded gives the float sum
            // itself (53 >= 2 * 24 + 2 bits), so exact values add in single precision.
            alignas(32) float v[Lanes];
            Draw(v);
            for (unsigned k = 0; k < Lanes; ++k) t[k] = t[k] + v[k];
            return;
        }
#pragma GCC unroll 4
        for (unsigned q = 0; q < Vectors; ++q) {
            const I32x8 r = reinterpret_cast<I32x8>((lane_[q] >> 16) & 0x7fffu);
            F64x8 v = __builtin_convertvector(r, F64x8) * step_ + offset_;
            F32x8 old;
            std::memcpy(&old, t + 8 * q, sizeof old);
            v = __builtin_convertvector(old, F64x8) + v;
            const F32x8 f = __builtin_convertvector(v, F32x8);
            std::memcpy(t + 8 * q, &f, sizeof f);
            lane_[q] = lane_[q] * Ahead[Lanes].a + Ahead[Lanes].c;
        }
    }

    // Leaves the dither where drawing the values so far one by one would have.
    void Store(SGDither& d) const { d.seed_ = static_cast<std::int32_t>(lane_[0][0]); }

private:
    static constexpr unsigned Vectors = Lanes / 8;
    sgdither::U32x8 lane_[Vectors];
    double step_, offset_;
    float floatStep_, floatDivisor_;
    std::int32_t floatBias_;
    SGDither::SingleForm form_;
};

#include "engine/sgsignal.h"

#include "engine/sgsimd.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {
constexpr std::size_t SignalAlignment = 64;

float* AllocateBlock() {
    void* p = ::operator new(BlockLength * sizeof(float), std::align_val_t(SignalAlignment));
    return static_cast<float*>(p);
}
}  // namespace

SGSignal::SGSignal(float value) : samples_(AllocateBlock()) {
    for (unsigned i = 0; i < BlockLength; ++i) samples_[i] = value;
}

SGSignal::SGSignal(const SGSignal& other) : samples_(AllocateBlock()) {
    for (unsigned i = 0; i < BlockLength; ++i) samples_[i] = other.samples_[i];
}

SGSignal::~SGSignal() { ::operator delete(samples_, std::align_val_t(SignalAlignment)); }

// The loops below read their sources before writing the target sample, so a
// signal may be combined with itself (s += s doubles it).
#define TW_SIGNAL_LOOP(expr)                                       \
    do {                                                            \
        float* t = samples_;                                        \
        for (unsigned i = 0; i < BlockLength; ++i) t[i] = (expr);   \
        return *this;                                               \
    } while (0)

SGSignal& SGSignal::operator=(const SGSignal& s) {
    const float* a = s.samples_;
    TW_SIGNAL_LOOP(a[i]);
}
SGSignal& SGSignal::operator=(float k) { TW_SIGNAL_LOOP(k); }
SGSignal& SGSignal::operator+=(const SGSignal& s) {
    const float* a = s.samples_;
    TW_SIGNAL_LOOP(t[i] + a[i]);
}
SGSignal& SGSignal::operator+=(float k) { TW_SIGNAL_LOOP(t[i] + k); }
SGSignal& SGSignal::operator-=(const SGSignal& s) {
    const float* a = s.samples_;
    TW_SIGNAL_LOOP(t[i] - a[i]);
}
SGSignal& SGSignal::operator-=(float k) { TW_SIGNAL_LOOP(t[i] - k); }
SGSignal& SGSignal::operator*=(const SGSignal& s) {
    const float* a = s.samples_;
    TW_SIGNAL_LOOP(t[i] * a[i]);
}
SGSignal& SGSignal::operator*=(float k) { TW_SIGNAL_LOOP(t[i] * k); }
SGSignal& SGSignal::operator/=(const SGSignal& s) {
    const float* a = s.samples_;
    TW_SIGNAL_LOOP(t[i] / a[i]);
}
SGSignal& SGSignal::operator/=(float k) { TW_SIGNAL_LOOP(t[i] / k); }
SGSignal& SGSignal::AddScaled(const SGSignal& s, float k) {
    const float* a = s.samples_;
    TW_SIGNAL_LOOP(t[i] + a[i] * k);
}
SGSignal& SGSignal::AddProduct(const SGSignal& s1, const SGSignal& s2) {
    const float* a = s1.samples_;
    const float* b = s2.samples_;
    TW_SIGNAL_LOOP(t[i] + a[i] * b[i]);
}
SGSignal& SGSignal::SetScaled(const SGSignal& s, float k) {
    const float* a = s.samples_;
    TW_SIGNAL_LOOP(a[i] * k);
}
SGSignal& SGSignal::SetProduct(const SGSignal& s1, const SGSignal& s2) {
    const float* a = s1.samples_;
    const float* b = s2.samples_;
    TW_SIGNAL_LOOP(a[i] * b[i]);
}
#undef TW_SIGNAL_LOOP

void SGDcBlocker::Filter(const SGSignal& source, SGSignal& target) {
    const float* in = source.Data();
    float* out = target.Data();
    float x1 = x1_, y1 = y1_;
    for (unsigned i = 0; i < BlockLength; ++i) {
        const float x = in[i];
        const float y = 0.999827f * x - 0.999827f * x1 + 0.999655f * y1;
        x1 = x;
        y1 = y;
        out[i] = y;
    }
    x1_ = x1;
    y1_ = y1;
}

namespace {
SG_VECTOR_CLONES void DcBlockerFeed(float x1, const float* __restrict x, float* __restrict u) {
    u[0] = 0.999827f * x[0] - 0.999827f * x1;
    for (unsigned i = 1; i < BlockLength; ++i) u[i] = 0.999827f * x[i] - 0.999827f * x[i - 1];
}
}  // namespace

void SGDcBlocker::Feed(const float* __restrict x, float* __restrict u) {
    DcBlockerFeed(x1_, x, u);
    x1_ = x[BlockLength - 1];
}

SGDither::SGDither()
    : seed_(static_cast<std::int32_t>((static_cast<std::uint32_t>(std::time(nullptr)) & 0x7fffu) << 16)) {}

namespace {
// Lanes of the generator run side by side, each jumping Lanes steps at a time:
// seed * ALanes + CLanes (mod 2^32).
constexpr unsigned Lanes = 32;
constexpr std::uint32_t DitherA = 1103515245u, DitherC = 12345u;
// Step j from a seed x: x * Ahead[j].a + Ahead[j].c, for j = 0 .. Lanes.
struct Jump {
    std::uint32_t a, c;
};
constexpr auto Ahead = [] {
    std::array<Jump, Lanes + 1> jumps{};
    std::uint32_t a = 1, c = 0;
    for (unsigned j = 0; j <= Lanes; ++j) {
        jumps[j] = {a, c};
        a *= DitherA;
        c = c * DitherA + DitherC;
    }
    return jumps;
}();
static_assert(BlockLength % Lanes == 0);

using U32x8 = std::uint32_t __attribute__((vector_size(32)));
using I32x8 = std::int32_t __attribute__((vector_size(32)));
using F32x8 = float __attribute__((vector_size(32)));
using F64x8 = double __attribute__((vector_size(64)));

// The next BlockLength values exactly as Next() would draw them, written to t
// (or added to it). Lanes of the generator side by side break the serial
// multiply chain, and each value is r * step + offset in double precision
// rounded once to float, as in Next().
template <bool add>
inline __attribute__((always_inline)) void DitherBlock(std::int32_t& seed, double step, double offset, float* t) {
    constexpr unsigned Vectors = Lanes / 8;
    const std::uint32_t x = static_cast<std::uint32_t>(seed);
    U32x8 lane[Vectors];
    for (unsigned q = 0; q < Vectors; ++q)
        for (unsigned j = 0; j < 8; ++j) lane[q][j] = x * Ahead[8 * q + j].a + Ahead[8 * q + j].c;
    const std::uint32_t jumpA = Ahead[Lanes].a, jumpC = Ahead[Lanes].c;
    for (unsigned i = 0; i < BlockLength; i += Lanes) {
        for (unsigned q = 0; q < Vectors; ++q) {
            const I32x8 r = reinterpret_cast<I32x8>((lane[q] >> 16) & 0x7fffu);
            F64x8 v = __builtin_convertvector(r, F64x8) * step + offset;
            float* out = t + i + 8 * q;
            if constexpr (add) {
                F32x8 old;
                std::memcpy(&old, out, sizeof old);
                v = __builtin_convertvector(old, F64x8) + v;
            }
            const F32x8 result = __builtin_convertvector(v, F32x8);
            std::memcpy(out, &result, sizeof result);
            lane[q] = lane[q] * jumpA + jumpC;
        }
    }
    seed = static_cast<std::int32_t>(lane[0][0]);
}

SG_VECTOR_CLONES void DitherFill(std::int32_t& seed, double step, double offset, float* t) {
    DitherBlock<false>(seed, step, offset, t);
}
SG_VECTOR_CLONES void DitherAdd(std::int32_t& seed, double step, double offset, float* t) {
    DitherBlock<true>(seed, step, offset, t);
}
}  // namespace

// r * 2^-15 * scale is taken as r * (scale * 2^-15): multiplying by a power of
// two first is exact, so the products are those of Next().
void SGDither::Fill(float* block) { DitherFill(seed_, scale_ * (1.0 / 32768.0), offset_, block); }

void SGDither::Add(SGSignal& s) { DitherAdd(seed_, scale_ * (1.0 / 32768.0), offset_, s.Data()); }

#include "engine/sgsignal.h"

#include "engine/sgditherlanes.h"
#include "engine/sgsimd.h"

#include <array>
#include <atomic>
#include <cmath>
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
        const float y = SGDcBlocker::ZeroGain * x - SGDcBlocker::ZeroGain * x1 + SGDcBlocker::PoleGain * y1;
        x1 = x;
        y1 = y;
        out[i] = y;
    }
    x1_ = x1;
    y1_ = y1;
}

namespace {
SG_VECTOR_CLONES void DcBlockerFeed(float x1, const float* __restrict x, float* __restrict u) {
    constexpr float g = SGDcBlocker::ZeroGain;
    u[0] = g * x[0] - g * x1;
    for (unsigned i = 1; i < BlockLength; ++i) u[i] = g * x[i] - g * x[i - 1];
}
}  // namespace

void SGDcBlocker::Feed(const float* __restrict x, float* __restrict u) {
    DcBlockerFeed(x1_, x, u);
    x1_ = x[BlockLength - 1];
}

namespace {
// Vectors pass by value only into helpers inlined into the scan: no call crosses
// an ABI boundary, so GCC's note on the vector calling convention does not
// apply. It is given as the clones are emitted, after the whole file has been
// read, so it stays off to the end.
#pragma GCC diagnostic ignored "-Wpsabi"
// The pole gain's powers for a scan over sixteen lanes a step apart: P^step,
// P^(2 step), P^(4 step) and P^(8 step) for the scan's four shifts, and
// P^((j + 1) step) in lane j to bring the value before the sixteen into it.
// Each rounded once from double.
using F32x16 = float __attribute__((vector_size(64)));
struct DcScanPowers {
    float p1, p2, p4, p8;
    F32x16 carry;
};
DcScanPowers MakeDcScanPowers(int step) {
    DcScanPowers powers{};
    const auto power = [step](int k) {
        return static_cast<float>(std::pow(static_cast<double>(SGDcBlocker::PoleGain), k * step));
    };
    powers.p1 = power(1);
    powers.p2 = power(2);
    powers.p4 = power(4);
    powers.p8 = power(8);
    for (int j = 0; j < 16; ++j) powers.carry[j] = power(j + 1);
    return powers;
}
// Samples a sample apart, and the ends of sixteens, sixteen samples apart.
const DcScanPowers SampleScan = MakeDcScanPowers(1);
const DcScanPowers SixteenScan = MakeDcScanPowers(16);

// w[j] = sum over i <= j of p1^(j - i) w[i], in four steps of shifting the
// partial sums in (Hillis and Steele's scan).
inline __attribute__((always_inline)) F32x16 ScanSixteen(F32x16 w, const DcScanPowers& p) {
    const F32x16 zero = {};
    w = w + p.p1 * __builtin_shufflevector(zero, w, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
    w = w + p.p2 * __builtin_shufflevector(zero, w, 0, 1, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29);
    w = w + p.p4 * __builtin_shufflevector(zero, w, 0, 1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27);
    w = w + p.p8 * __builtin_shufflevector(zero, w, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    return w;
}

// The whole block: the zero's part g x[n] - g x[n-1] and each sixteen's scan
// in one pass, as if the output before the sixteen were 0; the scan over the
// sixteen ends (one group of sixteen, so nothing serial but the output before
// the block); then each sixteen's carry. Returns the last output. x and y may
// be the same block.
SG_VECTOR_CLONES float DcBlockerBlock(float x1, float y1, const float* x, float* y) {
    constexpr int Sixteens = static_cast<int>(BlockLength) / 16;
    static_assert(Sixteens == 16);
    constexpr float g = SGDcBlocker::ZeroGain;
    alignas(64) float u[BlockLength];
    alignas(64) float last[Sixteens];
    for (int m = 0; m < Sixteens; ++m) {
        F32x16 now, before;
        std::memcpy(&now, x + 16 * m, sizeof now);
        if (m == 0)
            before = __builtin_shufflevector(F32x16{} + x1, now, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                             28, 29, 30);
        else
            std::memcpy(&before, x + 16 * m - 1, sizeof before);
        const F32x16 w = ScanSixteen(g * now - g * before, SampleScan);
        std::memcpy(u + 16 * m, &w, sizeof w);
        last[m] = w[15];
    }
    F32x16 ends;
    std::memcpy(&ends, last, sizeof ends);
    ends = ScanSixteen(ends, SixteenScan) + SixteenScan.carry * y1;
    alignas(64) float endAt[Sixteens];
    std::memcpy(endAt, &ends, sizeof ends);
    for (int m = 0; m < Sixteens; ++m) {
        F32x16 w;
        std::memcpy(&w, u + 16 * m, sizeof w);
        w = w + SampleScan.carry * (m == 0 ? y1 : endAt[m - 1]);
        std::memcpy(y + 16 * m, &w, sizeof w);
    }
    return y[BlockLength - 1];
}
}  // namespace

void SGDcBlocker::FilterBlock(const float* x, float* y) {
    const float x1 = x[BlockLength - 1];
    y1_ = DcBlockerBlock(x1_, y1_, x, y);
    x1_ = x1;
}

SGDither::SGDither()
    : seed_(static_cast<std::int32_t>((SGSeedTime() & 0x7fffu) << 16)) {}

namespace {
std::atomic<std::int64_t> fixedSeedTime{-1};
}  // namespace

std::uint32_t SGSeedTime() {
    const std::int64_t fixed = fixedSeedTime.load(std::memory_order_relaxed);
    return fixed >= 0 ? static_cast<std::uint32_t>(fixed) : static_cast<std::uint32_t>(std::time(nullptr));
}

void SGFixSeedTime(std::int64_t seconds) { fixedSeedTime.store(seconds, std::memory_order_relaxed); }

void SGDither::SetRange(double low, double high) {
    offset_ = low;
    scale_ = high - low;
    // r * step + offset with 0 <= r < 2^15 equals (r + bias) * step when the
    // offset is a whole number of steps. With the step a power of two between
    // 2^-126 and 2^100 and |bias| <= 2^23, every such value is a float (a whole
    // number below 2^24 times the step), the double sum is exact, and the
    // single-precision product gives the same float.
    const double step = scale_ * (1.0 / 32768.0);
    int exponent = 0;
    const double mantissa = std::frexp(step, &exponent);
    const double bias = offset_ / step;
    const bool exact = step > 0.0 && mantissa == 0.5 && exponent - 1 >= -126 && exponent - 1 <= 100 &&
                       std::fabs(bias) <= 8388608.0 && bias == std::trunc(bias) && bias * step == offset_;
    floatDivisor_ = 1.0f;
    if (exact) {
        singleForm_ = sfProduct;
        floatStep_ = static_cast<float>(step);
        floatBias_ = static_cast<std::int32_t>(bias);
    } else if (low == -DenormalGuard && high == DenormalGuard) {
        // The values are (r - 2^14) / 1000 * 2^-29. A quotient n / 1000 with
        // |n| <= 2^14 is never closer than a 250th of a float's last place to
        // a rounding boundary (one would need 1000 to divide an odd multiple
        // of 2^21), while Next()'s two double roundings stray by 2^-38 of the
        // value at most; so the correctly rounded float quotient is Next()'s
        // float. Scaling by 2^-29 is exact at these magnitudes.
        singleForm_ = sfQuotient;
        floatStep_ = 0x1p-29f;
        floatDivisor_ = 1000.0f;
        floatBias_ = -16384;
    } else {
        singleForm_ = sfNone;
        floatStep_ = 0.0f;
        floatBias_ = 0;
    }
}

namespace {
static_assert(BlockLength % SGDitherLanes::Lanes == 0);

SG_VECTOR_CLONES void DitherFill(SGDither& dither, float* t) {
    SGDitherLanes lanes(dither);
    for (unsigned i = 0; i < BlockLength; i += SGDitherLanes::Lanes) lanes.Draw(t + i);
    lanes.Store(dither);
}
SG_VECTOR_CLONES void DitherAdd(SGDither& dither, float* t) {
    SGDitherLanes lanes(dither);
    for (unsigned i = 0; i < BlockLength; i += SGDitherLanes::Lanes) lanes.AddTo(t + i);
    lanes.Store(dither);
}
}  // namespace

void SGDither::Fill(float* block) { DitherFill(*this, block); }

void SGDither::Add(SGSignal& s) { DitherAdd(*this, s.Data()); }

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
    exactInFloat_ = step > 0.0 && mantissa == 0.5 && exponent - 1 >= -126 && exponent - 1 <= 100 &&
                    std::fabs(bias) <= 8388608.0 && bias == std::trunc(bias) && bias * step == offset_;
    floatStep_ = exactInFloat_ ? static_cast<float>(step) : 0.0f;
    floatBias_ = exactInFloat_ ? static_cast<std::int32_t>(bias) : 0;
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

#include "engine/sgsignal.h"

#include <cstdlib>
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

SGDither::SGDither()
    : seed_(static_cast<std::int32_t>((static_cast<std::uint32_t>(std::time(nullptr)) & 0x7fffu) << 16)) {}

void SGDither::Fill(SGSignal& s) {
    float* t = s.Data();
    for (unsigned i = 0; i < BlockLength; ++i) t[i] = static_cast<float>(Next());
}

void SGDither::Add(SGSignal& s) {
    float* t = s.Data();
    for (unsigned i = 0; i < BlockLength; ++i) t[i] = static_cast<float>(t[i] + Next());
}

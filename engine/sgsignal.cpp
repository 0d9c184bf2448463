#include "engine/sgsignal.h"

#include "engine/sgsimd.h"

#include <array>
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

// The next BlockLength values of r = (seed >> 16) & 0x7fff, exactly the
// sequence Next() would draw. Interleaved copies of the generator break the
// serial multiply chain (several times faster than one step per sample) and
// let the compiler vectorise it.
SG_VECTOR_CLONES void DrawBlock(std::int32_t& seed, std::int32_t* r) {
    const std::uint32_t x = static_cast<std::uint32_t>(seed);
    std::uint32_t lane[Lanes];
    for (unsigned j = 0; j < Lanes; ++j) lane[j] = x * Ahead[j].a + Ahead[j].c;
    const Jump jump = Ahead[Lanes];
    for (unsigned i = 0; i < BlockLength; i += Lanes) {
        for (unsigned j = 0; j < Lanes; ++j) {
            r[i + j] = static_cast<std::int32_t>((lane[j] >> 16) & 0x7fffu);
            lane[j] = lane[j] * jump.a + jump.c;
        }
    }
    seed = static_cast<std::int32_t>(lane[0]);
}

// value = r * step + offset in double precision, rounded once to float, as Next() gives it.
SG_VECTOR_CLONES void Scale(const std::int32_t* r, double step, double offset, float* t) {
    for (unsigned i = 0; i < BlockLength; ++i) t[i] = static_cast<float>(r[i] * step + offset);
}
SG_VECTOR_CLONES void AddScaled(const std::int32_t* r, double step, double offset, float* t) {
    for (unsigned i = 0; i < BlockLength; ++i) t[i] = static_cast<float>(t[i] + (r[i] * step + offset));
}
}  // namespace

// r * 2^-15 * scale is taken as r * (scale * 2^-15): multiplying by a power of
// two first is exact, so the products are those of Next().
void SGDither::Fill(SGSignal& s) {
    alignas(64) std::int32_t r[BlockLength];
    DrawBlock(seed_, r);
    Scale(r, scale_ * (1.0 / 32768.0), offset_, s.Data());
}

void SGDither::Add(SGSignal& s) {
    alignas(64) std::int32_t r[BlockLength];
    DrawBlock(seed_, r);
    AddScaled(r, scale_ * (1.0 / 32768.0), offset_, s.Data());
}

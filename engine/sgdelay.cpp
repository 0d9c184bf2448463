#include "engine/sgdelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/sgmath.h"

const float* SGRingWindow(const float* ring, int length, int start, int n, float* scratch) {
    if (start + n <= length) return ring + start;
    const int before = length - start;  // samples start .. length - 1
    std::copy(ring + start, ring + length, scratch);
    std::copy(ring, ring + (n + 1 - before), scratch + before);
    return scratch;
}

namespace {
constexpr int N = static_cast<int>(BlockLength);

// Longest ring accepted: about 100 minutes; keeps every index an int.
constexpr double MaxRingSamples = static_cast<double>(1 << 28);

// floor(trunc(maxSeconds * SampleRate) / N) * N plus headroom blocks.
int RingLength(double maxSeconds, int headroomBlocks) {
    double samples = maxSeconds * SampleRate;
    if (!(samples > 0.0)) samples = 0.0;
    samples = std::min(samples, MaxRingSamples);
    const int whole = static_cast<int>(samples);
    return whole / N * N + headroomBlocks * N;
}

constexpr std::align_val_t RingAlignment{64};

SGRing ZeroedRing(int length) {
    return SGRing(new (RingAlignment) float[static_cast<std::size_t>(length) + 1]());  // value-initialised: zeros
}

// Where a delay of d samples reads: c samples behind the write index and the
// sample after it, mixed by f (so the read lies d = c - f samples back).
struct Tap {
    int c;
    float f;
};

inline Tap TapFor(double delay, int length) {
    const float d = static_cast<float>(delay);
    // Delays are kept in 1 .. L - 1; the clamp only guards the ring against rounding.
    const int c = std::clamp(_SGTruncate(d + 1.0f), 1, length);
    return {c, static_cast<float>(c) - d};
}

// y[k] = ring interpolated between r + k and r + k + 1, for n samples from the
// read index r (0 <= r < L). Past element L - 1 the read goes on at 0; element
// L, the guard, mirrors element 0, so reading at L - 1 needs no wrap. The
// guard is rewritten whenever element 0 is, on the very first trip round the
// ring too, so a fractional read across the end is right from the start.
inline void ReadRing(const float* buf, int length, int r, float f, float* y, int n) {
    const int n1 = std::min(n, length - r);
    const float* p = buf + r;
    for (int k = 0; k < n1; ++k) {
        const float a = p[k];
        y[k] = a + (p[k + 1] - a) * f;
    }
    for (int k = n1; k < n; ++k) {
        const float a = buf[k - n1];
        y[k] = a + (buf[k - n1 + 1] - a) * f;
    }
}

enum class Mix { Replace, Add };

// The comb over one block with a fixed tap. The block runs in chunks no longer
// than c - 1 samples: every read of a chunk then lies before the chunk's
// writes, so a chunk reads all its delayed samples first and writes after,
// and each pass is a plain loop the compiler can vectorise. The results are
// those of the sample-by-sample recursion.
template <Mix mix>
void CombFixedTap(float* buf, int length, int w, Tap tap, const float* gain, const float* in, float* out,
                  float outGain) {
    alignas(32) float y[N];
    alignas(32) float v[N];
    const int chunk = std::max(1, tap.c - 1);
    for (int s = 0; s < N; s += chunk) {
        const int n = std::min(chunk, N - s);
        int r = w + s - tap.c;
        if (r < 0) r += length;
        ReadRing(buf, length, r, tap.f, y + s, n);
        // The whole chunk's input is read before any of its output is written,
        // so in may be out.
        for (int k = s; k < s + n; ++k) v[k] = gain[k] * y[k] + in[k];
        if constexpr (mix == Mix::Replace) {
            for (int k = s; k < s + n; ++k) out[k] = y[k];
        } else {
            for (int k = s; k < s + n; ++k) out[k] += y[k] * outGain;
        }
        std::memcpy(buf + w + s, v + s, static_cast<std::size_t>(n) * sizeof(float));
        if (w + s == 0) buf[length] = buf[0];
    }
}

// The comb over one block while its delay glides: the tap moves every sample.
template <Mix mix>
void CombGlidingTap(float* buf, int length, int w, SGVInterp& delay, const float* gain, const float* in,
                    float* out, float outGain) {
    for (int i = 0; i < N; ++i) {
        const Tap tap = TapFor(delay.Next(), length);
        int r = w + i - tap.c;
        if (r < 0) r += length;
        const float a = buf[r];
        const float y = a + (buf[r + 1] - a) * tap.f;
        const float x = in[i];
        if constexpr (mix == Mix::Replace)
            out[i] = y;
        else
            out[i] += y * outGain;
        buf[w + i] = gain[i] * y + x;
        if (w + i == 0) buf[length] = buf[0];
    }
}

// The allpass over one block with a fixed tap, in chunks as the comb.
void AllpassFixedTap(float* buf, int length, int w, Tap tap, const float* gain, const float* in, float* out) {
    alignas(32) float y[N];
    alignas(32) float v[N];
    const int chunk = std::max(1, tap.c - 1);
    for (int s = 0; s < N; s += chunk) {
        const int n = std::min(chunk, N - s);
        int r = w + s - tap.c;
        if (r < 0) r += length;
        ReadRing(buf, length, r, tap.f, y + s, n);
        for (int k = s; k < s + n; ++k) v[k] = y[k] * gain[k] + in[k];
        for (int k = s; k < s + n; ++k) out[k] = y[k] - gain[k] * v[k];
        std::memcpy(buf + w + s, v + s, static_cast<std::size_t>(n) * sizeof(float));
        if (w + s == 0) buf[length] = buf[0];
    }
}

int NextWriteIndex(int w, int length) {
    w += N;
    return w >= length ? 0 : w;
}
}  // namespace

void SGRingDelete::operator()(float* p) const { ::operator delete[](p, RingAlignment); }

// ---- SGDelayLine -------------------------------------------------------------

SGDelayLine::SGDelayLine(double maxSeconds)
    : length_(RingLength(maxSeconds, 2)), buffer_(ZeroedRing(length_)) {}

void SGDelayLine::Read(SGSignal& out, double delaySeconds) const {
    const int length = length_;
    const float* buf = buffer_.get();
    double samples = delaySeconds * SampleRate;
    if (!(samples > 0.0)) samples = 0.0;
    samples = std::min(samples, static_cast<double>(length));
    double p = writeIndex_ - samples;
    if (p < 0.0) p += length;
    int i = static_cast<int>(p);
    const double f = p - i;
    if (i >= length) i -= length;  // p rounded up to L: the same place as 0

    float* o = out.Data();
    const int n1 = std::min(N, length - i);
    const float* a = buf + i;
    for (int k = 0; k < n1; ++k) o[k] = static_cast<float>(a[k] + (a[k + 1] - a[k]) * f);
    for (int k = n1; k < N; ++k) {
        const int j = k - n1;
        o[k] = static_cast<float>(buf[j] + (buf[j + 1] - buf[j]) * f);
    }
}

void SGDelayLine::Write(const SGSignal& in) {
    float* buf = buffer_.get();
    std::memcpy(buf + writeIndex_, in.Data(), BlockLength * sizeof(float));
    Advance();
}

void SGDelayLine::Advance() {
    float* buf = buffer_.get();
    if (writeIndex_ == 0) buf[length_] = buf[0];
    writeIndex_ = NextWriteIndex(writeIndex_, length_);
}

// ---- SGEqualPowerMix ---------------------------------------------------------

void SGEqualPowerMix::Set(double wetness) {
    const float m = static_cast<float>(wetness >= 0.0 ? std::min(wetness, 1.0) : 0.0);
    // The angle runs from -pi/4 (dry) to +pi/4 (wet); 1.5708 and 0.785398 are
    // the constants the mixes were voiced with, so full wet leaves a dry gain of
    // about 4e-6 rather than exactly 0.
    const double theta = m * 1.5708 - 0.785398;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    wet_ = static_cast<float>((c + s) * 0.707);
    dry_ = static_cast<float>((c - s) * 0.707);
}

void SGEqualPowerMix::Apply(SGSignal& wetAndOut, const SGSignal& dry) const {
    float* o = wetAndOut.Data();
    const float* d = dry.Data();
    const float wet = wet_, dryGain = dry_;
    for (unsigned i = 0; i < BlockLength; ++i) o[i] = o[i] * wet + d[i] * dryGain;
}

double SGDecayGain(double frequency, double decaySeconds) {
    const float f = static_cast<float>(frequency);
    const float r = static_cast<float>(decaySeconds);
    if (!(f > 0.0f) || !(r > 0.0f)) return 0.0;
    return std::pow(0.001, (1.0 / f) / r);
}

// ---- SGTunedDelay, SGComb, SGAllpass -----------------------------------------

SGTunedDelay::SGTunedDelay(double maxSeconds)
    : length_(RingLength(maxSeconds, 1)), buffer_(ZeroedRing(length_)) {}

void SGTunedDelay::Tune(double frequency) {
    const double samples = SampleRate / frequency;
    if (!(frequency > 0.0) || !(samples <= MaxDelay())) {
        // Zero, negative or too low for the ring: the longest loop it holds.
        frequency_ = SampleRate / MaxDelay();
        delay_.SetTarget(MaxDelay());
    } else if (samples < MinDelay()) {
        frequency_ = SampleRate / MinDelay();
        delay_.SetTarget(MinDelay());
    } else {
        frequency_ = frequency;
        delay_.SetTarget(samples);
    }
}

void SGTunedDelay::SetDelayTarget(double samples) {
    if (!(samples <= MaxDelay()))
        samples = MaxDelay();  // NaN too
    else if (samples < MinDelay())
        samples = MinDelay();
    delay_.SetTarget(samples);
}

void SGTunedDelay::SetGainTarget(double gain) { gain_.SetTarget(std::isfinite(gain) ? gain : 0.0); }

void SGTunedDelay::AdvanceDelayToBlockEnd() { delay_.Advance(N); }

void SGComb::Process(const SGSignal& in, SGSignal& out) {
    alignas(32) float gain[N];
    gain_.NextBlock(gain);
    if (delay_.StepsLeft() > 0)
        CombGlidingTap<Mix::Replace>(buffer_.get(), length_, writeIndex_, delay_, gain, in.Data(), out.Data(),
                                     0.0f);
    else
        CombFixedTap<Mix::Replace>(buffer_.get(), length_, writeIndex_, TapFor(delay_.Value(), length_), gain,
                                   in.Data(), out.Data(), 0.0f);
    writeIndex_ = NextWriteIndex(writeIndex_, length_);
}

void SGComb::ProcessAdd(const SGSignal& in, SGSignal& out, float outGain) {
    alignas(32) float gain[N];
    gain_.NextBlock(gain);
    if (delay_.StepsLeft() > 0)
        CombGlidingTap<Mix::Add>(buffer_.get(), length_, writeIndex_, delay_, gain, in.Data(), out.Data(), outGain);
    else
        CombFixedTap<Mix::Add>(buffer_.get(), length_, writeIndex_, TapFor(delay_.Value(), length_), gain,
                               in.Data(), out.Data(), outGain);
    writeIndex_ = NextWriteIndex(writeIndex_, length_);
}

void SGComb::ProcessBlock(const SGSignal& in, SGSignal& out) {
    AdvanceDelayToBlockEnd();
    alignas(32) float gain[N];
    gain_.NextBlock(gain);
    CombFixedTap<Mix::Replace>(buffer_.get(), length_, writeIndex_, TapFor(delay_.Value(), length_), gain,
                               in.Data(), out.Data(), 0.0f);
    writeIndex_ = NextWriteIndex(writeIndex_, length_);
}

void SGAllpass::ProcessBlock(const SGSignal& in, SGSignal& out) {
    AdvanceDelayToBlockEnd();
    alignas(32) float gain[N];
    gain_.NextBlock(gain);
    AllpassFixedTap(buffer_.get(), length_, writeIndex_, TapFor(delay_.Value(), length_), gain, in.Data(),
                    out.Data());
    writeIndex_ = NextWriteIndex(writeIndex_, length_);
}

#include "engine/sgreverb.h"

#include <algorithm>
#include <cmath>

#include "engine/sgmath.h"
#include "engine/sgsimd.h"

namespace {
constexpr int N = static_cast<int>(BlockLength);

// Loop times in seconds, kept in single precision as the reverb was voiced.
// The comb times are mutually prime in samples, so their echoes do not pile up.
constexpr float CombLoop[SGCmixReverb::CombCount] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
constexpr float Allpass1Loop = 0.005f;
constexpr float Allpass2Loop = 0.0017f;
constexpr float Allpass3Loop = 0.0017f * 1.01f;  // 1 % longer than the left one: the stereo spread
// Every ring holds its loop plus 0.1 s of headroom.
constexpr double Headroom = 0.1;
// Allpass coefficients about 0.7: 0.001^(k * loop time), k chosen per allpass.
constexpr double Allpass1Decay = 10.326844632622501;
constexpr double Allpass23Decay = 30.37298019681691;

// An element tuned to 1 / loop time: its first tuning jumps to SampleRate * loop samples.
template <class Filter>
void TuneToLoop(Filter& f, float loop) {
    f.Tune(1.0 / static_cast<double>(loop));
}

// Where a delay of d samples reads, as the comb and allpass place their taps:
// c samples behind the write index and the sample after it, mixed by f.
struct Tap {
    int c;
    float f;
};
Tap TapFor(double delay, int length) {
    const float d = static_cast<float>(delay);
    const int c = std::clamp(_SGTruncate(d + 1.0f), 1, length);
    return {c, static_cast<float>(c) - d};
}

// n + 1 ring samples from r on, contiguous: the ring itself, or a copy when
// they run over its end (the guard element L mirrors element 0).
const float* ReadWindow(const float* ring, int length, int r, int n, float* scratch) {
    if (r + n <= length) return ring + r;
    const int before = length - r;  // samples r .. length - 1
    std::copy(ring + r, ring + length, scratch);
    std::copy(ring, ring + (n + 1 - before), scratch + before);
    return scratch;
}

// One comb's part of the combs stage: what the four combs read, write and
// sum, for eight samples.
struct CombLane {
    const float* read;  // this block's delayed samples, BlockLength + 1
    float f;
    const float* gain;  // this block's loop gains, eight at a time
    int gainStep;       // 8, or 0 when the gain holds still and gain[0..7] serve the whole block
    float* write;       // this block's place in the ring
};

template <bool first>
inline __attribute__((always_inline)) void CombChunk(const float* __restrict read, float f,
                                                      const float* __restrict gain, const float* __restrict a,
                                                      float* __restrict write, float* __restrict sum) {
    for (int k = 0; k < 8; ++k) {
        const float s = read[k];
        const float y = s + (read[k + 1] - s) * f;
        write[k] = gain[k] * y + a[k];
        if constexpr (first)
            sum[k] = y;
        else
            sum[k] += y;
    }
}

// The combs stage: x through the DC blocker into every comb, the combs'
// outputs summed into sum. The blocker's recursion is serial, one sample after
// another; the combs' work for the same eight samples goes alongside it, so
// the processor does both at once.
SG_VECTOR_CLONES void CombStage(const float* x, SGDcBlocker& blockerState, const CombLane* lanes, float* sum) {
    SGDcBlocker blocker = blockerState;  // kept in registers, apart from the ring stores
    const CombLane l0 = lanes[0], l1 = lanes[1], l2 = lanes[2], l3 = lanes[3];
    for (int k0 = 0; k0 < N; k0 += 8) {
        alignas(32) float a[8];
        for (int k = 0; k < 8; ++k) a[k] = blocker.Filter(x[k0 + k]);
        const int chunk = k0 / 8;
        CombChunk<true>(l0.read + k0, l0.f, l0.gain + chunk * l0.gainStep, a, l0.write + k0, sum + k0);
        CombChunk<false>(l1.read + k0, l1.f, l1.gain + chunk * l1.gainStep, a, l1.write + k0, sum + k0);
        CombChunk<false>(l2.read + k0, l2.f, l2.gain + chunk * l2.gainStep, a, l2.write + k0, sum + k0);
        CombChunk<false>(l3.read + k0, l3.f, l3.gain + chunk * l3.gainStep, a, l3.write + k0, sum + k0);
    }
    blockerState = blocker;
}

// noise[k] + x[k], each sum rounded to a float as a sample's own addition would be.
SG_VECTOR_CLONES void AddInto(float* __restrict noise, const float* __restrict x) {
    for (int k = 0; k < N; ++k) noise[k] = noise[k] + x[k];
}

// n samples of an allpass whose reads all lie before its writes:
// v = y g + x into the ring, out = (y - g v) * scale.
SG_VECTOR_CLONES void AllpassChunk(const float* __restrict read, float f, const float* __restrict gain,
                                   const float* __restrict in, float* __restrict write, float* __restrict out,
                                   float scale, int n) {
    for (int k = 0; k < n; ++k) {
        const float s = read[k];
        const float y = s + (read[k + 1] - s) * f;
        const float v = y * gain[k] + in[k];
        write[k] = v;
        out[k] = (y - gain[k] * v) * scale;
    }
}
// The same with a gain that holds still.
SG_VECTOR_CLONES void AllpassChunkSteady(const float* __restrict read, float f, float gain,
                                         const float* __restrict in, float* __restrict write,
                                         float* __restrict out, float scale, int n) {
    for (int k = 0; k < n; ++k) {
        const float s = read[k];
        const float y = s + (read[k + 1] - s) * f;
        const float v = y * gain + in[k];
        write[k] = v;
        out[k] = (y - gain * v) * scale;
    }
}
}  // namespace

// ---- The elements' block loops ----------------------------------------------

void SGCmixReverb::FastComb::FinishBlock() {
    if (writeIndex_ == 0) buffer_[static_cast<std::size_t>(length_)] = buffer_[0];
    writeIndex_ += N;
    if (writeIndex_ >= length_) writeIndex_ = 0;
}

void SGCmixReverb::FastAllpass::Run(const float* in, float* out, float outScale) {
    AdvanceDelayToBlockEnd();
    alignas(32) float gain[N];
    const bool gliding = gain_.StepsLeft() > 0;
    if (gliding) gain_.NextBlock(gain);
    const float steadyGain = static_cast<float>(gain_.Value());  // what NextBlock would give
    const Tap tap = TapFor(delay_.Value(), length_);
    float* ring = buffer_.get();
    const int w = writeIndex_;
    // Chunks of at most c - 1 samples read only what earlier chunks wrote.
    const int chunk = std::max(1, tap.c - 1);
    float scratch[N + 1];
    for (int s = 0; s < N; s += chunk) {
        const int n = std::min(chunk, N - s);
        int r = w + s - tap.c;
        if (r < 0) r += length_;
        const float* read = ReadWindow(ring, length_, r, n, scratch);
        if (gliding)
            AllpassChunk(read, tap.f, gain + s, in + s, ring + w + s, out + s, outScale, n);
        else
            AllpassChunkSteady(read, tap.f, steadyGain, in + s, ring + w + s, out + s, outScale, n);
        if (w + s == 0) ring[length_] = ring[0];
    }
    writeIndex_ = w + N >= length_ ? 0 : w + N;
}

// ---- SGCmixReverb --------------------------------------------------------------

SGCmixReverb::SGCmixReverb()
    : combs_{FastComb(CombLoop[0] + Headroom), FastComb(CombLoop[1] + Headroom), FastComb(CombLoop[2] + Headroom),
             FastComb(CombLoop[3] + Headroom)},
      allpasses_{FastAllpass(Allpass1Loop + Headroom), FastAllpass(Allpass2Loop + Headroom),
                 FastAllpass(Allpass2Loop + Headroom)} {  // the right allpass's ring is sized like the left one
    for (int i = 0; i < CombCount; ++i) TuneToLoop(combs_[i], CombLoop[i]);
    TuneToLoop(allpasses_[0], Allpass1Loop);
    allpasses_[0].SetGainTarget(std::pow(0.001, Allpass1Decay * Allpass1Loop));
    TuneToLoop(allpasses_[1], Allpass2Loop);
    allpasses_[1].SetGainTarget(std::pow(0.001, Allpass23Decay * Allpass2Loop));
    TuneToLoop(allpasses_[2], Allpass3Loop);
    allpasses_[2].SetGainTarget(std::pow(0.001, Allpass23Decay * Allpass3Loop));
    SetReverbTime(1.0);
}

void SGCmixReverb::SetReverbTime(double seconds) {
    for (SGComb& comb : combs_) comb.SetGainTarget(SGDecayGain(comb.Frequency(), seconds));
}

void SGCmixReverb::Process(const SGSignal& in, SGSignal& left, SGSignal& right) {
    Run<false>(in, nullptr, left, right);
}

void SGCmixReverb::Process(const SGSignal& in, SGDither& dither, SGSignal& left, SGSignal& right) {
    Run<true>(in, &dither, left, right);
}

template <bool dithered>
void SGCmixReverb::Run(const SGSignal& in, SGDither* dither, SGSignal& left, SGSignal& right) {
    // The combs' loops (1309 samples and more, fixed at construction) are
    // longer than a block: this block reads only what earlier blocks wrote.
    alignas(32) float gains[CombCount][N];
    alignas(32) float scratch[CombCount][N + 1];
    CombLane lanes[CombCount];
    for (int i = 0; i < CombCount; ++i) {
        FastComb& comb = combs_[i];
        comb.AdvanceDelayToBlockEnd();
        int gainStep = 8;
        if (comb.gain_.StepsLeft() > 0) {
            comb.gain_.NextBlock(gains[i]);
        } else {
            std::fill(gains[i], gains[i] + 8, static_cast<float>(comb.gain_.Value()));  // what NextBlock would give
            gainStep = 0;
        }
        const Tap tap = TapFor(comb.delay_.Value(), comb.length_);
        int r = comb.writeIndex_ - tap.c;
        if (r < 0) r += comb.length_;
        lanes[i] = {ReadWindow(comb.buffer_.get(), comb.length_, r, N, scratch[i]), tap.f, gains[i], gainStep,
                    comb.WritePointer()};
    }
    if constexpr (dithered) {
        // The dither's values for the whole block at once (the generator's
        // serial chain no longer shares the loop with the blocker's), plus the input.
        alignas(32) float x[N];
        dither->Fill(x);
        AddInto(x, in.Data());
        CombStage(x, dcBlocker_, lanes, c_.Data());
    } else {
        CombStage(in.Data(), dcBlocker_, lanes, c_.Data());
    }
    for (FastComb& comb : combs_) comb.FinishBlock();

    allpasses_[0].Run(c_.Data(), b_.Data(), 0.25f);
    allpasses_[1].Run(b_.Data(), left.Data(), 1.0f);
    allpasses_[2].Run(b_.Data(), right.Data(), 1.0f);
}

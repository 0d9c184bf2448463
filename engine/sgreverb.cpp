#include "engine/sgreverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/sgditherlanes.h"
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
// A comb's ring holds its loop and a block more, so that a block's reads never
// touch the block being written; larger rings would give the same samples
// from more memory. The allpasses keep two blocks in a line of their own.
constexpr double CombHeadroom = BlockLength / SampleRate;
// An allpass reads at most a block back, less the fifteen samples that let its
// line's past be overwritten as it goes (see AllpassStep), and more than the
// sixteen samples the block loop takes at a time.
constexpr int Step = 16;
static_assert(Allpass1Loop * SampleRate + 1 <= BlockLength - (Step - 1) &&
              Allpass3Loop * SampleRate + 1 <= BlockLength - (Step - 1));
static_assert(Allpass2Loop * SampleRate > Step + 1);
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

// Helpers that pass vectors by value, inlined into the block loop: no call
// crosses an ABI boundary, so GCC's note on the vector calling convention does
// not apply. It is given as the clones are emitted, after the whole file has
// been read, so it stays off to the end.
#pragma GCC diagnostic ignored "-Wpsabi"
// Sixteen samples: one AVX-512 register, two AVX2 ones, four SSE ones.
using F32xS = float __attribute__((vector_size(4 * Step)));
inline F32xS Load(const float* p) {
    F32xS v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(float* p, F32xS v) { std::memcpy(p, &v, sizeof v); }

// What a comb reads, and writes, for this block.
struct CombLane {
    const float* read;  // this block's delayed samples, BlockLength + 1
    float f;
    const float* gain;  // this block's loop gains
    int gainStep;       // 1, or 0 when the gain holds still and gain[0 .. Step - 1] serve the whole block
    float* write;       // this block's place in the ring
};

// What an allpass reads and writes for this block, laid out in a line: its
// last c samples from the block before, then this block's, so that a read
// lying in either is one contiguous load.
struct AllpassLane {
    const float* read;  // where sample 0 reads: c samples before write
    float f;
    const float* gain;
    int gainStep;
    float* write;  // BlockLength samples, after the block before
};

// One step of a comb: y read from the ring, gain * y + a written back.
inline __attribute__((always_inline)) F32xS CombStep(const CombLane& l, int k, F32xS a) {
    const F32xS s0 = Load(l.read + k), s1 = Load(l.read + k + 1);
    const F32xS y = s0 + (s1 - s0) * l.f;
    Store(l.write + k, Load(l.gain + k * l.gainStep) * y + a);
    return y;
}

// One step of an allpass: v = y g + x into the line, y - g v out. Its reads
// lie more than a step back, in steps already taken. v also goes a block
// further back, where the next block finds its past: the c samples there that
// this block reads are read before they are overwritten as long as
// c <= BlockLength - (Step - 1), and the rest are not read at all. Writing
// twice is cheaper than moving the block afterwards.
inline __attribute__((always_inline)) F32xS AllpassStep(const AllpassLane& l, int k, F32xS x) {
    const F32xS s0 = Load(l.read + k), s1 = Load(l.read + k + 1);
    const F32xS y = s0 + (s1 - s0) * l.f;
    const F32xS g = Load(l.gain + k * l.gainStep);
    const F32xS v = y * g + x;
    Store(l.write + k, v);
    Store(l.write - N + k, v);
    return y - g * v;
}

// The whole reverb for one block: the DC blocker's block form (its feedback a
// scan over sixteens), then the combs and allpasses a step at a time.
// Each sum and product is the one the stages run one after another would
// form, in the same order.
struct ReverbBlockArgs {
    const float* in;
    SGDither* dither;
    SGDcBlocker* blocker;
    const CombLane* combs;
    const AllpassLane* allpasses;
    float* left;
    float* right;
    float wet, dry;
};

template <bool dithered, bool mixed>
inline __attribute__((always_inline)) void ReverbBlock(const ReverbBlockArgs& args) {
    const float* in = args.in;
    const float* x = in;
    alignas(32) float noisy[N];
    if constexpr (dithered) {
        // The dither plus the input, each sum rounded as a sample's own addition.
        SGDitherLanes noise(*args.dither);
        for (int k = 0; k < N; k += static_cast<int>(SGDitherLanes::Lanes)) noise.Draw(noisy + k);
        noise.Store(*args.dither);
        for (int k = 0; k < N; ++k) noisy[k] = noisy[k] + in[k];
        x = noisy;
    }
    const CombLane c0 = args.combs[0], c1 = args.combs[1], c2 = args.combs[2], c3 = args.combs[3];
    const AllpassLane a0 = args.allpasses[0], a1 = args.allpasses[1], a2 = args.allpasses[2];
    float* left = args.left;
    float* right = args.right;
    const float wet = args.wet, dry = args.dry;
    alignas(32) float blocked[N];
    args.blocker->FilterBlock(x, blocked);
    for (int k = 0; k < N; k += Step) {
        const F32xS a = Load(blocked + k);
        F32xS sum = CombStep(c0, k, a);
        sum = sum + CombStep(c1, k, a);
        sum = sum + CombStep(c2, k, a);
        sum = sum + CombStep(c3, k, a);
        const F32xS b = AllpassStep(a0, k, sum) * 0.25f;
        F32xS l = AllpassStep(a1, k, b), r = AllpassStep(a2, k, b);
        if constexpr (mixed) {
            // As SGEqualPowerMix::Apply mixes.
            const F32xS dryPart = Load(in + k) * dry;
            l = l * wet + dryPart;
            r = r * wet + dryPart;
        }
        Store(left + k, l);
        Store(right + k, r);
    }
}

SG_VECTOR_CLONES void ReverbBlockPlain(const ReverbBlockArgs& args) { ReverbBlock<false, false>(args); }
SG_VECTOR_CLONES void ReverbBlockDithered(const ReverbBlockArgs& args) { ReverbBlock<true, false>(args); }
SG_VECTOR_CLONES void ReverbBlockMixed(const ReverbBlockArgs& args) { ReverbBlock<true, true>(args); }

// The gains of a block for a lane: the glide's, or a step's of the steady value.
int BlockGains(SGVInterp& gain, float* values) {
    if (gain.StepsLeft() > 0) {
        gain.NextBlock(values);
        return 1;
    }
    std::fill(values, values + Step, static_cast<float>(gain.Value()));  // what NextBlock would give
    return 0;
}
}  // namespace

// ---- The elements' block loops ----------------------------------------------

void SGCmixReverb::FastComb::FinishBlock() {
    if (writeIndex_ == 0) buffer_[static_cast<std::size_t>(length_)] = buffer_[0];
    writeIndex_ += N;
    if (writeIndex_ >= length_) writeIndex_ = 0;
}

// ---- SGCmixReverb --------------------------------------------------------------

SGCmixReverb::SGCmixReverb()
    : combs_{FastComb(CombLoop[0] + CombHeadroom), FastComb(CombLoop[1] + CombHeadroom),
             FastComb(CombLoop[2] + CombHeadroom), FastComb(CombLoop[3] + CombHeadroom)},
      allpasses_{FastAllpass(Allpass1Loop), FastAllpass(Allpass2Loop), FastAllpass(Allpass3Loop)} {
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
    Run<false, false>(in, nullptr, left, right, 1.0f, 0.0f);
}

void SGCmixReverb::Process(const SGSignal& in, SGDither& dither, SGSignal& left, SGSignal& right) {
    Run<true, false>(in, &dither, left, right, 1.0f, 0.0f);
}

void SGCmixReverb::Process(const SGSignal& in, SGDither& dither, SGSignal& left, SGSignal& right, float wet,
                           float dry) {
    Run<true, true>(in, &dither, left, right, wet, dry);
}

template <bool dithered, bool mixed>
void SGCmixReverb::Run(const SGSignal& in, SGDither* dither, SGSignal& left, SGSignal& right, float wet, float dry) {
    // The combs' loops (1309 samples and more, fixed at construction) are
    // longer than a block: this block reads only what earlier blocks wrote.
    alignas(32) float gains[CombCount + AllpassCount][N];
    alignas(32) float scratch[CombCount][N + 1];
    CombLane combs[CombCount];
    for (int i = 0; i < CombCount; ++i) {
        FastComb& comb = combs_[i];
        comb.AdvanceDelayToBlockEnd();
        const int gainStep = BlockGains(comb.gain_, gains[i]);
        const Tap tap = TapFor(comb.delay_.Value(), comb.length_);
        int r = comb.writeIndex_ - tap.c;
        if (r < 0) r += comb.length_;
        combs[i] = {SGRingWindow(comb.buffer_.get(), comb.length_, r, N, scratch[i]), tap.f, gains[i], gainStep,
                    comb.WritePointer()};
    }
    AllpassLane allpasses[AllpassCount];
    for (int i = 0; i < AllpassCount; ++i) {
        FastAllpass& allpass = allpasses_[i];
        allpass.AdvanceDelayToBlockEnd();
        const int gainStep = BlockGains(allpass.gain_, gains[CombCount + i]);
        const Tap tap = TapFor(allpass.delay_.Value(), N);
        float* line = allpass.line_;
        allpasses[i] = {line + N - tap.c, tap.f, gains[CombCount + i], gainStep, line + N};
    }
    const ReverbBlockArgs args{in.Data(), dither, &blocker_, combs, allpasses, left.Data(), right.Data(), wet, dry};
    if constexpr (mixed)
        ReverbBlockMixed(args);
    else if constexpr (dithered)
        ReverbBlockDithered(args);
    else
        ReverbBlockPlain(args);
    for (FastComb& comb : combs_) comb.FinishBlock();
}

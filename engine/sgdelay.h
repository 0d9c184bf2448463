// The delay and filter blocks the effects share: a block-written delay line
// read at a fractional delay, the equal-power wet/dry pair, and the feedback
// comb and Schroeder allpass with smoothly ramped delay and gain.
#pragma once

#include <memory>

#include "engine/sgsignal.h"
#include "engine/sgtables.h"

// A delay ring's samples, on a cache line of their own: blocks written at
// whole-block offsets are then whole vector stores, none split across lines.
struct SGRingDelete {
    void operator()(float* p) const;
};
using SGRing = std::unique_ptr<float[], SGRingDelete>;

// A ring of L samples (a multiple of BlockLength, two blocks longer than the
// longest delay asked for) written one block at a time and read at a
// fractional delay with linear interpolation. Element L mirrors element 0.
class SGDelayLine {
public:
    // L = floor(trunc(maxSeconds * SampleRate) / BlockLength) * BlockLength + 2 * BlockLength.
    // Negative or NaN maxSeconds count as 0.
    explicit SGDelayLine(double maxSeconds);
    SGDelayLine(const SGDelayLine&) = delete;
    SGDelayLine& operator=(const SGDelayLine&) = delete;

    // One block read delaySeconds behind the block about to be written (read
    // before writing in the same block). The delay is clamped to 0 .. L samples
    // (NaN gives 0): a ring cannot give more than it holds.
    void Read(SGSignal& out, double delaySeconds) const;
    // Writes one block at the write index and moves it on by a block.
    void Write(const SGSignal& in);
    // The block at the write index, for owners that work it out in place (its
    // reads done first); Advance() then moves the write index on, as Write does.
    float* WriteBlock() { return buffer_.get() + writeIndex_; }
    void Advance();

    int Length() const { return length_; }          // L
    int WriteIndex() const { return writeIndex_; }  // a multiple of BlockLength, 0 <= w < L
    // L + 1 samples, for owners that read taps themselves with _SGInterpLookup.
    const float* Buffer() const { return buffer_.get(); }

private:
    int length_;
    int writeIndex_ = 0;
    SGRing buffer_;
};

// n + 1 samples of a ring of `length` samples from `start` on, contiguous: the
// ring itself, or a copy in scratch (n + 1 samples) when they run over its end.
// Element `length` of the ring mirrors element 0, as in SGDelayLine.
const float* SGRingWindow(const float* ring, int length, int start, int n, float* scratch);

// The wet and dry gains of an equal-power crossfade.
class SGEqualPowerMix {
public:
    // wetness 0 (dry only) .. 1 (wet only); outside values are clamped, NaN gives 0.
    void Set(double wetness);
    // wetAndOut[i] = wetAndOut[i] * wet + dry[i] * dry gain: the effect signal
    // comes in, the mix goes out.
    void Apply(SGSignal& wetAndOut, const SGSignal& dry) const;

    float Wet() const { return wet_; }
    float Dry() const { return dry_; }

private:
    float wet_ = 1.0f;
    float dry_ = 0.0f;
};

// Feedback gain for a loop of period 1/frequency to decay by 60 dB in
// decaySeconds: 0.001^((1/frequency)/decaySeconds), from single-precision
// inputs. A frequency or time that is not positive (or NaN) gives 0, no feedback.
double SGDecayGain(double frequency, double decaySeconds);

// Ring, delay ramp and gain ramp shared by the comb and the allpass.
// The ring holds L = floor(trunc(maxSeconds * SampleRate) / BlockLength) * BlockLength
// + BlockLength samples, plus a guard element L that mirrors element 0.
// Delays are in samples and kept in 1 .. L - 1: a tuning below SampleRate / (L - 1)
// gets the longest delay the ring holds, and one above SampleRate the shortest.
class SGTunedDelay {
public:
    SGTunedDelay(const SGTunedDelay&) = delete;
    SGTunedDelay& operator=(const SGTunedDelay&) = delete;

    // Stores the frequency and sets the delay target to SampleRate / frequency
    // samples. When that delay has to be clamped, the stored frequency is the one
    // the clamped delay gives, so gains derived from it match the real loop.
    void Tune(double frequency);
    // Sets the delay target directly in samples (clamped as above, NaN gives the
    // longest, as a frequency of 0 would); the stored frequency is left as it is.
    void SetDelayTarget(double samples);
    // Feedback (comb) or allpass coefficient; NaN or infinite gives 0.
    void SetGainTarget(double gain);

    double Frequency() const { return frequency_; }  // Hz, 440 until tuned
    int Length() const { return length_; }           // L
    int WriteIndex() const { return writeIndex_; }   // a multiple of BlockLength, 0 <= w < L
    double MinDelay() const { return 1.0; }
    double MaxDelay() const { return length_ - 1.0; }
    const SGVInterp& DelayRamp() const { return delay_; }
    const SGVInterp& GainRamp() const { return gain_; }

protected:
    explicit SGTunedDelay(double maxSeconds);
    ~SGTunedDelay() = default;

    // Delay of the current block in the block-rate forms: a pending glide is
    // taken in one step at the block start. A delay never set stays unset, so
    // the first tuning still jumps.
    void AdvanceDelayToBlockEnd();

    double frequency_ = 440.0;
    SGVInterp delay_;  // samples
    SGVInterp gain_;
    int length_;
    int writeIndex_ = 0;
    SGRing buffer_;
};

// Feedback comb: y[n] = x[n - D] + g * y[n - D], D the delay in samples and g
// the gain. Only the delayed path reaches the output. The first tuning jumps;
// later ones glide over one block (Process, ProcessAdd) or jump at the next
// block start (ProcessBlock).
class SGComb : public SGTunedDelay {
public:
    explicit SGComb(double maxSeconds) : SGTunedDelay(maxSeconds) {}

    // out = comb(in); in may be out. Delay and gain step every sample.
    void Process(const SGSignal& in, SGSignal& out);
    // out += gain * comb(in); in may be out.
    void ProcessAdd(const SGSignal& in, SGSignal& out, float gain);
    // Like Process, with the delay fixed for the whole block.
    void ProcessBlock(const SGSignal& in, SGSignal& out);
};

// Schroeder allpass: v[n] = x[n] + g * v[n - D], y[n] = v[n - D] - g * v[n],
// with the delay fixed per block.
class SGAllpass : public SGTunedDelay {
public:
    explicit SGAllpass(double maxSeconds) : SGTunedDelay(maxSeconds) {}

    // out = allpass(in); in may be out.
    void ProcessBlock(const SGSignal& in, SGSignal& out);
};

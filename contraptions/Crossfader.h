// "Crossfader": fades between two stereo pairs, A on inlets 0 and 1 and B on
// inlets 2 and 3. Both pairs play at full level in the middle of the fade; at 0
// only A sounds, at 1 only B. A pair with one wire plays that signal on both outputs.
#pragma once

#include "engine/sgprocessor.h"

class QWCrossfader : public SGSignalProcessor {
public:
    explicit QWCrossfader(SGDynSigContext* context);
    void Process() override;
    void RegisterPropertyInfo() override;

    SGDoubleProperty MasterGain{1.0};  // 0 .. 1.5 on the knob
    SGDoubleProperty TrimA{1.0};       // 0 .. 1.5, pair A's own level
    SGDoubleProperty TrimB{1.0};       // 0 .. 1.5, pair B's own level
    SGDoubleProperty Fade{0.0};        // 0 (A only) .. 1 (B only)

    // A one-pole low-pass at 5 Hz that a pair's gain follows, one step per
    // sample; it runs over the left block and then on over the right block.
    class GainSmoother {
    public:
        GainSmoother();
        void SetTarget(float target) { target_ = target; }
        float Value() const { return y_; }
        // Whether y stays where it is for a whole run and the snap at its end:
        // the step gives y back, and y is not a nonzero value the snap would zero.
        bool Settled() const {
            return b_ * target_ + a_ * y_ == y_ && (y_ == 0.0f || !(y_ < 1e-7f && y_ > -1e-8f));
        }
        // The end of every run: a gain this close to zero is zero.
        void SnapToZero() {
            if (y_ < 1e-7f && y_ > -1e-8f) y_ = 0.0f;
        }

    private:
        friend class QWCrossfader;
        float sampleRate_;
        float y_ = 0.0f;
        float b_, a_;
        float target_ = 0.0f;
    };

private:
    // out = a x A's gain + b x B's gain, both smoothers stepping once per sample.
    void RunSmoothers(const float* a, const float* b, float* out);

    GainSmoother smootherA_, smootherB_;
    SGSignal left_, right_;
    SGSignal previousLeft_, previousRight_;  // the last block, when wired back into an input
};

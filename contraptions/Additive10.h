// "10Harmonics": a periodic tone summed from ten sines at 1 ... 10 times a base
// frequency, each with its own amplitude. The base frequency glides to new
// settings through a 5 Hz one-pole smoother stepped once per block; each
// harmonic comes from a recursive rotation, not a table.
#pragma once

#include <array>

#include "engine/sgprocessor.h"

class QWAdditive10 : public SGSignalProcessor {
public:
    static constexpr int HarmonicCount = 10;

    explicit QWAdditive10(SGDynSigContext* context);
    void Process() override;
    void RegisterPropertyInfo() override;

    // Amp_index (0 .. 9); an index out of range gives the nearest one's.
    SGDoubleProperty& AmpProperty(int index);
    // The smoothed base frequency the last block played, in Hz.
    float CurrentFrequency() const { return frequency_; }

    SGDoubleProperty BaseFrequency{100.0};  // Hz of harmonic 1, 20 .. 1000 on the slider
    SGDoubleProperty Gain{0.0};             // output gain, 0 .. 1; a new generator is silent
    // "Amp_0" ... "Amp_9": harmonic k + 1's amplitude, 0 .. 1; Amp_0 starts at 1.
    std::array<SGDoubleProperty, HarmonicCount> Amp;

private:
    void Tune(float frequency);

    // Ten rotators in twelve lanes (three vectors of four); the last two stand still.
    static constexpr int Lanes = 12;

    // Frequency smoother, once per block: f = (1 - p) x target + p x f.
    float frequency_ = 100.0f;
    float target_ = 100.0f;
    float feedback_;      // p
    float inputWeight_;   // 1 - p
    float tunedFrequency_ = 0.0f;  // the frequency the rotators' steps were last set for

    // Per rotator: sin and cos of its step and its state (x, y) = (cos, sin) of its phase.
    alignas(16) float sinStep_[Lanes];
    alignas(16) float cosStep_[Lanes];
    alignas(16) float x_[Lanes];
    alignas(16) float y_[Lanes];
    SGSignal out_;
};

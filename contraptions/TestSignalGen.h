// "TestGen": a sine or noise source with a smoothed volume.
#pragma once

#include "engine/sgprocessor.h"

class QWTestSignalGenerator : public SGSignalProcessor {
public:
    explicit QWTestSignalGenerator(SGDynSigContext* context);
    void Process() override;
    void RegisterPropertyInfo() override;

    SGDoubleProperty Amplitude{0.0};   // 0..1: the volume knob; silent until it is turned
    SGDoubleProperty Frequency{440.0};  // Hz of the sine
    SGIntProperty Waveform{1};          // 0 noise, 1 sine

private:
    SGSignal out_;
    // Sine by rotating (x, y) through w radians per sample: four multiplications
    // and no table; the phase runs on across frequency changes.
    float sinW_, cosW_;
    float x_ = 1.0f, y_ = 0.0f;
    SGDither noise_;  // left at its [0, 1) range: the noise is not centred on zero
    // One-pole volume smoother with its corner at 20 Hz, so volume changes do not click.
    float gain_ = 0.0f;
    float b_, a_;
    float target_ = 0.0f;
};

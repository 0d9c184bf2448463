// "TestGen": a sine or noise source with a smoothed volume.
#pragma once

#include <array>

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
    void SetStep(float w);

    SGSignal out_;
    // The sine is the point (x, y) on the unit circle turning by w radians per
    // sample; the phase runs on across frequency changes. A block's samples are
    // x sin(w (i + 1)) + y cos(w (i + 1)) from the tables, independent of each
    // other, and the point then turns by 256 w at once (in double precision,
    // put back on the circle every block so the level never creeps).
    alignas(32) std::array<float, BlockLength> sinTable_;
    alignas(32) std::array<float, BlockLength> cosTable_;
    double blockCos_ = 1.0, blockSin_ = 0.0;
    double x_ = 1.0, y_ = 0.0;
    SGDither noise_;  // left at its [0, 1) range: the noise is not centred on zero
    // One-pole volume smoother with its corner at 20 Hz, so volume changes do not click.
    float gain_ = 0.0f;
    float b_, a_;
    float target_ = 0.0f;
};

// "SSpat": moves a mono source along a closed path in front of a pair of
// loudspeakers. The source's distance delays the sound (Doppler shifts as it
// moves), attenuates it and pans it; a third outlet sends the input, louder
// with distance, to a reverb as ambience.
#pragma once

#include "engine/sgdelay.h"
#include "engine/sgprocessor.h"
#include "engine/sgtables.h"
#include "engine/sgtrigspline.h"

// A read of a delay line whose delay glides from block to block, for a source
// whose distance changes.
class SpatialDelayTap {
public:
    explicit SpatialDelayTap(const SGDelayLine& line) : line_(line) {}

    // One block into out, a * b / 342 seconds (sound at 342 m/s) behind the
    // block the line has just been given: 0 reproduces that block. The first
    // delay is taken at once, later ones glide across the block. Delays beyond
    // MaxDelay() (or NaN, or negative) are limited, so a read never wraps round
    // the ring into newer sound.
    void ReadBlock(double a, double b, SGSignal& out);
    // Seconds: the line less the block just written.
    double MaxDelay() const { return (line_.Length() - static_cast<int>(BlockLength) - 1) / SampleRate; }
    const SGVInterp& DelayRamp() const { return delay_; }  // seconds

private:
    const SGDelayLine& line_;
    SGVInterp delay_;
};

class QWSSpat : public SGSignalProcessor {
public:
    static constexpr int PathCapacity = 2048;  // table samples for the whole path
    // The input history. One second would cut the Doppler delay off at a
    // distance of about 8.5 (Doppler 1); 11 s holds every position of the
    // trajectory view (distance up to about 2.15) at the sliders' extremes,
    // SpaceScale 20 and DopplerAmount 2 (10.1 s). Beyond it the delay is limited.
    static constexpr double LineSeconds = 11.0;

    explicit QWSSpat(SGDynSigContext* context);
    void Process() override;
    void RegisterPropertyInfo() override;

    SGCStringProperty PathSegments;          // control points "x,y, x,y, ..." (SGParsePathText)
    SGDoubleProperty PathOriginX{0.0};       // path translation, -1..1 in the view
    SGDoubleProperty PathOriginY{0.0};
    SGDoubleProperty PathRotation{0.0};      // radians, about (0, 0)
    SGDoubleProperty PathScale{1.0};         // 0.1..5 in the view
    SGDoubleProperty TrajectoryRate{0.5};    // segments per second; negative runs backwards; -3..3
    SGDoubleProperty SpaceScale{1.0};        // multiplies distances; 1..20
    SGDoubleProperty DopplerAmount{1.0};     // scales the propagation delay; 0..2
    SGDoubleProperty AmplitudeAmount{1.0};   // scales the distance attenuation; 0..1
    SGDoubleProperty SpeakerSeparation{1.0}; // 1..10
    SGDoubleProperty ReverbAmount{1.0};      // scales the ambience attenuation; 0.5..2

    // Sets a path as Process sees it: parsed from PathSegments (an unusable text
    // leaves the path as it was) and moved, rotated and scaled by the path
    // properties. For views that draw the trajectory on the user-interface thread.
    void ConfigurePath(SGTrigSplinePath& path) const;
    double MaxPropagationDelay() const { return directTap_.MaxDelay(); }  // seconds

private:
    void RateOrPathChanged();
    float PanGain(float position) const;

    SGTrigSplinePath path_;
    float pathStart_ = 0.0f;
    float pathLength_ = 1.0f;     // the position along the path is phase * length + start
    float phase_ = 0.0f;          // 0..1 round the path
    float phaseIncrement_ = 0.01f;  // per block
    SGDelayLine line_;
    SpatialDelayTap directTap_;
    SpatialDelayTap ambienceTap_;
    SGSignal left_, right_, ambience_;
    SGFunctionTable panTable_;
    SGVInterp leftGain_, rightGain_;
    const float blockRate_;
    float smoothedDistance_ = 1.0f;
    // One-pole smoothing of the distance at block rate, pole at 5 Hz times the
    // segments per second: c and 1 - c.
    float distanceCoefficient_;
    float distanceCoefficientComplement_;
    float targetDistance_ = 1.0f;
};

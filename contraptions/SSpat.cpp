#include "contraptions/SSpat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int N = static_cast<int>(BlockLength);
constexpr float Pi = 3.1415926f;
// Seconds per unit of distance and delay factor: 1 / 342 (sound at 342 m/s).
constexpr double SecondsPerMetre = 0.0029239766081871343;
// The source's projection onto the loudspeaker base grows without bound as
// the source comes level with the listener; these limits keep it and the
// distance finite, so the smoothed distance can never stick at infinity.
constexpr float ProjectionLimit = 1e4f;
constexpr float DistanceLimit = 1e6f;

// A property as a usable number: NaN and infinities give the fallback, and
// magnitudes beyond a million (no control goes near) are limited, so products
// of them stay finite in single precision.
double Usable(double v, double fallback) { return std::isfinite(v) ? std::clamp(v, -1e6, 1e6) : fallback; }

// Radians: a whole number of turns more or less is the same rotation.
double UsableRotation(double radians) { return std::isfinite(radians) ? std::fmod(radians, 2.0 * M_PI) : 0.0; }

// c = a - sqrt(a^2 - 1) with a = 2 - cos(2 pi fc / blockRate): a one-pole
// smoother whose pole lies at fc Hz for a filter run at block rate.
float SmoothingCoefficient(double fc, double blockRate) {
    const double a = 2.0 - std::cos(fc * 2.0 * Pi / blockRate);
    return static_cast<float>(a - std::sqrt(a * a - 1.0));
}
}  // namespace

// ---- SpatialDelayTap ---------------------------------------------------------

void SpatialDelayTap::ReadBlock(double a, double b, SGSignal& out) {
    double target = SecondsPerMetre * a * b;
    if (!(target > 0.0))
        target = 0.0;  // NaN too
    else
        target = std::min(target, MaxDelay());
    delay_.SetTarget(target);

    const float* buf = line_.Buffer();
    const int length = line_.Length();
    const int w = line_.WriteIndex();  // just after the block the owner wrote
    float* o = out.Data();
    const int steps = std::clamp(delay_.StepsLeft(), 0, N);
    const double v0 = delay_.Value(), increment = delay_.StepIncrement();
    delay_.Advance(steps);

    if (v0 == 0.0 && (steps == 0 || increment == 0.0)) {
        // No delay: the block just written, sample for sample.
        std::memcpy(o, buf + (w == 0 ? length : w) - N, BlockLength * sizeof(float));
        return;
    }
    // Sample k lies N - k samples before the write index plus the delay, which
    // steps as the ramp's Next would: v0 + (k + 1) * increment while it glides.
    const double base = static_cast<double>(w) - N;
    for (int k = 0; k < N; ++k) {
        const double d = v0 + std::min(k + 1, steps) * increment;
        double p = base + k - d * SampleRate;
        if (p < 0.0) p += length;
        int i = static_cast<int>(p);
        const float f = static_cast<float>(p - i);
        if (i >= length) i -= length;  // p rounded up to the ring length: the same place as 0
        const float s0 = buf[i];
        o[k] = s0 + (buf[i + 1] - s0) * f;
    }
}

// ---- QWSSpat -------------------------------------------------------------------

QWSSpat::QWSSpat(SGDynSigContext* context)
    : SGSignalProcessor(context, 1, 3),
      path_(PathCapacity),
      line_(LineSeconds),
      directTap_(line_),
      ambienceTap_(line_),
      panTable_(1024),
      blockRate_(static_cast<float>(SampleRate / BlockLength)) {
    PathSegments.SetValue(SGDefaultPathText);
    // A path from the start, kept when a document brings an unusable text.
    path_.Parse(SGDefaultPathText);
    pathLength_ = static_cast<float>(path_.Count());
    panTable_.FillPanLaw();
    distanceCoefficient_ = SmoothingCoefficient(5.0, blockRate_);
    distanceCoefficientComplement_ = 1.0f - distanceCoefficient_;
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
    SetOutletSignal(2, ambience_);
}

void QWSSpat::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, PathSegments, "PathSegments");
        info.Register(this, PathOriginX, "PathOriginX");
        info.Register(this, PathOriginY, "PathOriginY");
        info.Register(this, PathRotation, "PathRotation");
        info.Register(this, PathScale, "PathScale");
        info.Register(this, TrajectoryRate, "TrajectoryRate");
        info.Register(this, SpaceScale, "SpaceScale");
        info.Register(this, DopplerAmount, "DopplerAmount");
        info.Register(this, AmplitudeAmount, "AmplitudeAmount");
        info.Register(this, SpeakerSeparation, "SpeakerSeparation");
        info.Register(this, ReverbAmount, "ReverbAmount");
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWSSpat::ConfigurePath(SGTrigSplinePath& path) const {
    path.Parse(PathSegments.Value());
    path.SetOrigin(static_cast<float>(Usable(PathOriginX.Value(), 0.0)),
                   static_cast<float>(Usable(PathOriginY.Value(), 0.0)));
    path.SetRotation(UsableRotation(PathRotation.Value()));
    path.SetScale(Usable(PathScale.Value(), 1.0));
}

void QWSSpat::RateOrPathChanged() {
    const double rate = Usable(TrajectoryRate.Value(), 0.0);
    const double count = path_.Count();
    // Segments per second over the path's length, per block. A phase that
    // moved a whole turn or more per block would only alias.
    const double increment = 1.0 / ((SampleRate / BlockLength) / (rate / count));
    phaseIncrement_ = static_cast<float>(std::clamp(increment, -0.99, 0.99));
    // The distance follows faster when the source does; at rate 0 (c = 1) it
    // no longer changes.
    distanceCoefficient_ = SmoothingCoefficient(5.0 * count * rate, blockRate_);
    distanceCoefficientComplement_ = 1.0f - distanceCoefficient_;
}

float QWSSpat::PanGain(float position) const {
    const float index = position * static_cast<float>(panTable_.Count());
    if (index < 0.0f) return panTable_.Values()[0];
    if (index >= static_cast<float>(panTable_.Count())) return panTable_.Values()[panTable_.Count()];
    return _SGInterpLookup(panTable_.Values(), index);
}

void QWSSpat::Process() {
    if (TrajectoryRate.TakeChanged()) RateOrPathChanged();
    if (PathSegments.TakeChanged() && path_.Parse(PathSegments.Value())) {
        pathStart_ = 0.0f;
        pathLength_ = static_cast<float>(path_.Count());
        RateOrPathChanged();
    }
    path_.SetOrigin(static_cast<float>(Usable(PathOriginX.Value(), 0.0)),
                    static_cast<float>(Usable(PathOriginY.Value(), 0.0)));
    path_.SetRotation(UsableRotation(PathRotation.Value()));
    path_.SetScale(Usable(PathScale.Value(), 1.0));

    // The input is in the line before any outlet is written, so an input wired
    // from this spatializer's own outlet reads last block's output.
    line_.Write(InletSignal(0));

    // Both ends wrap: a phase left to run below 0 under a negative rate would
    // lose precision and make every evaluation wrap further.
    const float u = phase_;
    phase_ += phaseIncrement_;
    if (phase_ > 1.0f)
        phase_ -= 1.0f;
    else if (phase_ < 0.0f)
        phase_ += 1.0f;
    float x, y;
    path_.Evaluate(u * pathLength_ + pathStart_, x, y);

    // The listener sits s behind the middle of the loudspeaker line (y = -1);
    // q is where the line from the listener to the source crosses it.
    const float s = 0.5f * static_cast<float>(Usable(SpeakerSeparation.Value(), 1.0));
    float q = (s / (y + 1.0f + s)) * x;
    q = std::isnan(q) ? 0.0f : std::clamp(q, -ProjectionLimit, ProjectionLimit);
    const float depth = y + 1.0f;
    float target = std::sqrt(depth * depth + (x - q) * (x - q)) * static_cast<float>(Usable(SpaceScale.Value(), 1.0));
    targetDistance_ = target >= 0.0f ? std::min(target, DistanceLimit) : 0.0f;  // NaN gives 0
    smoothedDistance_ = distanceCoefficient_ * smoothedDistance_ + distanceCoefficientComplement_ * targetDistance_;

    // Ambience: the input at once, louder as the source moves away from the loudspeakers.
    ambienceTap_.ReadBlock(0.0, 0.0, ambience_);
    const float roomDistance = (2.5f - depth) * static_cast<float>(Usable(ReverbAmount.Value(), 1.0));
    ambience_ *= 1.0f / (roomDistance * roomDistance + 1.0f);

    const float loudness = smoothedDistance_ * static_cast<float>(Usable(AmplitudeAmount.Value(), 1.0)) * 2.0f;
    const float attenuation = 1.0f / (loudness * loudness + 1.0f);
    const float p = (q + 1.0f) * 0.5f;
    leftGain_.SetTarget(PanGain(p) * attenuation);
    rightGain_.SetTarget(PanGain(1.0f - p) * attenuation);

    directTap_.ReadBlock(smoothedDistance_, Usable(DopplerAmount.Value(), 1.0) * 40.0, left_);
    rightGain_.Scale(left_, right_);
    leftGain_.Scale(left_, left_);
}

#include "contraptions/Crossfader.h"

#include <cmath>

QWCrossfader::GainSmoother::GainSmoother() : sampleRate_(static_cast<float>(SampleRate)) {
    // 31.415926 = 2 pi x 5: the corner at 5 Hz.
    const double d = 2.0 - std::cos(31.415926 / sampleRate_);
    a_ = static_cast<float>(d - std::sqrt(d * d - 1.0));
    b_ = static_cast<float>(1.0 - a_);
}

void QWCrossfader::RunSmoothers(const float* a, const float* b, float* out) {
    // The two smoothers are independent, so their per-sample chains overlap;
    // each output sample still takes A's term first and adds B's.
    const float aA = smootherA_.a_, btA = smootherA_.b_ * smootherA_.target_;
    const float aB = smootherB_.a_, btB = smootherB_.b_ * smootherB_.target_;
    float yA = smootherA_.y_, yB = smootherB_.y_;
    for (unsigned i = 0; i < BlockLength; ++i) {
        yA = btA + aA * yA;
        yB = btB + aB * yB;
        out[i] = a[i] * yA + b[i] * yB;
    }
    smootherA_.y_ = yA;
    smootherB_.y_ = yB;
    smootherA_.SnapToZero();
    smootherB_.SnapToZero();
}

QWCrossfader::QWCrossfader(SGDynSigContext* context) : SGSignalProcessor(context, 4, 2) {
    SetOutletSignal(0, left_);
    SetOutletSignal(1, right_);
}

void QWCrossfader::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, MasterGain, "MasterGain");
        info.Register(this, TrimA, "TrimA");
        info.Register(this, TrimB, "TrimB");
        info.Register(this, Fade, "Fade");
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWCrossfader::Process() {
    // The values are read every block; the marks carry nothing extra here.
    MasterGain.ClearChanged();
    TrimA.ClearChanged();
    TrimB.ClearChanged();
    Fade.ClearChanged();

    // A fader whose own output is wired back into it hears the block before, as
    // across any other loop-closing wire.
    const SGSignal* sources[4];
    bool copiedLeft = false, copiedRight = false;
    for (int i = 0; i < 4; ++i) {
        const SGSignal* s = &InletSignal(i);
        if (s == &left_) {
            if (!copiedLeft) previousLeft_ = left_;
            copiedLeft = true;
            s = &previousLeft_;
        } else if (s == &right_) {
            if (!copiedRight) previousRight_ = right_;
            copiedRight = true;
            s = &previousRight_;
        }
        sources[i] = s;
    }
    // A pair with one wire plays it on both sides; with none it reads silence.
    const float* aLeft = sources[InletConnected(0) ? 0 : 1]->Data();
    const float* aRight = sources[InletConnected(1) ? 1 : 0]->Data();
    const float* bLeft = sources[InletConnected(2) ? 2 : 3]->Data();
    const float* bRight = sources[InletConnected(3) ? 3 : 2]->Data();

    const double f = Fade.Value();
    const double gainA = f < 0.5 ? 1.0 : (0.5 - (f - 0.5)) * 2.0;
    const double gainB = f <= 0.5 ? f * 2.0 : 1.0;
    const double master = MasterGain.Value();
    smootherA_.SetTarget(static_cast<float>(gainA * TrimA.Value() * master));
    smootherB_.SetTarget(static_cast<float>(gainB * TrimB.Value() * master));

    float* left = left_.Data();
    float* right = right_.Data();
    if (smootherA_.Settled() && smootherB_.Settled()) {
        // Both gains hold still: one pass per output, with the sums in the same order.
        const float ga = smootherA_.Value(), gb = smootherB_.Value();
        const float* __restrict al = aLeft;
        const float* __restrict ar = aRight;
        const float* __restrict bl = bLeft;
        const float* __restrict br = bRight;
        float* __restrict l = left;
        float* __restrict r = right;
        for (unsigned i = 0; i < BlockLength; ++i) l[i] = al[i] * ga + bl[i] * gb;
        for (unsigned i = 0; i < BlockLength; ++i) r[i] = ar[i] * ga + br[i] * gb;
        return;
    }
    // Each smoother runs on from the left block into the right one: 512 steps a block.
    RunSmoothers(aLeft, bLeft, left);
    RunSmoothers(aRight, bRight, right);
}

#include "contraptions/TestSignalGen.h"

#include <cmath>

#include "engine/sgsimd.h"

namespace {
// x sin + y cos, times g (exact for g = 1): the settled volume in the same pass.
SG_VECTOR_CLONES void RotateScaled(float* __restrict out, const float* __restrict sinTable,
                                   const float* __restrict cosTable, float x, float y, float g) {
    for (unsigned i = 0; i < BlockLength; ++i) {
        const float v = x * sinTable[i] + y * cosTable[i];
        out[i] = v * g;
    }
}

SG_VECTOR_CLONES void Scale(float* __restrict out, float g) {
    for (unsigned i = 0; i < BlockLength; ++i) out[i] *= g;
}
}  // namespace

QWTestSignalGenerator::QWTestSignalGenerator(SGDynSigContext* context) : SGSignalProcessor(context, 0, 1) {
    SetStep(static_cast<float>(2764.601402282715 / SampleRate));  // 2 pi x 440 Hz
    const double d = 2.0 - std::cos(125.663704 / SampleRate);  // 125.663704 = 2 pi x 20 Hz
    const double a = d - std::sqrt(d * d - 1.0);
    a_ = static_cast<float>(a);
    b_ = static_cast<float>(1.0 - a);
    SetOutletSignal(0, out_);
}

void QWTestSignalGenerator::SetStep(float w) {
    // The turns by w (i + 1) by repeated multiplication, which in double
    // precision stays within a few units of the float tables' last place.
    const double c = std::cos(static_cast<double>(w)), s = std::sin(static_cast<double>(w));
    double re = 1.0, im = 0.0;
    for (unsigned i = 0; i < BlockLength; ++i) {
        const double r = re * c - im * s;
        im = re * s + im * c;
        re = r;
        sinTable_[i] = static_cast<float>(im);
        cosTable_[i] = static_cast<float>(re);
    }
    blockCos_ = re;
    blockSin_ = im;
}

void QWTestSignalGenerator::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, Amplitude, "Amplitude");
        info.Register(this, Frequency, "Frequency");
        info.Register(this, Waveform, "Waveform", "0 - noise, 1 - sine wave");
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWTestSignalGenerator::Process() {
    float* out = out_.Data();
    if (Amplitude.TakeChanged()) target_ = static_cast<float>(Amplitude.Value());
    float g = gain_;
    const float a = a_, bt = b_ * target_;
    // Settled: every step of the smoother would give g again.
    const bool settled = bt + a * g == g;
    if (Waveform.Value() == 1) {
        // A frequency set while noise plays stays marked until the sine is back.
        if (Frequency.TakeChanged())
            SetStep(static_cast<float>(static_cast<float>(Frequency.Value()) * 6.283185 / SampleRate));
        const auto x0 = static_cast<float>(x_), y0 = static_cast<float>(y_);
        RotateScaled(out, sinTable_.data(), cosTable_.data(), x0, y0, settled ? g : 1.0f);
        const double x = x_ * blockCos_ - y_ * blockSin_;
        const double y = x_ * blockSin_ + y_ * blockCos_;
        const double r = std::sqrt(x * x + y * y);
        x_ = x / r;
        y_ = y / r;
        if (settled) return;
    } else {
        noise_.Fill(out_);
        if (settled) {
            Scale(out, g);
            return;
        }
    }
    for (unsigned i = 0; i < BlockLength; ++i) {
        g = bt + a * g;
        out[i] *= g;
    }
    // Keep a faded-out smoother from sinking into denormal numbers.
    if (g < 1e-7f && g > -1e-8f) g = 0.0f;
    gain_ = g;
}

#include "contraptions/TestSignalGen.h"

#include <cmath>

QWTestSignalGenerator::QWTestSignalGenerator(SGDynSigContext* context) : SGSignalProcessor(context, 0, 1) {
    const float w = static_cast<float>(2764.601402282715 / SampleRate);  // 2 pi x 440 Hz
    sinW_ = static_cast<float>(std::sin(w));
    cosW_ = static_cast<float>(std::cos(w));
    const double d = 2.0 - std::cos(125.663704 / SampleRate);  // 125.663704 = 2 pi x 20 Hz
    const double a = d - std::sqrt(d * d - 1.0);
    a_ = static_cast<float>(a);
    b_ = static_cast<float>(1.0 - a);
    SetOutletSignal(0, out_);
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
    if (Waveform.Value() == 1) {
        // A frequency set while noise plays stays marked until the sine is back.
        if (Frequency.TakeChanged()) {
            const float w = static_cast<float>(static_cast<float>(Frequency.Value()) * 6.283185 / SampleRate);
            sinW_ = static_cast<float>(std::sin(w));
            cosW_ = static_cast<float>(std::cos(w));
        }
        float x = x_, y = y_;
        const float s = sinW_, c = cosW_;
        for (unsigned i = 0; i < BlockLength; ++i) {
            const float nx = c * x - s * y;
            const float ny = x * s + c * y;
            x = nx;
            y = ny;
            out[i] = ny;
        }
        x_ = x;
        y_ = y;
    } else {
        noise_.Fill(out_);
    }
    if (Amplitude.TakeChanged()) target_ = static_cast<float>(Amplitude.Value());
    float g = gain_;
    const float a = a_, bt = b_ * target_;
    for (unsigned i = 0; i < BlockLength; ++i) {
        g = bt + a * g;
        out[i] *= g;
    }
    // Keep a faded-out smoother from sinking into denormal numbers.
    if (g < 1e-7f && g > -1e-8f) g = 0.0f;
    gain_ = g;
}

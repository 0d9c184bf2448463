#include "contraptions/Additive10.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using V4 = float __attribute__((vector_size(16)));

V4 Load(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void Store(float* p, V4 v) { std::memcpy(p, &v, sizeof v); }
V4 Broadcast(float f) { return V4{f, f, f, f}; }

// Four samples of four rotators, one vector per sample, turned into one vector
// per rotator holding its four samples.
void Transpose(V4 s0, V4 s1, V4 s2, V4 s3, V4& r0, V4& r1, V4& r2, V4& r3) {
    const V4 t0 = __builtin_shufflevector(s0, s1, 0, 4, 1, 5);
    const V4 t1 = __builtin_shufflevector(s0, s1, 2, 6, 3, 7);
    const V4 t2 = __builtin_shufflevector(s2, s3, 0, 4, 1, 5);
    const V4 t3 = __builtin_shufflevector(s2, s3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

template <std::size_t... I>
std::array<SGDoubleProperty, sizeof...(I)> Amplitudes(std::index_sequence<I...>) {
    return {{SGDoubleProperty(I == 0 ? 1.0 : 0.0)...}};
}

}  // namespace

QWAdditive10::QWAdditive10(SGDynSigContext* context)
    : SGSignalProcessor(context, 0, 1), Amp(Amplitudes(std::make_index_sequence<HarmonicCount>())) {
    // 31.415926 = 2 pi x 5: a 5 Hz corner at the block rate.
    const double blockRate = static_cast<float>(SampleRate / BlockLength);
    const double c = 2.0 - std::cos(31.415926 / blockRate);
    feedback_ = static_cast<float>(c - std::sqrt(c * c - 1.0));
    inputWeight_ = static_cast<float>(1.0 - feedback_);
    for (int k = 0; k < Lanes; ++k) {
        sinStep_[k] = 0.0f;
        cosStep_[k] = 1.0f;
        x_[k] = 1.0f;  // every harmonic starts in sine phase
        y_[k] = 0.0f;
    }
    Tune(frequency_);
    SetOutletSignal(0, out_);
}

void QWAdditive10::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, BaseFrequency, "BaseFrequency");
        info.Register(this, Gain, "Gain");
        const char* names[HarmonicCount] = {"Amp_0", "Amp_1", "Amp_2", "Amp_3", "Amp_4",
                                            "Amp_5", "Amp_6", "Amp_7", "Amp_8", "Amp_9"};
        for (int k = 0; k < HarmonicCount; ++k) info.Register(this, Amp[static_cast<std::size_t>(k)], names[k]);
        info.SetInitialised();
    }
    BindProperties(info);
}

SGDoubleProperty& QWAdditive10::AmpProperty(int index) {
    return Amp[static_cast<std::size_t>(std::clamp(index, 0, HarmonicCount - 1))];
}

void QWAdditive10::Tune(float frequency) {
    for (int k = 0; k < HarmonicCount; ++k) {
        const float f = frequency + frequency * static_cast<float>(k);
        const float step = static_cast<float>(f * 6.283185 / SampleRate);
        sinStep_[k] = static_cast<float>(std::sin(step));
        cosStep_[k] = static_cast<float>(std::cos(step));
    }
    tunedFrequency_ = frequency;
}

void QWAdditive10::Process() {
    if (BaseFrequency.TakeChanged()) {
        const double f = BaseFrequency.Value();
        if (std::isfinite(f)) target_ = static_cast<float>(f);  // a broken value keeps the last pitch
    }
    frequency_ = inputWeight_ * target_ + feedback_ * frequency_;
    // Once the glide has settled the steps stay as they are.
    if (frequency_ != tunedFrequency_) Tune(frequency_);

    const double gain = Gain.Value();
    V4 g[Lanes];
    for (int k = 0; k < Lanes; ++k)
        g[k] = Broadcast(k < HarmonicCount ? static_cast<float>(Amp[static_cast<std::size_t>(k)].Value() * 0.5 * gain)
                                           : 0.0f);

    const V4 s0 = Load(sinStep_), s1 = Load(sinStep_ + 4), s2 = Load(sinStep_ + 8);
    const V4 c0 = Load(cosStep_), c1 = Load(cosStep_ + 4), c2 = Load(cosStep_ + 8);
    V4 x0 = Load(x_), x1 = Load(x_ + 4), x2 = Load(x_ + 8);
    V4 y0 = Load(y_), y1 = Load(y_ + 4), y2 = Load(y_ + 8);
    float* out = out_.Data();
    for (unsigned n = 0; n < BlockLength; n += 4) {
        // Four steps of all rotators: x' = cos x - sin y, y' = sin x + cos y.
        V4 r[4][3];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const V4 nx0 = c0 * x0 - s0 * y0, ny0 = s0 * x0 + c0 * y0;
            const V4 nx1 = c1 * x1 - s1 * y1, ny1 = s1 * x1 + c1 * y1;
            const V4 nx2 = c2 * x2 - s2 * y2, ny2 = s2 * x2 + c2 * y2;
            x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1, x2 = nx2, y2 = ny2;
            r[j][0] = ny0, r[j][1] = ny1, r[j][2] = ny2;
        }
        // Harmonic 1 sets the sample and harmonics 2 ... 10 add to it in turn.
        V4 h[Lanes];
#pragma GCC unroll 3
        for (int v = 0; v < 3; ++v)
            Transpose(r[0][v], r[1][v], r[2][v], r[3][v], h[4 * v], h[4 * v + 1], h[4 * v + 2], h[4 * v + 3]);
        V4 acc = h[0] * g[0];
#pragma GCC unroll 10
        for (int k = 1; k < HarmonicCount; ++k) acc = acc + h[k] * g[k];
        Store(out + n, acc);
    }
    Store(x_, x0), Store(x_ + 4, x1), Store(x_ + 8, x2);
    Store(y_, y0), Store(y_ + 4, y1), Store(y_ + 8, y2);

    // With sin and cos rounded to floats a rotation is not exactly one: left
    // alone, a harmonic's level drifts by several dB over minutes of play. Each
    // rotator is brought back to unit length once per block.
    for (int k = 0; k < HarmonicCount; ++k) {
        const double length = std::sqrt(static_cast<double>(x_[k]) * x_[k] + static_cast<double>(y_[k]) * y_[k]);
        if (length > 0.0 && std::isfinite(length)) {
            x_[k] = static_cast<float>(x_[k] / length);
            y_[k] = static_cast<float>(y_[k] / length);
        } else {
            x_[k] = 1.0f;
            y_[k] = 0.0f;
        }
    }
}

/*
 * Multiplies the input by a modulator, either inlet 1 when wired or an internal sine carrier in
 * ring or AM mode; each input gets dither and then a DC blocker first.
 */
#include "contraptions/RingAM.h"

QWRingAM::QWRingAM(SGDynSigContext* context) : SGSignalProcessor(context, 2, 1), sine_(1024), carrier_(sine_) {
    sine_.AddSine(1, 1, 0, 0);
    dither_.SetDenormalGuardRange();
    SetOutletSignal(0, out_);
}

void QWRingAM::RegisterPropertyInfo() {
    static SGPropertyList::Info info;
    if (!info.Initialised()) {
        info.Register(this, Frequency, "Frequency");
        info.Register(this, AM, "AM", "false - Ring, true - AM");
        info.SetInitialised();
    }
    BindProperties(info);
}

void QWRingAM::Process() {
    // Table points per sample, Count / (SampleRate / Frequency): at 440 Hz the 1024-point table
    // steps 1024 * 440 / SampleRate points.
    if (Frequency.TakeChanged()) carrier_.SetIncrement(sine_.Count() / (SampleRate / Frequency.Value()));

    dither_.Fill(out_);
    out_ += InletSignal(0);
    inputBlocker_.Filter(out_, out_);

    if (InletConnected(1)) {
        // Two signals: the carrier rests and AM has no effect.
        dither_.Fill(work_);
        work_ += InletSignal(1);
        modulatorBlocker_.Filter(work_, work_);
        out_ *= work_;
        // Returning here leaves the carrier untouched, so its phase holds still while inlet 1 is
        // wired.
        return;
    }
    float* out = out_.Data();
    if (AM.Value()) {
        // The carrier is mapped from -1..1 to 0..1, so silence in the carrier mutes the input
        // instead of inverting it.
        for (unsigned i = 0; i < BlockLength; ++i) out[i] = (carrier_.Tick() + 1.0f) * 0.5f * out[i];
    } else {
        for (unsigned i = 0; i < BlockLength; ++i) out[i] = carrier_.Tick() * out[i];
    }
}

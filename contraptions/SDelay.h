// "SDelay": mono in, stereo out. Two taps of one delay line, timed in
// milliseconds or in semiquavers of the tempo clock, share one feedback path
// that is fed from the right tap.
#pragma once

#include "engine/sgdelay.h"
#include "engine/sgprocessor.h"

class QWSDelay : public SGSignalProcessor {
public:
    explicit QWSDelay(SGDynSigContext* context);
    void Process() override;
    void RegisterPropertyInfo() override;

    static constexpr int MinDelayMs = 20;
    static constexpr int MaxDelayMs = 2000;
    static constexpr int MinSemiquavers = 1;
    static constexpr int MaxSemiquavers = 32;
    enum DelayUnit { duMilliseconds = 0, duSemiquavers = 1 };

    SGIntProperty LeftDelay{200};       // ms, or semiquavers when DelayUnits is 1
    SGIntProperty RightDelay{200};      // same units
    SGDoubleProperty Feedback{0.3};     // share of the right tap fed back, used within -1..1
    SGDoubleProperty WetDryMix{1.0};    // 0 dry .. 1 wet
    SGIntProperty DelayUnits{duMilliseconds};  // 0 ms, 1 semiquavers (anything else counts as ms)

    // Milliseconds per semiquaver at a tempo: samplesPerTick * 6 / SampleRate * 1000
    // (six ticks to the semiquaver); 125 at 120 beats per minute.
    static double MsPerSemiquaver(double samplesPerTick);
    // At this processor's clock (120 beats per minute without a context).
    double MsPerSemiquaver() const;
    // What a switch of units does to a stored delay: semiquavers to whole
    // milliseconds, trunc(delay * ms per semiquaver); milliseconds to whole
    // semiquavers, trunc((delay + 1) / ms per semiquaver) but at least 1.
    static int SemiquaversToMs(int semiquavers, double msPerSemiquaver);
    static int MsToSemiquavers(int ms, double msPerSemiquaver);
    // The delay in milliseconds Process uses for a stored value: converted
    // from semiquavers when the units say so, then kept within 20..2000.
    static int EffectiveDelayMs(int stored, int units, double msPerSemiquaver);

private:
    SGSignal left_;
    SGSignal right_;
    SGSignal selfInput_;  // the input when the delay is wired to itself
    // Both taps read one line: a left and a right line written with the same
    // feed would always hold the same samples.
    SGDelayLine line_;
    SGEqualPowerMix gains_;
    SGDither dither_;
};

// "DLGranulator": a delay-line granulator. The mono input runs continuously
// into an 11-second delay line; grains start at random inter-onset times
// (optionally pulled towards a grid of clock ticks), each reading the line at a
// random delay and playback rate under a trapezoid envelope of random length
// and shape, panned at random between the two outlets. The grains are fed back
// into the line through a limiter and filters, the line can be frozen, and the
// result is mixed with the dry input by the equal-power law. Every random
// parameter is a range (low and high end) with a uniform generator of its own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/sgdelay.h"
#include "engine/sgdynsig.h"
#include "engine/sgprocessor.h"
#include "engine/sgtables.h"

class QWDLGranulator : public SGSignalProcessor {
public:
    static constexpr int SlotCount = 20;  // most grains at once
    static constexpr double LineSeconds = 11.0;

    explicit QWDLGranulator(SGDynSigContext* context);
    void Process() override;
    // Frees every grain and restarts the schedule; after a document has set the properties.
    void PropertiesChanged() override;
    void RegisterPropertyInfo() override;

    // Reseeds the eight generators from one number (each gets its own sequence);
    // they are otherwise seeded from the calendar time and a count of
    // granulators made, so no two granulators and no two ranges draw alike.
    // Call before the processor runs, or while no block runs.
    void SeedGenerators(std::uint32_t seed);

    SGDoubleProperty InputGain{1.0};
    SGRangeProperty Amplitude{1.0f, 1.0f};       // grain peak amplitude
    SGRangeProperty Panning{0.0f, 1.0f};         // 0 outlet 0 only .. 1 outlet 1 only
    SGRangeProperty DelayTime{0.0f, 0.0f};       // ms behind the write position
    SGDoubleProperty Feedback{0.0};
    SGDoubleProperty WetDryMix{1.0};
    SGRangeProperty PitchScaler{1.0f, 1.0f};     // playback rate, 1 = unchanged pitch
    SGRangeProperty InteronsetTime{20.0f, 25.0f};  // ms between grain onsets
    SGDoubleProperty QuantizeAmount{0.0};        // 0..1 pull of onsets towards the tick grid
    SGIntProperty QuantizeClocks{24};            // grid period in clock ticks, 0 = none
    SGRangeProperty GrainDuration{30.0f, 40.0f};  // ms
    SGRangeProperty AttDecRatio{0.5f, 0.5f};     // fraction of the grain that is flat
    SGRangeProperty GrainSkew{0.5f, 0.5f};       // share of the sloped part that is attack
    SGIntProperty MaxGrains{20};                 // 1..20
    // Set by the editor; kept in neither documents nor presets.
    SGBoolProperty Freeze{false};

private:
    enum GrainState : std::uint8_t { gsWaiting, gsAttack, gsFlat, gsDecay, gsFree };
    struct Grain {
        double delay = 0.0;  // seconds behind the line's write position
        float rate = 1.0f;
        unsigned startOffset = 0;  // samples into the block
        unsigned attack = 0, flat = 0, decay = 0;  // samples left in each segment
        float increment = 0.0f;  // envelope slope per sample
        float level = 0.0f;      // envelope level times the outlet-0 pan gain
        float gain0 = 1.0f;      // outlet-0 pan gain
        float ratio1 = 1.0f;     // outlet-1 pan gain / outlet-0 pan gain
        GrainState state = gsFree;
    };
    // Renders one block of a grain into the outputs; true when it has finished.
    bool RenderGrain(Grain& grain);
    void StartGrain(unsigned onset, float amplitudeFactor, bool frozen, bool lineHeld, const double* grid);

    enum Generator { gnAmplitude, gnPanning, gnPitch, gnDelay, gnInteronset, gnDuration, gnAttDec, gnSkew, gnCount };
    std::array<SGDither, gnCount> generators_;

    SGSignal left_, right_, feed_, scratch_;
    SGDelayLine line_;
    int activeCount_ = 0;
    std::int64_t nextOnset_ = 0;  // samples from the current block's start
    std::array<Grain, SlotCount> slots_{};
    int searchFrom_ = 0;
    std::atomic<bool> resetPending_{false};
    SGEqualPowerMix mix_;
    SGDcBlocker dcBlocker_;
    float highPassState_ = 0.0f, highPassRest_ = 0.0f, highPassPole_ = 0.0f;
    float lowPassState_ = 0.0f, lowPassRest_, lowPassPole_;  // 16 kHz
    SGDither dither_;
    SGDynSigContext::OutletLimiter limiter_;
    double interonsetOffset_ = 0.0, interonsetScale_ = 0.0;  // samples
};

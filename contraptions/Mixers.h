// Mixers: the summing points of a patch that have gains, because an inlet takes
// only one wire. Three families in six sizes each:
//   M ("M2Mixer" ... "M12Mixer"): N mono inputs into one output;
//   S ("S2Mixer" ... "S12Mixer"): N stereo pairs (inlets 2i left, 2i + 1 right)
//     into a stereo output, one gain per pair;
//   P ("P2Mixer" ... "P12Mixer"): N mono inputs, each panned into a stereo output.
// Every gain is the input's own gain times "MasterGain" and glides to a new
// setting over one block, so a turned knob is not heard as a click.
#pragma once

#include <array>

#include "engine/sgprocessor.h"
#include "engine/sgtables.h"

// The most inputs a mixer has (the 12-input sizes).
inline constexpr int MixerMaxInputs = 12;

// The part shared by the three families: "MasterGain", the per-input gains and
// the input count. The sized classes (QWM2Mixer ...) only fix N and register
// their properties.
class QWMixerBase : public SGSignalProcessor {
public:
    int InputCount() const { return inputCount_; }
    // Gain_index, 0 .. 1 on the knobs; an index out of range gives the nearest input's.
    virtual SGDoubleProperty& GainProperty(int index);

    SGDoubleProperty MasterGain{0.0};  // 0 .. 1 on the knob; a new mixer is silent

protected:
    QWMixerBase(SGDynSigContext* context, int inputCount, int inletCount, int outletCount);
    static int ClampedCount(int inputCount);
    int ClampedIndex(int index) const;
    // Takes the marks of "MasterGain" and Gain_i; true when input i needs new targets.
    bool TakeInputChanged(int i, bool masterChanged) {
        const bool changed = gains_[static_cast<std::size_t>(i)].TakeChanged();
        return changed || masterChanged;
    }
    double InputGain(int i) const { return gains_[static_cast<std::size_t>(i)].Value(); }

    int inputCount_;
    // Only the first inputCount_ are registered; the rest are never used.
    std::array<SGDoubleProperty, MixerMaxInputs> gains_;
};

class QWMonoMixer : public QWMixerBase {
public:
    void Process() override;

protected:
    QWMonoMixer(SGDynSigContext* context, int inputCount);
    // "MasterGain", Gain_0 ... Gain_{N-1}
    void RegisterMixerProperties(SGPropertyList::Info& info);

private:
    std::array<SGVInterp, MixerMaxInputs> ramps_;
    SGSignal out_;
    SGSignal previous_;  // the last block, when the output is wired back into an input
    std::array<SGSignal, MixerMaxInputs> rampValues_;  // the inputs' gains for a block with a glide
};

class QWStereoMixer : public QWMixerBase {
public:
    void Process() override;

protected:
    QWStereoMixer(SGDynSigContext* context, int pairCount);
    // "MasterGain", Gain_0 ... Gain_{N-1}, one per pair
    void RegisterMixerProperties(SGPropertyList::Info& info);

private:
    std::array<SGVInterp, MixerMaxInputs> ramps_;  // one per pair, used for both channels
    SGSignal left_, right_;
    SGSignal previousLeft_, previousRight_;  // the last block, when wired back into an input
    std::array<SGSignal, MixerMaxInputs> rampValues_;  // the pairs' gains for a block with a glide
};

class QWPanPotMixer : public QWMixerBase {
public:
    void Process() override;
    // Pan_index, 0 (left) .. 1 (right), 0.5 centre; out of range gives the nearest input's.
    virtual SGDoubleProperty& PanProperty(int index);

protected:
    QWPanPotMixer(SGDynSigContext* context, int inputCount);
    // "MasterGain", then Gain_i and Pan_i for each input in turn
    void RegisterMixerProperties(SGPropertyList::Info& info);

private:
    // The pan law read at x (0 .. 1); the ends are read directly.
    float PanLaw(double x) const;

    std::array<SGDoubleProperty, MixerMaxInputs> pans_;
    std::array<SGVInterp, MixerMaxInputs> leftRamps_, rightRamps_;
    SGFunctionTable panLaw_;  // 1024 points: 1.0 at 0, 1.2071 at 1/4, 1.0 at 1/2, 0 at 1
    SGSignal left_, right_;
    SGSignal previousLeft_, previousRight_;  // the last block, when wired back into an input
    std::array<SGSignal, 2 * MixerMaxInputs> rampValues_;  // left then right gains for a block with a glide
};

// One size of a family: N inputs (pairs for S), and the class's own property registry.
template <class Family, int N>
class QWSizedMixer : public Family {
    static_assert(N >= 1 && N <= MixerMaxInputs);

public:
    explicit QWSizedMixer(SGDynSigContext* context) : Family(context, N) {}
    void RegisterPropertyInfo() override {
        static SGPropertyList::Info info;
        if (!info.Initialised()) {
            this->RegisterMixerProperties(info);
            info.SetInitialised();
        }
        this->BindProperties(info);
    }
};

#define TW_MIXER_SIZE(Name, Family, N)                                   \
    class Name final : public QWSizedMixer<Family, N> {                  \
    public:                                                              \
        explicit Name(SGDynSigContext* context) : QWSizedMixer(context) {} \
    }
TW_MIXER_SIZE(QWM2Mixer, QWMonoMixer, 2);
TW_MIXER_SIZE(QWM3Mixer, QWMonoMixer, 3);
TW_MIXER_SIZE(QWM4Mixer, QWMonoMixer, 4);
TW_MIXER_SIZE(QWM6Mixer, QWMonoMixer, 6);
TW_MIXER_SIZE(QWM8Mixer, QWMonoMixer, 8);
TW_MIXER_SIZE(QWM12Mixer, QWMonoMixer, 12);
TW_MIXER_SIZE(QWS2Mixer, QWStereoMixer, 2);
TW_MIXER_SIZE(QWS3Mixer, QWStereoMixer, 3);
TW_MIXER_SIZE(QWS4Mixer, QWStereoMixer, 4);
TW_MIXER_SIZE(QWS6Mixer, QWStereoMixer, 6);
TW_MIXER_SIZE(QWS8Mixer, QWStereoMixer, 8);
TW_MIXER_SIZE(QWS12Mixer, QWStereoMixer, 12);
TW_MIXER_SIZE(QWP2Mixer, QWPanPotMixer, 2);
TW_MIXER_SIZE(QWP3Mixer, QWPanPotMixer, 3);
TW_MIXER_SIZE(QWP4Mixer, QWPanPotMixer, 4);
TW_MIXER_SIZE(QWP6Mixer, QWPanPotMixer, 6);
TW_MIXER_SIZE(QWP8Mixer, QWPanPotMixer, 8);
TW_MIXER_SIZE(QWP12Mixer, QWPanPotMixer, 12);
#undef TW_MIXER_SIZE

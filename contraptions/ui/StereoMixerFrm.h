// The editor window of the S mixers ("S2Mixer" ... "S12Mixer"): a master knob
// and one gain knob per input pair, labelled with the pair's inlet numbers
// ("1 & 2", "3 & 4", ...). The knobs of pairs 2 ... N are made when the window
// is, and the window is as wide as they need.
#pragma once

#include <vector>

#include "framework/ui/ContraptionForm.h"

class NXDWKnob;
class QLabel;
class QWStereoMixer;

class TStereoMixerForm : public TContraptionForm {
    Q_OBJECT
public:
    TStereoMixerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

    NXDWKnob* MasterKnob() const { return masterKnob_; }
    // Pair index's gain knob (0 is the first pair's, "Knob1").
    NXDWKnob* GainKnob(int index) const { return gainKnobs_.at(static_cast<std::size_t>(index)); }
    QLabel* PairLabel(int index) const { return pairLabels_.at(static_cast<std::size_t>(index)); }

private:
    QWStereoMixer& Mixer() const;
    void GainKnobChange(int index, double value);

    NXDWKnob* masterKnob_;
    std::vector<NXDWKnob*> gainKnobs_;
    std::vector<QLabel*> pairLabels_;
};

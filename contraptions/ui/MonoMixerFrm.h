// The editor window of the M mixers ("M2Mixer" ... "M12Mixer"): a master knob
// and one gain knob per input, numbered 1 ... N. The knobs of inputs 2 ... N are
// made when the window is, and the window is as wide as they need.
#pragma once

#include <vector>

#include "framework/ui/ContraptionForm.h"

class NXDWKnob;
class QLabel;
class QWMonoMixer;

class TMonoMixerForm : public TContraptionForm {
    Q_OBJECT
public:
    TMonoMixerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

    NXDWKnob* MasterKnob() const { return masterKnob_; }
    // Input index's gain knob (0 is the first input's, "Knob1").
    NXDWKnob* GainKnob(int index) const { return gainKnobs_.at(static_cast<std::size_t>(index)); }
    QLabel* InputLabel(int index) const { return inputLabels_.at(static_cast<std::size_t>(index)); }

private:
    QWMonoMixer& Mixer() const;
    void GainKnobChange(int index, double value);

    NXDWKnob* masterKnob_;
    std::vector<NXDWKnob*> gainKnobs_;
    std::vector<QLabel*> inputLabels_;
};

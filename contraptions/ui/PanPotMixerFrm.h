// The editor window of the P mixers ("P2Mixer" ... "P12Mixer"): a master knob,
// and per input a pan knob over a gain knob, numbered 1 ... N. The knobs of
// inputs 2 ... N are made when the window is, and the window is as wide as they
// need.
#pragma once

#include <vector>

#include "framework/ui/ContraptionForm.h"

class NXDWKnob;
class QLabel;
class QWPanPotMixer;

class TPanPotMixerForm : public TContraptionForm {
    Q_OBJECT
public:
    TPanPotMixerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

    NXDWKnob* MasterKnob() const { return masterKnob_; }
    // Input index's knobs (input 0's are "Knob1", pan, and "Knob2", gain).
    NXDWKnob* PanKnob(int index) const { return panKnobs_.at(static_cast<std::size_t>(index)); }
    NXDWKnob* GainKnob(int index) const { return gainKnobs_.at(static_cast<std::size_t>(index)); }
    QLabel* InputLabel(int index) const { return inputLabels_.at(static_cast<std::size_t>(index)); }

private:
    QWPanPotMixer& Mixer() const;

    NXDWKnob* masterKnob_;
    std::vector<NXDWKnob*> panKnobs_, gainKnobs_;
    std::vector<QLabel*> inputLabels_;
};

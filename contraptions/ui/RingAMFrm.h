// The editor window of "RingAM": the internal carrier's frequency on a knob and
// the choice between ring and amplitude modulation.
#pragma once

#include "framework/ui/ContraptionForm.h"

class NXDWKnob;
class QLabel;
class QRadioButton;
class QWRingAM;

class TRingForm : public TContraptionForm {
    Q_OBJECT
public:

    TRingForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

private:
    QWRingAM& RingAM() const;

    NXDWKnob* frequencyKnob_;
    QLabel* frequencyLabel_;
    QRadioButton* ringRadioButton_;
    QRadioButton* amRadioButton_;
};

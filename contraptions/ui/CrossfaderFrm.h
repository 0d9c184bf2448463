// The editor window of "Crossfader": the master level, a trim knob per pair and
// the fade slider between them (pair A, inlets 1 & 2, on the left; pair B,
// inlets 3 & 4, on the right).
#pragma once

#include "framework/ui/ContraptionForm.h"

class NXDWKnob;
class NXDWSlider;
class QWCrossfader;

class TCrossfaderForm : public TContraptionForm {
    Q_OBJECT
public:
    TCrossfaderForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

private:
    QWCrossfader& Crossfader() const;

    NXDWKnob* masterKnob_;
    NXDWKnob* knob1_;  // TrimA
    NXDWSlider* fader_;
    NXDWKnob* knob2_;  // TrimB
};

// The editor window of both parametric equalisers ("MParaEQ" and "SParaEQ"):
// ten knobs in four rows (high shelf, two peaking bands, low shelf) and three
// columns (corner or centre frequency, bandwidth, gain).
#pragma once

#include "framework/ui/ContraptionForm.h"

class NXDWKnob;
class QWParametricEqualiser;

class TStereoBiquadraticFilter : public TContraptionForm {
    Q_OBJECT
public:
    TStereoBiquadraticFilter(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

private:
    QWParametricEqualiser& Equaliser() const;

    NXDWKnob* hsCFKnob_;
    NXDWKnob* hsGainKnob_;
    NXDWKnob* bp1CFKnob_;
    NXDWKnob* bp1BWKnob_;
    NXDWKnob* bp1GainKnob_;
    NXDWKnob* bp2CFKnob_;
    NXDWKnob* bp2BWKnob_;
    NXDWKnob* bp2GainKnob_;
    NXDWKnob* lsCFKnob_;
    NXDWKnob* lsGainKnob_;
};

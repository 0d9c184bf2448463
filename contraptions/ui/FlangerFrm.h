// The editor of "Flanger": the sweep range, the sweep rate, feedback and the
// wet/dry mix on sliders.
#pragma once

#include "framework/ui/ContraptionForm.h"

class NXDWRangeSlider;
class NXDWSlider;
class QWFlanger;

class TFlangerForm : public TContraptionForm {
    Q_OBJECT
public:
    TFlangerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);
    void UpdateControls() override;

    QWFlanger& Flanger() const;

private:
    NXDWRangeSlider* frequencyRangeSlider_;
    NXDWSlider* rateSlider_;
    NXDWSlider* feedbackSlider_;
    NXDWSlider* wetnessSlider_;
};

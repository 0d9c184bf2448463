// The editor of "NastyReverb": reverb time and wet/dry mix.
#pragma once

#include "framework/ui/ContraptionForm.h"

class NXDWSlider;
class QWCmixReverb;

class TCmixReverbForm : public TContraptionForm {
    Q_OBJECT
public:
    TCmixReverbForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);
    void UpdateControls() override;

    QWCmixReverb& Reverb() const;

private:
    NXDWSlider* reverbTimeSlider_;
    NXDWSlider* wetnessSlider_;
};

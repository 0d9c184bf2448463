/*
 * Builds a two-row editor for the reverb contraption's reverb time (0.1 to 10 s) and wet/dry mix
 * (0 to 1). Each slider's change writes its property on the processor, which is cast to
 * QWCmixReverb. UpdateControls copies the values back with signals blocked so they are not written
 * again.
 */
#include "contraptions/ui/CmixReverbFrm.h"

#include <QSignalBlocker>

#include "contraptions/CmixReverb.h"
#include "contraptions/ui/EffectLayout.h"
#include "contraptions/ui/FormParts.h"

TCmixReverbForm::TCmixReverbForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    using namespace tweffects;
    twform::UseDialogFont(*this);
    QWidget* body = Body();
    // The rows are 28 px apart, so the client area comes to 92 + 180 + 8 = 280 by 8 + 2 * 28 = 64
    // px.
    constexpr int labelX = 8, sliderX = 92, sliderW = 180, rowH = 28, top = 8;
    Caption(body, "Reverb time:", labelX, top + 3);
    reverbTimeSlider_ = HorizontalSlider(body, "ReverbTimeSlider", 0.1, 10.0, scLinear, sliderX, top, sliderW);
    reverbTimeSlider_->SetValueFormatter(twvalue::SecondsText);
    Caption(body, "Wet/dry mix:", labelX, top + rowH + 3);
    wetnessSlider_ = HorizontalSlider(body, "WetnessSlider", 0.0, 1.0, scLinear, sliderX, top + rowH, sliderW);

    connect(reverbTimeSlider_, &NXDWSlider::OnChange, this, [this](double v) { Reverb().ReverbTime.SetValue(v); });
    connect(wetnessSlider_, &NXDWSlider::OnChange, this, [this](double v) { Reverb().WetDryMix.SetValue(v); });

    SetClientSize(sliderX + sliderW + 8, top + 2 * rowH);
}

QWCmixReverb& TCmixReverbForm::Reverb() const { return *static_cast<QWCmixReverb*>(Contraption().Processor()); }

void TCmixReverbForm::UpdateControls() {
    const QWCmixReverb& reverb = Reverb();
    {
        // Blocked, so that SetValue does not trigger the OnChange handlers and write the values
        // straight back.
        const QSignalBlocker b1(reverbTimeSlider_), b2(wetnessSlider_);
        reverbTimeSlider_->SetValue(reverb.ReverbTime.Value());
        wetnessSlider_->SetValue(reverb.WetDryMix.Value());
    }
    TContraptionForm::UpdateControls();
}

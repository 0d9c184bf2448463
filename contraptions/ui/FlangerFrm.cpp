/*
 * Builds the flanger editor's four rows of caption and slider and keeps them in step with the
 * processor's properties. Each slider's OnChange writes straight into one property, or into two
 * for the range slider. UpdateControls writes the properties back into the sliders with their
 * signals blocked, so a refresh never echoes into the processor.
 */
#include "contraptions/ui/FlangerFrm.h"

#include <QSignalBlocker>

#include "contraptions/Flanger.h"
#include "contraptions/ui/EffectLayout.h"
#include "contraptions/ui/FormParts.h"
#include "controls/NXDWRangeSlider.h"

TFlangerForm::TFlangerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    using namespace tweffects;
    twform::UseDialogFont(*this);
    QWidget* body = Body();
    // Rows are rowH apart, and each caption sits 3 pixels below its slider's top so its text lines
    // up with the 22-pixel slider.
    constexpr int labelX = 8, sliderX = 92, sliderW = 200, rowH = 28, top = 8;

    Caption(body, "Range:", labelX, top + 3);
    frequencyRangeSlider_ = new NXDWRangeSlider(body);
    frequencyRangeSlider_->setObjectName("FrequencyRangeSlider");
    frequencyRangeSlider_->SetOrientation(rsHorizontal);
    // The maximum is set before the minimum, and the logarithmic scale only after both, so the
    // scale never sees a range that reaches zero.
    frequencyRangeSlider_->SetMax(4000.0);
    frequencyRangeSlider_->SetMin(20.0);
    frequencyRangeSlider_->SetScale(rscLogarithmic);
    frequencyRangeSlider_->setGeometry(sliderX, top, sliderW, 22);
    frequencyRangeSlider_->SetValueFormatter(twvalue::HertzText);

    Caption(body, "Rate:", labelX, top + rowH + 3);
    rateSlider_ = HorizontalSlider(body, "RateSlider", 0.001, 100.0, scLogarithmic, sliderX, top + rowH, sliderW);
    rateSlider_->SetValueFormatter(twvalue::HertzText);
    Caption(body, "Feedback:", labelX, top + 2 * rowH + 3);
    feedbackSlider_ = HorizontalSlider(body, "FeedbackSlider", 0.0, 0.95, scLinear, sliderX, top + 2 * rowH, sliderW);
    Caption(body, "Wet/dry mix:", labelX, top + 3 * rowH + 3);
    wetnessSlider_ = HorizontalSlider(body, "WetnessSlider", 0.0, 1.0, scLinear, sliderX, top + 3 * rowH, sliderW);

    // One drag may move both ends, so each change writes both the low and the high frequency.
    connect(frequencyRangeSlider_, &NXDWRangeSlider::OnChange, this, [this](double low, double high) {
        Flanger().MinFrequency.SetValue(low);
        Flanger().MaxFrequency.SetValue(high);
    });
    connect(rateSlider_, &NXDWSlider::OnChange, this, [this](double v) { Flanger().Rate.SetValue(v); });
    connect(feedbackSlider_, &NXDWSlider::OnChange, this, [this](double v) { Flanger().Feedback.SetValue(v); });
    connect(wetnessSlider_, &NXDWSlider::OnChange, this, [this](double v) { Flanger().WetDryMix.SetValue(v); });

    // The body is as wide as the sliders plus an 8-pixel margin, 92 + 200 + 8 = 300, and four rows
    // tall, 8 + 4 × 28 = 120.
    SetClientSize(sliderX + sliderW + 8, top + 4 * rowH);
}

QWFlanger& TFlangerForm::Flanger() const { return *static_cast<QWFlanger*>(Contraption().Processor()); }

void TFlangerForm::UpdateControls() {
    const QWFlanger& flanger = Flanger();
    {
        const QSignalBlocker b1(frequencyRangeSlider_), b2(rateSlider_), b3(feedbackSlider_), b4(wetnessSlider_);
        frequencyRangeSlider_->SetValue0(flanger.MinFrequency.Value());
        frequencyRangeSlider_->SetValue1(flanger.MaxFrequency.Value());
        rateSlider_->SetValue(flanger.Rate.Value());
        feedbackSlider_->SetValue(flanger.Feedback.Value());
        wetnessSlider_->SetValue(flanger.WetDryMix.Value());
    }
    TContraptionForm::UpdateControls();
}

// The editor window of "TestGen": sine or noise, the sine's frequency typed or
// picked in a box, and the volume on a knob.
#pragma once

#include "framework/ui/ContraptionForm.h"

class NXDWKnob;
class QComboBox;
class QLabel;
class QRadioButton;
class QWTestSignalGenerator;

class TTestSignalGeneratorForm : public TContraptionForm {
    Q_OBJECT
public:
    // The frequencies the box accepts, in Hz.
    static constexpr double MinFrequency = 20.0;
    static constexpr double MaxFrequency = 20000.0;

    TTestSignalGeneratorForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

private:
    QWTestSignalGenerator& Generator() const;
    void WaveformClick();
    void FrequencyChange(const QString& text);

    QRadioButton* sineRadioButton_;
    QRadioButton* noiseRadioButton_;
    QComboBox* frequencyComboBox_;
    QLabel* hzLabel_;
    NXDWKnob* volumeKnob_;
    QLabel* volumeLabel_;
};

// The editor window of "DLGranulator": a range slider for every random grain
// parameter, plain sliders for the line's gains and the quantize pull, the
// quantize grid, the most grains at once, and Freeze.
#pragma once

#include "framework/ui/ContraptionForm.h"

class NXDWRangeSlider;
class NXDWSlider;
class QCheckBox;
class QComboBox;
class QWDLGranulator;
class TIntEditUpDown;

class TDLGranulatorForm : public TContraptionForm {
    Q_OBJECT
public:
    TDLGranulatorForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

    // The quantize grid's items and the QuantizeClocks value each sets.
    struct QuantItem {
        const char* text;
        int clocks;
    };
    static const QuantItem QuantItems[12];

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWDLGranulator& Granulator() const;
    NXDWRangeSlider* AddRange(const char* name, const char* label, int column, double min, double max, int scale);
    NXDWSlider* AddSlider(const char* name, const char* label, int column, double max);
    void SelectQuantItem();

    NXDWRangeSlider* delaySlider_;
    NXDWRangeSlider* ampSlider_;
    NXDWRangeSlider* panSlider_;
    NXDWRangeSlider* pitchSlider_;
    NXDWRangeSlider* iotSlider_;
    NXDWRangeSlider* gDurSlider_;
    NXDWRangeSlider* trapFactSlider_;
    NXDWRangeSlider* skewSlider_;
    NXDWSlider* feedbackSlider_;
    NXDWSlider* mixSlider_;
    NXDWSlider* inputGainSlider_;
    NXDWSlider* quantSlider_;
    QComboBox* quantComboBox_;
    TIntEditUpDown* maxGrains_;
    QCheckBox* freezeCheckBox_;
};

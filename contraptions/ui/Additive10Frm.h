// The editor window of "10Harmonics": the base frequency on a slider and in a
// text box, the output gain, ten harmonic amplitude sliders and a picture of one
// period of the waveform they make.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>

#include "framework/ui/ContraptionForm.h"

class NXDWSlider;
class QLineEdit;
class QWAdditive10;

// One period of the sum of ten harmonics with the given amplitudes, drawn as a
// teal line on black, scaled so that the highest point nearly reaches the top.
QImage AdditiveWaveformPicture(const std::array<double, 10>& amplitudes, QSize size);

// Shows the waveform picture the editor computed.
class TWaveformPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TWaveformPaintBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void SetPicture(QImage picture);
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

class TAdditive10Form : public TContraptionForm {
    Q_OBJECT
public:
    static constexpr double MinFrequency = 20.0, MaxFrequency = 1000.0;

    TAdditive10Form(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

private:
    QWAdditive10& Generator() const;
    void FrequencySliderChange(double value);
    void FrequencyEditChange(const QString& text);
    void AmplitudeSliderChange(int index, double value);
    void UpdateWaveform();
    void ShowFrequencyInRange(bool inRange);

    NXDWSlider* frequencySlider_;
    QLineEdit* frequencyEdit_;
    NXDWSlider* gainSlider_;
    std::array<NXDWSlider*, 10> ampSliders_{};
    TWaveformPaintBox* waveformPaintBox_;
};

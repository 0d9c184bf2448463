// The editor of "5Combs": per comb a frequency slider with its number edit and
// note panel, a reverb-time slider and a gain slider, and the input gain.
#pragma once

#include <QLabel>

#include "contraptions/Combs5.h"
#include "framework/ui/ContraptionForm.h"

class NXDWSlider;
class QLineEdit;

// The note name of a frequency, clickable to pick a note instead.
class TCombNotePanel : public QLabel {
    Q_OBJECT
public:
    explicit TCombNotePanel(QWidget* parent = nullptr);

Q_SIGNALS:
    void OnMouseUp(QPoint globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TCombs5Form : public TContraptionForm {
    Q_OBJECT
public:
    static constexpr double MinFrequency = 16.0, MaxFrequency = 2000.0;  // Hz

    TCombs5Form(TWeavingContraption& contraption, TPatternedScrollBox& pane);
    void UpdateControls() override;

    QW5Combs& Combs() const;

    // The key whose pitch lies nearest a frequency (key 69 is 440 Hz), and the
    // pitch of a key.
    static int NearestNote(double frequency);
    static double NoteFrequency(int key);

private:
    struct Row {
        NXDWSlider* frequencySlider;
        QLineEdit* frequencyEdit;
        TCombNotePanel* notePanel;
        NXDWSlider* reverbSlider;
        NXDWSlider* gainSlider;
    };
    void FrequencySliderChanged(int k, double value);
    void FrequencyEdited(int k);
    void PickNoteFor(int k, QPoint globalPos);
    void ShowFrequency(int k, double frequency);  // the edit's text and the note panel
    void ShowNote(int k, double frequency);

    NXDWSlider* inputGainSlider_;
    Row rows_[QW5Combs::CombCount];
};

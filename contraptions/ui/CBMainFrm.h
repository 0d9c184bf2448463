// The editor window of "Bassline": the voice's knobs, the waveform buttons, and
// the 16-step pattern grid (gate, accent and tie rows, and a row of notes
// picked on a keyboard), with a random pattern and rotation by one step; below,
// the MIDI mode with its channel and a keyboard showing the notes held.
#pragma once

#include "framework/ui/ContraptionForm.h"

class NXDWKnob;
class NXPianoKeyboard;
class QCheckBox;
class QSpinBox;
class QTimer;
class QLabel;
class QPushButton;
class QToolButton;
class QWBassline;
class SGDither;
class TSequenceGrid;

class TCB303Form : public TContraptionForm {
    Q_OBJECT
public:
    // The note picker's keyboard: its lowest key and the keys above it.
    static constexpr int PickerBottomKey = 12;
    static constexpr int PickerKeyRange = 65;

    TCB303Form(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;
    // Shows the notes held in MIDI mode on the keyboard (the held-notes timer
    // calls it while MIDI mode is on).
    void ShowHeldNotes();

    // How often the keyboard follows the notes held, in ms.
    static constexpr int HeldNotesInterval = 30;

    // The random generator every bassline editor draws patterns from; each new
    // editor reseeds it from the clock.
    static SGDither& Random();

private:
    QWBassline& Bassline() const;
    NXDWKnob* AddKnob(const char* name, const char* label, int x, double min, double max);
    void CellPressed(int row, int column, Qt::MouseButton button);
    void CellReleased(int row, int column, Qt::MouseButton button, QPoint globalPos);

    QCheckBox* muteCheckBox_;
    QToolButton* sawSpeedButton_;
    QToolButton* squareSpeedButton_;
    NXDWKnob* volumeKnob_;
    NXDWKnob* cutoffKnob_;
    NXDWKnob* resonanceKnob_;
    NXDWKnob* envModKnob_;
    NXDWKnob* accentKnob_;
    NXDWKnob* decayKnob_;
    NXDWKnob* overdriveKnob_;
    NXDWKnob* lfoRateKnob_;
    NXDWKnob* lfoDepthKnob_;
    TSequenceGrid* grid_;
    QWidget* gridTagLines_;
    QPushButton* randomizeButton_;
    QToolButton* reframeLeftButton_;
    QToolButton* reframeRightButton_;
    QCheckBox* midiCheckBox_;
    QSpinBox* channelSpin_;
    NXPianoKeyboard* heldKeyboard_;
    QTimer* heldTimer_;
};

// The editor window of "Drums": master and voice volumes, a file button and a
// play box per voice, and the 32-step grid of five rows, one per voice; below,
// MIDI triggering with its channel and the note of the first voice.
#pragma once

#include <array>
#include <string>

#include "framework/ui/ContraptionForm.h"

class NXDWKnob;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class QWDrums;
class TSequenceGrid;

class TDrumsForm : public TContraptionForm {
    Q_OBJECT
public:
    static constexpr int Voices = 5;

    TDrumsForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

    // A file button's caption for a stored name: "[ empty ]", or the name without
    // its extension (its last 16 characters after "..." when longer), followed
    // by " !" when it resolves to no existing file.
    static QString FileCaption(const std::string& stored);
    static QString FileNameWithoutExtension(const std::string& stored);

private:
    QWDrums& Drums() const;
    // The voice's caption, marked also when its file cannot be read, with the
    // reason as the button's tip.
    void ShowFile(std::size_t voice);
    void ChooseFile(int voice);
    void CellPressed(int row, int column);

    QCheckBox* muteCheckBox_;
    QCheckBox* gate12Checkbox_;
    NXDWKnob* masterVolumeKnob_;
    std::array<NXDWKnob*, Voices> volumeKnobs_{};
    std::array<QCheckBox*, Voices> muteCheckBoxes_{};
    std::array<QPushButton*, Voices> fileButtons_{};
    TSequenceGrid* grid_;
    QToolButton* reframeLeftButton_;
    QToolButton* reframeRightButton_;
    QCheckBox* midiCheckBox_;
    QSpinBox* channelSpin_;
    QSpinBox* noteSpin_;
    QLabel* noteName_;  // the first note's name beside its number
};

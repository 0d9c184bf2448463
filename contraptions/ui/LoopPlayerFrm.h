// The editor window of "LoopPlayer": the loop's file, its length in bars, its
// phase in sixteenths, Stretch and Mute.
#pragma once

#include "framework/ui/ContraptionForm.h"

class QCheckBox;
class QLabel;
class QToolButton;
class QWLoopPlayer;
class TIntEditUpDown;

class TLoopPlayerForm : public TContraptionForm {
    Q_OBJECT
public:
    TLoopPlayerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;

private:
    QWLoopPlayer& Player() const;
    void ChooseFile();
    void ShowFileName();

    QLabel* fileNamePanel_;
    QToolButton* openButton_;
    QCheckBox* muteCheckBox_;
    TIntEditUpDown* bars_;
    TIntEditUpDown* phase_;
    QCheckBox* stretchCheckBox_;
};

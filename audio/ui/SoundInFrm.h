// The editor window of SoundIn: the choice between the input device and a WAV
// file, and for the file its name, a position bar, auto rewind, looping with a
// delay and play/pause. While the file plays, a one-second timer polls the
// position.
#pragma once

#include <functional>

#include "audio/ui/SoundOutFrm.h"

class NXDWSlider;
class QCheckBox;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;
class QWSoundIn;
class TAudioEngineModule;

class TSoundInForm : public TContraptionForm {
    Q_OBJECT
public:

    // Registers itself with the engine as the SoundIn editor until destroyed.
    TSoundInForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);
    ~TSoundInForm() override;

    void UpdateControls() override;
    void CloseEditor() override;

    // Replaces the open dialog of the file button.
    void SetFileChooser(TFileChooser chooser) { chooser_ = std::move(chooser); }
    // Replaces the short tone that confirms a seek.
    void SetBeep(std::function<void()> beep) { beep_ = std::move(beep); }
    // The main window makes its audio menus and buttons mirror the engine again
    // through this whenever the editor changes where SoundIn takes its sound.
    static void SetAudioControlsRefresher(std::function<void()> refresh);
    // One tick of the position timer, as it runs once a second while the file plays.
    void TimerTick();
    bool TimerActive() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    QWSoundIn& SoundIn() const;
    void Detach();
    void SetPlayImage(const QString& name);
    void EnableFileControls(bool enabled);
    void ShowFileName();
    void RefreshAudioControls();
    void UseInputFileClick();
    void OpenClick();
    void PlayStopClick();
    void DelayChange(double value);
    void TrackBarMoved();

    TAudioEngineModule* engine_;  // none once the window is closed
    QCheckBox* useInputFileCheckBox_;
    QLabel* label1_;
    QLabel* fileNamePanel_;
    QToolButton* openButton_;
    QSlider* trackBar_;
    QLabel* durationLabel_;
    QCheckBox* rewindCheckBox_;
    QCheckBox* loopCheckBox_;
    QLabel* label4_;
    NXDWSlider* delaySlider_;
    QLabel* delayLabel_;
    QToolButton* playStopButton_;
    QTimer* timer_;
    TFileChooser chooser_;
    std::function<void()> beep_;
};

// The editor window of SoundOut: the WAV file to record to and play from, its
// length and position, the record and punch modes and the transport buttons.
// While recording or playing, a one-second timer polls the processor's state.
#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "framework/filedialogrequest.h"
#include "framework/ui/ContraptionForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;
class QToolButton;
class QWSoundOut;

// Runs a file dialog; nothing when cancelled. Tests put their own in its place.
using TFileChooser = std::function<std::optional<std::string>(const TFileDialogRequest&)>;
// The modal dialogs of the desktop.
std::optional<std::string> RunSaveFileDialog(const TFileDialogRequest& request, QWidget* parent);
std::optional<std::string> RunOpenFileDialog(const TFileDialogRequest& request, QWidget* parent);

// The transport images "PLAY", "PAUSE", "RECORD", "STOP" and "REC_PAUSED", drawn
// in the palette's button-text colour (the record mark in red).
QIcon TransportImage(const QString& name, const QPalette& palette);

class TSoundOutForm : public TContraptionForm {
    Q_OBJECT
public:

    TSoundOutForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);

    void UpdateControls() override;
    void CloseEditor() override;

    // Replaces the save dialog of the file button.
    void SetFileChooser(TFileChooser chooser) { chooser_ = std::move(chooser); }
    // The image a transport button shows ("PLAY", "RECORD", "STOP", "REC_PAUSED").
    static QString ImageOf(const QToolButton* button);
    // One tick of the state timer, as it runs once a second while recording or playing.
    void TimerTick();
    bool TimerActive() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    QWSoundOut& SoundOut() const;
    void SetImage(QToolButton* button, const QString& name);
    void SetFourEnabled(bool play, bool record, bool recMode, bool punchMode);
    void UpdateDurationEnabling();
    void ShowTimes();
    void OpenClick();
    void RecordStopClick();
    void PlayStopClick();
    void RecDurationChange(const QString& text);

    QLabel* fileLabel_;
    QLabel* fileNamePanel_;
    QToolButton* openButton_;
    QSlider* trackBar_;
    QLabel* durationLabel_;
    QLabel* recModeLabel_;
    QComboBox* recModeComboBox_;
    QLabel* punchModeLabel_;
    QComboBox* punchModeComboBox_;
    QLineEdit* recDurationEdit_;
    QLabel* secsLabel_;
    QToolButton* recordStopButton_;
    QToolButton* playStopButton_;
    QTimer* timer_;
    bool recPausedShown_ = false;
    TFileChooser chooser_;
};

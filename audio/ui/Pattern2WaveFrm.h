// "Save Pattern as Wave File...": asks for the bars of pre-roll and the bars to
// record, the file's format and rate, then for the file, and renders the patch
// into it offline, showing the progress. Created once; the two numbers persist
// between showings, the format and rate also in the settings. The caller
// stops audio out and in before exec() and restarts them afterwards.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "audio/renderfile.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TAudioEngineModule;
class TSettingsStorage;
class TProgressForm;

// The small up-down control beside a number edit: arrows that step a position
// within a range and write it into the edit.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* buddy, int minimum, int maximum, int position, QWidget* parent = nullptr);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    int Position() const { return position_; }
    void SetPosition(int position);  // clamped; does not touch the edit
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

private:
    void Step(int delta);

    QLineEdit* buddy_;
    int minimum_, maximum_, position_;
    QToolButton* up_;
    QToolButton* down_;
};

class TPattern2WaveForm : public QDialog {
    Q_OBJECT
public:
    // Asks for the file to write, starting from the proposed name; an empty
    // answer is a cancel.
    using FileChooser = std::function<QString(QWidget* parent, const QString& proposed)>;

    explicit TPattern2WaveForm(TAudioEngineModule& engine, QWidget* parent = nullptr);
    // Where the format and rate chosen are remembered: the program hands in its
    // settings; without them the dialog starts from 16-bit WAV at 44100 Hz.
    using SettingsOpener = std::function<std::unique_ptr<TSettingsStorage>()>;
    void SetSettings(SettingsOpener open) {
        openSettings_ = std::move(open);
        LoadChoices();
    }

    int PreRollBars() const;
    int RecordBars() const;
    // The format and rate chosen, as the settings remember them ("Render" key).
    TRenderOptions RenderOptions() const;
    QComboBox* FormatComboBox() const { return formatComboBox_; }
    QComboBox* RateComboBox() const { return rateComboBox_; }
    // The rates offered (44100 first).
    static const std::vector<int>& OfferedRates();
    // Replaces the save dialog (tests answer without one).
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    QLineEdit* PreRollEdit() const { return preRollEdit_; }
    QLineEdit* RecordEdit() const { return recordEdit_; }
    TUpDown* PreRollUpDown() const { return preRollUpDown_; }
    TUpDown* RecordUpDown() const { return recordUpDown_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    TProgressForm* ProgressForm() const { return progress_; }

    // The save dialog: "Save Pattern as...", wave files, ".wav" added, asking
    // before a file is replaced.
    static QString ChooseWaveFile(QWidget* parent, const QString& proposed);

private:
    void EditChanged(QLineEdit* edit, TUpDown* upDown);
    void Render();
    void LoadChoices();
    void SaveChoices() const;

    TAudioEngineModule& engine_;
    SettingsOpener openSettings_;
    QLineEdit* preRollEdit_;
    QLineEdit* recordEdit_;
    TUpDown* preRollUpDown_;
    TUpDown* recordUpDown_;
    QComboBox* formatComboBox_;
    QComboBox* rateComboBox_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    TProgressForm* progress_;
    FileChooser chooseFile_;
};

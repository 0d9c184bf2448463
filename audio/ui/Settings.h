// "Tarnwave Settings": the audio output and input devices with their buffer
// sizes and counts, the list of sound-file directories and the MIDI ports. Created once and
// shown modally with exec(); every showing starts from the streams' and the
// paths' current state, and "Cancel" drops whatever was not applied.
#pragma once

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "audio/audiodevice.h"

class NXMidiPortSet;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class NXWaveOutStream;
class NXWaveInStream;
class TAudioEngineModule;
class TDirectorySelectionForm;
class TSoundFilePaths;

// The duration texts of a buffer of bufferSize bytes, and of count of them.
QString BufferDurationText(int bufferSize);
// conversionFrames: what a device at another rate than 44100 Hz adds by its
// conversion, in 44100 Hz frames.
QString TotalLatencyText(int bufferSize, int count, int conversionFrames = 0);

class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    TSettingsForm(TAudioEngineModule& engine, TSoundFilePaths& paths, QWidget* parent = nullptr);

    // The ports the "MIDI" page offers and opens (none: the page lists none).
    // Set before the dialog is shown.
    void SetMidiPorts(NXMidiPortSet* ports) { midiPorts_ = ports; }

    // Applies the pages to the streams and the paths when "Apply" is enabled;
    // false when a device failed to restart (the failure has been shown).
    bool ApplyChanges();

    QTabWidget* Pages() const { return pages_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QPushButton* ApplyButton() const { return applyButton_; }
    QPushButton* AddButton() const { return addButton_; }
    // "Refresh" beside each device box: both lists are read again.
    QPushButton* OutRefreshButton() const { return out_.refresh; }
    QPushButton* InRefreshButton() const { return in_.refresh; }
    QPushButton* RemoveButton() const { return removeButton_; }
    QListWidget* DirectoriesListBox() const { return directoriesList_; }
    TDirectorySelectionForm* DirectorySelectionForm() const { return directoryForm_; }
    // The "MIDI" page: a check box for each input port (named as the port), the
    // output port's box ("None" first) and "Refresh", which lists both again.
    std::vector<QCheckBox*> MidiInputBoxes() const { return midiInputs_; }
    QComboBox* MidiOutputBox() const { return midiOutput_; }
    QPushButton* MidiRefreshButton() const { return midiRefresh_; }
    // Whether the clock follows the MIDI clock of the input ports; shown as
    // the engine does, taken up by whoever hears MidiPortsApplied.
    QCheckBox* MidiFollowClockBox() const { return midiFollowClock_; }

Q_SIGNALS:
    // The MIDI ports were opened and closed as the page says.
    void MidiPortsApplied();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One page's boxes. A stream value the fixed lists do not offer (the input
    // stream starts with 1 buffer; the settings file may hold anything the
    // stream accepts) is kept as it is: its box shows it as a placeholder with
    // no item selected, the duration texts use it, and "Apply" leaves it alone
    // until the user picks an offered item.
    struct StreamPage {
        QComboBox* device = nullptr;
        QPushButton* refresh = nullptr;
        QComboBox* bufferSize = nullptr;
        QLabel* bufferDuration = nullptr;
        QComboBox* bufferCount = nullptr;
        QLabel* latency = nullptr;
        int size = 0;   // bytes, what "Apply" sets
        int count = 0;  // buffers
        NXAudioDirection direction = adOutput;
        std::vector<int> rates;  // each listed device's rate
    };

    QWidget* MakeStreamPage(StreamPage& page, const QString& group, const QString& prefix);
    QWidget* MakeDirectoriesPage();
    QWidget* MakeThreadsBox();
    QWidget* MakeMidiPage();
    // Lists the ports again; checked inputs and the chosen output stay chosen
    // while they are listed.
    void LoadMidiPorts(const std::vector<std::string>& checkedInputs, const std::string& output);
    void RefreshMidiPorts();
    void ApplyMidi();
    void LoadPage(StreamPage& page, const std::vector<std::string>& deviceNames, const std::vector<int>& rates,
                  int device, int size, int count);
    void UpdateDurations(StreamPage& page);
    void RefreshDevices();
    void FillDevices(StreamPage& page, const std::vector<std::string>& deviceNames, const std::vector<int>& rates);
    // Fills the box anew after a refresh, keeping choice (a device name) chosen while it
    // is listed; otherwise current, the stream's device.
    void ReloadDevices(StreamPage& page, const std::string& choice, const std::vector<std::string>& deviceNames,
                       const std::vector<int>& rates, int current);
    void ApplyOutput();
    void ApplyInput();
    void AddDirectory();
    void RemoveDirectory();
    void EnableApply() { SetApplyEnabled(true); }
    void SetApplyEnabled(bool enabled);

    TAudioEngineModule& engine_;
    TSoundFilePaths& paths_;
    StreamPage out_;
    StreamPage in_;
    QTabWidget* pages_;
    QComboBox* threads_ = nullptr;  // "Threads" on the output page
    QListWidget* directoriesList_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QPushButton* applyButton_;
    TDirectorySelectionForm* directoryForm_;
    NXMidiPortSet* midiPorts_ = nullptr;
    QCheckBox* midiFollowClock_ = nullptr;
    QVBoxLayout* midiInputList_ = nullptr;
    QLabel* midiNoInputs_ = nullptr;
    std::vector<QCheckBox*> midiInputs_;
    QComboBox* midiOutput_ = nullptr;
    QPushButton* midiRefresh_ = nullptr;
};

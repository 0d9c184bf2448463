// The main window: toolbar with the file, clock, tempo and audio controls and
// the two level meters; the patcher pane on the left and the properties pane
// (the editor windows) on the right, with a splitter between them; the status
// bar with the CPU load; the menus and every command.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/windowcommandline.h"
#include "audio/midiports.h"
#include "framework/ui/controllerlearn.h"

class NXDWMeter;
class NXMidiClockSender;
class NXMidiInFeed;
class NXPatcherConnection;
class NXPatcherNode;
class NXPatcherPanel;
class NXReloadManager;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class TAudioEngineModule;
class TCpuLoadPanel;
class TPattern2WaveForm;
class TPatternedScrollBox;
class TQuickAddBox;
class TTempoUpDown;
class TUserMessages;
class TWinSplit;

// The status bar's CPU load: "CPU Load: 3.2 %" for a load of 0.032.
QString CpuLoadText(double load);

struct TMainFormOptions {
    TWindowCommandLine commandLine;
    // Tell the desktop about ".twp" files at start (off in tests).
    bool registerFileType = true;
    // The program's path for the file association; the running program when empty.
    std::string programPath;
    // Offer the unsaved work of windows that did not close (off for a screenshot).
    bool recoverUnsavedWork = true;
    // The documents Help > Examples lists; none when empty.
    std::string examplesDirectory;
    // Makes the MIDI ports the window opens, feeding the engine (tests offer
    // ports of their own); the system's when empty.
    std::function<std::unique_ptr<NXMidiPortSet>(NXMidiInFeed&)> midiPorts;
};

class TOrphanedCopy;
class TRecoveryStore;

class TMainForm : public QMainWindow, public TDocumentView, public TControllerLearnHost {
    Q_OBJECT
public:
    TMainForm(TAudioEngineModule& engine, TMainFormOptions options, QWidget* parent = nullptr);
    ~TMainForm() override;

    // TDocumentView
    void ShowTempo(int tempo) override;
    int PatcherPaneWidth() const override;
    void SetPatcherPaneWidth(int width) override;
    bool PatcherPaneShown() const override { return patcherPaneShown_; }
    bool PropertiesPaneShown() const override { return propertiesPaneShown_; }
    void ShowPanes(bool patcherPane, bool propertiesPane) override;
    int NodeCount() const override;
    TWeavingContraption* NodeContraption(int node) const override;
    void NodePosition(int node, int& x, int& y) const override;
    int AddNode(int x, int y, TWeavingContraption& contraption) override;
    int ConnectionCount() const override;
    TDocumentWire Connection(int index) const override;
    void AddConnection(int sourceNode, int outlet, int destinationNode, int inlet) override;
    void ClearPatcher() override;
    void SetNodePosition(int node, int x, int y) override;
    void RemoveNode(int node) override;
    void RemoveConnection(int index) override;
    void ReorderPatch(const std::vector<int>& nodes, const std::vector<int>& wires) override;
    bool PatcherModified() const override;
    void ClearPatcherModified() override;
    void BeginLongOperation() override;
    void EndLongOperation() override;
    void RefreshAudioControls() override;
    void SetCaption(const std::string& caption) override;
    // Modal boxes and dialogs; tests override them to answer without blocking.
    TMessageAnswer ShowMessage(const std::string& text, const std::string& caption, TMessageButtons buttons,
                               TMessageIcon icon) override;
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest& request) override;
    std::optional<std::string> ChooseSaveFile(const TFileDialogRequest& request) override;

    // The document and its commands.
    QWDocument& Document() { return *document_; }
    NXDocumentManager& Manager() { return *manager_; }
    NXReloadManager& ReloadManager() { return *reloadManager_; }
    TAudioEngineModule& Engine() { return engine_; }
    NXPatcherPanel* PatcherPanel() const { return patcher_; }
    TPatternedScrollBox* PropertiesPane() const { return scrollBox_; }
    // The dialog of "Save &Pattern as Wave File...", created with the window.
    TPattern2WaveForm* Pattern2WaveDialog() const { return pattern2Wave_; }

    // Offers back the unsaved work of windows that did not close, then opens the
    // document and starts what the command line asked for; called once the
    // window exists (start-up step "when the window is created").
    void RunCommandLine();

    // Unsaved work. While the document has changes that were not saved, a
    // recovery copy is kept: written every interval, and at once before the
    // commands that could go wrong (opening or reverting a document, rendering,
    // the settings with their audio devices); deleted when the changes are saved
    // or given up.
    static constexpr int DefaultAutosaveInterval = 60000;  // ms
    void SetAutosaveInterval(int milliseconds);
    // Writes the copy now when there are unsaved changes, deletes it otherwise.
    void Autosave();
    TRecoveryStore& Recovery() { return *recovery_; }

    // Commands, as the menus and buttons run them.
    void FileNew();
    void FileOpen();
    void FileReopen(const std::string& path);
    void FileRevert();
    void FileSave();
    void FileSaveAs();
    void SavePatternAsWave();
    void StartDACs();
    void StopDACs();
    void StartADCs();
    void StopADCs();
    void ToggleUseInputFile();
    void StartClock();
    void StopClock();
    // The clock follows the MIDI clock received on the MIDI input ports: its
    // tempo shows in the tempo box and the master starts and stops it. Starts
    // audio out, which carries the clock. Remembered for the next start.
    void SetFollowingMidiClock(bool follow);
    bool FollowingMidiClock() const;
    // Makes a contraption of the kind and places its node at a point of the
    // patcher pane (the last mouse-down position when none is given).
    void CreateContraption(const std::string& kind, std::optional<QPoint> at = std::nullopt);
    // Transport keys: Space starts audio out and the clock together, or stops
    // both; Ctrl+R starts or stops SoundOut's recording (when it has a file);
    // Home brings the clock back to the start.
    void TogglePlayback();
    void ToggleRecording();
    void ReturnToStart();
    void StartPlayback();
    // The quick-add box over the patcher pane: at the pointer when it is over
    // the pane and atPointer is set, else in free space of the visible pane.
    void ShowQuickAdd(bool atPointer);
    TQuickAddBox* QuickAddBox() const { return quickAdd_; }
    // A place in the visible patcher pane where a new node overlaps none.
    QPoint FreePatcherSpot() const;
    // The Edit menu: undo and redo of every edit, the clipboard, the selection.
    void EditUndo();
    void EditRedo();
    void EditCut();
    void EditCopy();
    // Pasted contraptions land beside what was copied, or at (x, y) in the
    // patcher pane when given (the popup menu's place).
    void EditPaste(std::optional<std::pair<int, int>> at = std::nullopt);
    void EditDuplicate();
    void EditClear();
    void EditSelectAll();
    void RenameNode();
    // Asks for a new name (a double click on an editor's name does too).
    void RenameContraption(TWeavingContraption* contraption);
    // Ends the gesture in progress: what it changed becomes one step of the
    // history. Runs after every mouse release, and once keys and the wheel rest.
    void CommitGesture();
    // The Edit menu's and toolbar's undo, redo and clipboard states.
    void UpdateEditActions();
    // The new name asked for by "Rename..."; tests override it.
    virtual std::optional<std::string> AskName(const std::string& current);
    // The menus' states as they are set when each menu opens.
    void UpdateFileMenu();
    void UpdateViewMenu();
    // The pane commands of the View menu.
    void SetPatcherPaneVisible(bool visible);
    void SetPropertiesPaneVisible(bool visible);

    // MIDI controllers bound to controls (TControllerLearnHost): a control
    // waiting to learn takes the next control change's controller; bound
    // controllers move their controls, opening an editor that is closed, and a
    // controller's movement is one step of the history once it rests.
    bool ControllerBound(const std::string& contraption, const std::string& control) const override;
    void LearnController(const std::string& contraption, const std::string& control) override;
    void ForgetController(const std::string& contraption, const std::string& control) override;
    // Takes the control changes received since the last call (the controller
    // timer calls it every few milliseconds).
    void PollControllers();
    // Whether a control waits for a controller to learn.
    bool LearningController() const { return learning_.has_value(); }

    // The MIDI ports: those remembered in the settings are opened as the window
    // is made, the settings dialog's "MIDI" page changes them, and a port that
    // goes away is closed with a word in the status bar (checked every second).
    // While an output port is open, the tempo clock goes out on it as MIDI clock.
    NXMidiPortSet& MidiPorts() { return *midiPorts_; }
    const NXMidiPortChoice& MidiPortChoice() const { return midiChoice_; }
    void CheckMidiPorts();
    bool SendingMidiClock() const { return midiClockSender_ != nullptr; }

    // Runs a dialog of another part of the program (settings, pattern to wave,
    // about, help); tests override it.
    virtual void ShowSettingsDialog();
    virtual void ShowPattern2WaveDialog();
    virtual void ShowAboutDialog();
    virtual void ShowHelpContentsWindow();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildBody();
    void BuildStatusBar();
    void BuildContraptionMenu();
    void ConnectPatcher();
    // The main menu's "Add" (the popup's "New" again), the quick-add box and
    // its toolbar button.
    void BuildAddMenu();
    // The I / O menu's transport items with their keys, and the tempo box's wheel.
    void BuildTransportItems();
    void OpenRememberedMidiPorts();
    // The MIDI clock goes out while an output port is open.
    void UpdateMidiClockSender();
    // While following a MIDI clock: the master's tempo in the tempo box, its
    // transport on the buttons.
    void ShowFollowedClock();

    // Runs an engine operation; a device error is shown and ends the command.
    template <class F>
    bool RunAudio(F&& operation);
    struct TRunningAudio {
        bool dacs = false, adcs = false;
    };
    TRunningAudio StopAudio();
    void RestartAudio(TRunningAudio was);
    bool SoundInUsesDevice() const;

    void TempoEdited(const QString& text);
    void MeterTimerTick();
    void UITimerTick();
    void SetTempoTextGrey(bool grey);
    void LayoutPanes();
    void ApplyPlacement();
    void SavePlacement();

    void PatcherMouseDown(int x, int y);
    void PatcherDoubleClick();
    void PatcherCreateConnection(NXPatcherConnection* connection, bool& abort);
    void PatcherDeleteConnection(NXPatcherConnection* connection);
    void PatcherDeleteNode(NXPatcherNode* node);
    void EditNode();
    void BuildEditMenu(QMenu* edit);
    void WatchGestures();
    // The selected nodes' indices in list order.
    std::vector<int> SelectedNodeIndices() const;
    void SelectNodes(const std::vector<int>& nodes);
    static std::string FilterText(const std::string& filter);

    // True when one was restored.
    bool RecoverUnsavedWork();
    bool RestoreCopy(TOrphanedCopy& copy);
    void AutosaveTimerTick();

    TAudioEngineModule& engine_;
    TMainFormOptions options_;
    std::unique_ptr<QWDocument> document_;
    std::unique_ptr<QWDocumentQueries> queries_;
    std::unique_ptr<NXDocumentManager> manager_;
    std::unique_ptr<NXReloadManager> reloadManager_;
    std::unique_ptr<TUserMessages> userMessages_;
    std::unique_ptr<TRecoveryStore> recovery_;
    // What the copy holds now, so that an unchanged document is not written again.
    std::string autosavedText_, autosavedPath_;

    // Toolbar.
    QToolBar* speedPanel_ = nullptr;
    QToolButton* startClockButton_ = nullptr;
    QToolButton* stopClockButton_ = nullptr;
    QLabel* timecodePanel_ = nullptr;
    QLineEdit* tempoEdit_ = nullptr;
    TTempoUpDown* tempoUpDown_ = nullptr;
    QToolButton* adcsButton_ = nullptr;
    QToolButton* dacsButton_ = nullptr;
    NXDWMeter* inputMeter_ = nullptr;
    NXDWMeter* outputMeter_ = nullptr;

    // Body.
    QWidget* body_ = nullptr;
    QWidget* panel2_ = nullptr;
    NXPatcherPanel* patcher_ = nullptr;
    TWinSplit* winSplit_ = nullptr;
    TPatternedScrollBox* scrollBox_ = nullptr;
    int panel2Width_ = 180;
    bool patcherPaneShown_ = true;
    bool propertiesPaneShown_ = true;

    TCpuLoadPanel* cpuPanel_ = nullptr;
    QTimer* uiUpdateTimer_ = nullptr;
    QTimer* meterUpdateTimer_ = nullptr;
    QTimer* autosaveTimer_ = nullptr;
    TPattern2WaveForm* pattern2Wave_ = nullptr;

    // Menus.
    QMenu* fileMenu_ = nullptr;
    QMenu* reopenMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* patcherPopup_ = nullptr;
    QMenu* patcherNewMenu_ = nullptr;
    QAction* fileSaveItem_ = nullptr;
    QAction* fileRevertItem_ = nullptr;
    QAction* toolbarItem_ = nullptr;
    QAction* statusBarItem_ = nullptr;
    QAction* patcherPaneItem_ = nullptr;
    QAction* propertiesPaneItem_ = nullptr;
    QAction* startClockItem_ = nullptr;
    QAction* stopClockItem_ = nullptr;
    QAction* followClockItem_ = nullptr;
    QAction* startDACsItem_ = nullptr;
    QAction* stopDACsItem_ = nullptr;
    QAction* startADCsItem_ = nullptr;
    QAction* stopADCsItem_ = nullptr;
    QAction* useInputFileItem_ = nullptr;
    QAction* patcherEditItem_ = nullptr;
    QAction* soundInItem_ = nullptr;
    QAction* soundOutItem_ = nullptr;

    // Edit menu.
    QAction* undoItem_ = nullptr;
    QAction* redoItem_ = nullptr;
    QAction* cutItem_ = nullptr;
    QAction* copyItem_ = nullptr;
    QAction* pasteItem_ = nullptr;
    QAction* duplicateItem_ = nullptr;
    QAction* clearItem_ = nullptr;
    QAction* selectAllItem_ = nullptr;
    QAction* patcherDeleteItem_ = nullptr;
    QAction* patcherPasteItem_ = nullptr;
    QAction* patcherRenameItem_ = nullptr;
    QToolButton* undoButton_ = nullptr;
    QToolButton* cutButton_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QToolButton* pasteButton_ = nullptr;
    // Add menu and quick-add box.
    QMenu* addMenu_ = nullptr;
    TQuickAddBox* quickAdd_ = nullptr;
    QToolButton* addButton_ = nullptr;
    std::optional<QPoint> patcherPointer_;  // where the pointer is over the patcher pane
    QPoint quickAddPlace_;                  // where the quick-add box's kind goes
    // Transport.
    QAction* playStopItem_ = nullptr;
    QAction* recordItem_ = nullptr;
    QAction* returnToStartItem_ = nullptr;
    int tempoWheelRest_ = 0;  // eighths of a degree of wheel not yet a whole step
    // Keys and the wheel make one step once they rest this long.
    QTimer* gestureTimer_ = nullptr;
    QTimer* controllerTimer_ = nullptr;
    std::unique_ptr<NXMidiPortSet> midiPorts_;
    std::unique_ptr<NXMidiClockSender> midiClockSender_;
    NXMidiPortChoice midiChoice_;
    QTimer* midiPortTimer_ = nullptr;
    // The control waiting to learn a controller: contraption and control id.
    std::optional<std::pair<std::string, std::string>> learning_;
    bool commitPending_ = false;

    int mouseDownX_ = 0, mouseDownY_ = 0;
    int mouseDownNode_ = -1;
    bool placementRestored_ = false;
    bool refreshing_ = false;
};

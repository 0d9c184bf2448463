/*
 * The main window. It owns the document, its queries and manager, the Reopen list and the recovery
 * store, and it serves as the document's view: the document reaches the patch through the pane
 * methods here (AddNode, Connection, ReorderPatch and the like). The constructor builds actions,
 * menus, toolbar, panes and status bar in order, then sets up timers: one second for the CPU
 * panel, 50 ms for the meters and time code, 20 ms for controllers and a followed MIDI clock, plus
 * autosave. Audio commands go through RunAudio, which turns engine exceptions into message boxes,
 * and document commands end in Autosave so the recovery copy follows the document.
 */
#include "app/ui/MainFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "app/fileassociation.h"
#include "app/installlayout.h"
#include "app/recovery.h"
#include "app/reloadmanager.h"
#include "app/settings.h"
#include "framework/soundfilepaths.h"
#include "app/ui/toolbaricons.h"
#include "app/windowplacement.h"
#include "audio/AudioEngine.h"
#include "audio/midiclocksender.h"
#include "controls/NXPatcherPanel.h"
#include "controls/WinSplit.h"
#include "controls/nxdwmeter.h"
#include "controls/patternedscrollbox.h"
#include "framework/contraption.h"
#include "framework/ui/ContraptionForm.h"
#include "app/ui/editorwindows.h"
#include "framework/usermessages.h"

#include "audio/ui/Settings.h"
#include "audio/ui/Pattern2WaveFrm.h"
#include "audio/ui/SoundInFrm.h"
#include "app/ui/About.h"
#include "app/ui/HelpWindow.h"

namespace {

constexpr const char* AppCaption = "Tarnwave";
constexpr int SplitterWidth = 6;  // wide enough to find and grab
constexpr int PaneMargin = 30;  // the splitter never pushes the properties pane narrower
constexpr int StatusMessageTime = 15000;  // ms a word about the MIDI ports stays

}  // namespace

// The status bar's first panel: the CPU load, drawn by the window only while
// audio out runs, in red while the device runs short. Both are taken once a
// second; a repaint in between shows the same.
class TCpuLoadPanel : public QWidget {
public:
    TCpuLoadPanel(TAudioEngineModule& engine, QWidget* parent) : QWidget(parent), engine_(engine) {
        // The panel is sized to fit "CPU Load: 100.0 %" plus a small margin, and never narrower
        // than 110 pixels.
        setFixedWidth(std::max(110, fontMetrics().horizontalAdvance(QStringLiteral("CPU Load: 100.0 %")) + 6));
        setObjectName(QStringLiteral("StatusPanel0"));
    }
    void SetLoad(const QString& text, bool underrun) {
        text_ = text;
        underrun_ = underrun;
        // The text also becomes the accessible name, because it is only ever painted, never held
        // by a label.
        setAccessibleName(text);
        update();
    }
    const QString& Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // While audio out is stopped nothing is painted, so the old text disappears without being
        // cleared.
        if (!engine_.DACsRunning()) return;
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.setPen(underrun_ ? QColor(Qt::red) : palette().color(QPalette::ButtonText));
        // A baseline at 2 plus the ascent puts the top of the text 2 pixels below the panel's top.
        p.drawText(QPoint(2, 2 + fontMetrics().ascent()), text_);
    }

private:
    TAudioEngineModule& engine_;
    QString text_;
    bool underrun_ = false;
};

// The up-down arrows bound to the tempo box: 1..240, no wrap. A click writes
// the new position into the box, whose change handler does the rest.
class TTempoUpDown : public QWidget {
public:
    TTempoUpDown(QLineEdit* buddy, QWidget* parent) : QWidget(parent), buddy_(buddy) {
        setObjectName(QStringLiteral("TempoUpDown"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        up_ = MakeArrow(Qt::UpArrow, +1);
        down_ = MakeArrow(Qt::DownArrow, -1);
        layout->addWidget(up_);
        layout->addWidget(down_);
        setFixedWidth(16);
    }
    int Position() const { return position_; }
    // This clamps silently and writes nothing to the box: ShowTempo and TempoEdited call it after
    // the box already holds the number.
    void SetPosition(int position) { position_ = std::clamp(position, Min, Max); }
    QToolButton* Up() const { return up_; }
    QToolButton* Down() const { return down_; }

    static constexpr int Min = QWDocument::MinTempo;
    static constexpr int Max = QWDocument::MaxTempo;

private:
    QToolButton* MakeArrow(Qt::ArrowType arrow, int step) {
        auto* b = new QToolButton(this);
        b->setArrowType(arrow);
        // Holding an arrow repeats the step, and each step goes through the box's change handler.
        b->setAutoRepeat(true);
        b->setFixedSize(16, 11);
        // Without focus, a click on an arrow leaves the caret in the tempo box.
        b->setFocusPolicy(Qt::NoFocus);
        b->setObjectName(step > 0 ? QStringLiteral("TempoUp") : QStringLiteral("TempoDown"));
        connect(b, &QToolButton::clicked, this, [this, step] {
            const int next = std::clamp(position_ + step, Min, Max);
            // At the limit a further click changes nothing and writes nothing, so no repeated
            // tempo reaches the document.
            if (next == position_) return;
            position_ = next;
            // Writing the box raises textChanged, which runs TempoEdited, and that sets the
            // document's tempo.
            buddy_->setText(QString::number(position_));
        });
        return b;
    }

    QLineEdit* buddy_;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    int position_ = QWDocument::DefaultTempo;
};

namespace {

// Messages from other parts of the program (a second SoundOut, device errors
// inside contraptions) go through the window's message boxes.
class TFormUserMessages : public TUserMessages {
public:
    explicit TFormUserMessages(TDocumentView& view) : view_(view) {}
    void ShowMessage(const std::string& text, const std::string& caption, TUserMessageIcon icon) override {
        // Maps the core's icons onto the window's: anything that is neither an error nor a warning
        // shows as information. The box's answer is dropped.
        view_.ShowMessage(text, caption, mbOK,
                          icon == umError ? miError : icon == umWarning ? miWarning : miInformation);
    }

private:
    TDocumentView& view_;
};

// The properties pane's background: bricks in the button colours of the palette.
QImage BrickTile(const QPalette& palette) {
    const QColor face = palette.color(QPalette::Button);
    // Lightness picks the direction: on a dark palette the bricks are lighter than the button
    // face, on a light one slightly darker, so the pattern stays faint either way.
    const bool dark = face.lightness() < 128;
    const QColor brick = dark ? face.lighter(114) : face.darker(103);
    const QColor mortar = dark ? face.darker(125) : face.darker(111);
    // One 48×20 brick with a one-pixel mortar border on each side, which makes 2 pixels of mortar
    // between neighbouring tiles.
    QImage tile(48, 20, QImage::Format_RGB32);
    tile.fill(mortar);
    QPainter p(&tile);
    p.fillRect(QRect(1, 1, 46, 18), brick);
    p.setPen(brick.lighter(dark ? 115 : 103));
    // A lighter top edge gives each brick a highlight.
    p.drawLine(1, 1, 46, 1);
    return tile;
}

// Creates an action owned by the menu and names it so it can be found by object name; an empty
// shortcut or hint sets none.
QAction* Item(QMenu* menu, const char* name, const char* caption, const QKeySequence& shortcut, const char* hint,
              bool enabled) {
    auto* action = new QAction(QString::fromUtf8(caption), menu);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    if (hint && *hint) action->setToolTip(QString::fromUtf8(hint));
    action->setEnabled(enabled);
    menu->addAction(action);
    return action;
}

QMenu* Menu(QMenuBar* bar, const char* name, const char* caption, const char* hint = nullptr) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QString::fromLatin1(name));
    // Item hints show as tooltips only because this is switched on.
    menu->setToolTipsVisible(true);
    if (hint) menu->menuAction()->setToolTip(QString::fromUtf8(hint));
    return menu;
}

QToolButton* SpeedButton(QWidget* parent, const char* name, const char* hint, const QIcon& icon) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromUtf8(hint));
    b->setIcon(icon);
    b->setIconSize(QSize(18, 18));
    b->setAutoRaise(true);
    // Toolbar buttons never take focus, so a click leaves keyboard focus where the user had it.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Whether two paths name one file; a file that is gone is named by its path.
bool SameFile(const std::string& a, const std::string& b) {
    // An empty path never matches, not even another empty one: an untitled document is no file.
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // equivalent compares the files themselves, so links and different spellings match; it fails
    // into ec when either file is missing.
    if (std::filesystem::equivalent(a, b, ec)) return true;
    std::error_code ecA, ecB;
    const std::filesystem::path fullA = std::filesystem::weakly_canonical(a, ecA);
    const std::filesystem::path fullB = std::filesystem::weakly_canonical(b, ecB);
    // This is the fallback for a missing file: weakly_canonical resolves the part that exists and
    // normalises the rest, so "a/../doc.twp" and "doc.twp" in the same directory compare equal.
    return !ecA && !ecB && fullA == fullB;
}

TWeavingContraption* ContraptionOf(const NXPatcherNode* node) {
    // A node's Data holds its contraption, set through AddNode; PatcherDeleteNode nulls it, which
    // gives null here.
    return node ? static_cast<TWeavingContraption*>(node->Data) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(TAudioEngineModule& engine, TMainFormOptions options, QWidget* parent)
    : QMainWindow(parent), engine_(engine), options_(std::move(options)) {
    setObjectName(QStringLiteral("MainForm"));
    // The window is the document's view, so the document is made first, and the manager then
    // receives both the document and the queries.
    document_ = std::make_unique<QWDocument>(engine_, *this);
    queries_ = std::make_unique<QWDocumentQueries>(*this);
    manager_ = std::make_unique<NXDocumentManager>(queries_.get(), document_.get());
    // Reads the Reopen list from the settings now; its destructor writes the list back.
    reloadManager_ = std::make_unique<NXReloadManager>();
    if (options_.registerFileType) {
        const std::string program = options_.programPath.empty()
                                        ? QCoreApplication::applicationFilePath().toStdString()
                                        : options_.programPath;
        // Without a program path in the options, the running executable's own path is registered.
        RegisterFileAssociation(program);
    }
    {
        // Sound-file paths are loaded before any document or editor resolves a sound-file name.
        const TSettingsStore settings;
        SoundFilePaths().Load(settings);
    }
    userMessages_ = std::make_unique<TFormUserMessages>(*this);
    // From here on, messages from other parts of the program go to this window's boxes; the
    // destructor installs null again before userMessages_ goes.
    TUserMessages::Install(userMessages_.get());
    recovery_ = std::make_unique<TRecoveryStore>();

    // The order matters. BuildMenus reads reloadManager_, BuildContraptionMenu needs the patcher_
    // made by BuildBody, and uiUpdateTimer_ is still null, so any RefreshAudioControls call during
    // building returns early.
    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildBody();
    BuildStatusBar();
    // The editors are installed into the properties pane, which BuildBody has just made.
    InstallEditorWindows(*scrollBox_);
    ConnectPatcher();
    BuildContraptionMenu();
    BuildAddMenu();
    BuildTransportItems();

    uiUpdateTimer_ = new QTimer(this);
    uiUpdateTimer_->setObjectName(QStringLiteral("UIUpdateTimer"));
    uiUpdateTimer_->setInterval(1000);
    connect(uiUpdateTimer_, &QTimer::timeout, this, &TMainForm::UITimerTick);
    meterUpdateTimer_ = new QTimer(this);
    meterUpdateTimer_->setObjectName(QStringLiteral("MeterUpdateTimer"));
    meterUpdateTimer_->setInterval(50);
    connect(meterUpdateTimer_, &QTimer::timeout, this, &TMainForm::MeterTimerTick);
    autosaveTimer_ = new QTimer(this);
    autosaveTimer_->setObjectName(QStringLiteral("AutosaveTimer"));
    // Autosave runs from construction; showEvent restarts it only after closeEvent has stopped it.
    autosaveTimer_->setInterval(DefaultAutosaveInterval);
    connect(autosaveTimer_, &QTimer::timeout, this, &TMainForm::AutosaveTimerTick);
    autosaveTimer_->start();
    WatchGestures();
    controllerTimer_ = new QTimer(this);
    controllerTimer_->setObjectName(QStringLiteral("ControllerTimer"));
    controllerTimer_->setInterval(20);
    connect(controllerTimer_, &QTimer::timeout, this, &TMainForm::PollControllers);
    // Each 20 ms tick both polls the controllers and mirrors a followed MIDI clock.
    connect(controllerTimer_, &QTimer::timeout, this, &TMainForm::ShowFollowedClock);
    controllerTimer_->start();
    // The window hosts controller learning for the contraption editors until the destructor clears
    // it.
    TContraptionForm::SetControllerLearnHost(this);
    // Creates midiPortTimer_, which the destructor stops, so this call must stay in the
    // constructor.
    OpenRememberedMidiPorts();

    // Created once, so that its two numbers stay from one showing to the next.
    pattern2Wave_ = new TPattern2WaveForm(engine_, this);
    // Each time the dialog needs settings it gets a fresh store, which reads the file as it is at
    // that moment.
    pattern2Wave_->SetSettings([] { return std::unique_ptr<TSettingsStorage>(std::make_unique<TSettingsStore>()); });
    pattern2Wave_->setObjectName(QStringLiteral("Pattern2WaveForm"));

    // The SoundIn editor's source switch changes what the audio menus offer.
    TSoundInForm::SetAudioControlsRefresher([this] { RefreshAudioControls(); });

    resize(1000, 680);
    // The first title comes from the new, empty document.
    document_->UpdateCaption();
    RefreshAudioControls();
}

TMainForm::~TMainForm() {
    // The static hooks are cleared first, so nothing calls back into a window that is being
    // destroyed.
    TSoundInForm::SetAudioControlsRefresher({});
    TContraptionForm::SetControllerLearnHost(nullptr);
    controllerTimer_->stop();
    midiPortTimer_->stop();
    // The clock sender goes before the ports it was given.
    midiClockSender_.reset();
    midiPorts_.reset();  // no port feeds the engine any more
    uiUpdateTimer_->stop();
    meterUpdateTimer_->stop();
    autosaveTimer_->stop();
    // Devices stop before the patch is cleared, so no device runs while the contraptions are
    // destroyed.
    try {
        engine_.StopDACs();
        engine_.StopADCs();
    } catch (const std::exception&) {
        // Exiting: a device that fails to stop is of no further interest.
    }
    // The panel's handlers destroy the contraptions; afterwards it must not call back.
    patcher_->Clear();
    // Drops every connection from the pane's signals to this window.
    patcher_->disconnect(this);
    // The placement is saved only here, once, when the window is destroyed.
    SavePlacement();
    TUserMessages::Install(nullptr);
}

void TMainForm::BuildActions() {
    auto* help = new QAction(this);
    help->setObjectName(QStringLiteral("HelpKey"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    help->setShortcutContext(Qt::WindowShortcut);
    connect(help, &QAction::triggered, this, &TMainForm::ShowHelpContentsWindow);
    addAction(help);
}

void TMainForm::BuildEditMenu(QMenu* edit) {
    // Every edit item starts disabled.
    undoItem_ = Item(edit, "UndoItem", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), "Undo the last edit", false);
    connect(undoItem_, &QAction::triggered, this, &TMainForm::EditUndo);
    redoItem_ = Item(edit, "RedoItem", "&Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "Redo the edit undone",
                     false);
    // Redo has two shortcuts, Ctrl+Shift+Z and Ctrl+Y; setShortcuts replaces the single one that
    // Item set.
    redoItem_->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    connect(redoItem_, &QAction::triggered, this, &TMainForm::EditRedo);
    edit->addSeparator();
    cutItem_ = Item(edit, "CutItem", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X), "Cut to clipboard", false);
    connect(cutItem_, &QAction::triggered, this, &TMainForm::EditCut);
    copyItem_ = Item(edit, "CopyItem", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), "Copy to clipboard", false);
    connect(copyItem_, &QAction::triggered, this, &TMainForm::EditCopy);
    pasteItem_ = Item(edit, "PasteItem", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), "Paste from clipboard", false);
    // A lambda is used because EditPaste is called here without a position, while the patcher
    // popup passes the pressed point.
    connect(pasteItem_, &QAction::triggered, this, [this] { EditPaste(); });
    duplicateItem_ = Item(edit, "DuplicateItem", "&Duplicate", QKeySequence(Qt::CTRL | Qt::Key_D),
                          "Duplicate the selection", false);
    connect(duplicateItem_, &QAction::triggered, this, &TMainForm::EditDuplicate);
    edit->addSeparator();
    clearItem_ = Item(edit, "Delete1", "Cle&ar", {}, nullptr, false);
    connect(clearItem_, &QAction::triggered, this, &TMainForm::EditClear);
    selectAllItem_ = Item(edit, "SelectAll1", "Select A&ll", QKeySequence(Qt::CTRL | Qt::Key_A), nullptr, false);
    connect(selectAllItem_, &QAction::triggered, this, &TMainForm::EditSelectAll);
}

void TMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));

    fileMenu_ = Menu(bar, "FileMenu", "&File", "File related commands");
    connect(Item(fileMenu_, "FileNewItem", "&New", QKeySequence(Qt::CTRL | Qt::Key_N), "Create a new file", true),
            &QAction::triggered, this, &TMainForm::FileNew);
    connect(Item(fileMenu_, "FileOpenItem", "&Open...", QKeySequence(Qt::CTRL | Qt::Key_O), "Open an existing file",
                 true),
            &QAction::triggered, this, &TMainForm::FileOpen);
    // The Reopen entries are rebuilt each time the File menu opens, in UpdateFileMenu.
    reopenMenu_ = fileMenu_->addMenu(QStringLiteral("&Reopen"));
    reopenMenu_->setObjectName(QStringLiteral("FileReopenItem"));
    // The sub-menu and its menu action share the name FileReopenItem.
    reopenMenu_->menuAction()->setObjectName(QStringLiteral("FileReopenItem"));
    fileRevertItem_ = Item(fileMenu_, "FileRevertItem", "Revert", {}, "Revert current file", true);
    connect(fileRevertItem_, &QAction::triggered, this, &TMainForm::FileRevert);
    fileMenu_->addSeparator();
    fileSaveItem_ = Item(fileMenu_, "FileSaveItem", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S), "Save current file", true);
    connect(fileSaveItem_, &QAction::triggered, this, &TMainForm::FileSave);
    connect(Item(fileMenu_, "FileSaveAsItem", "Save &As...", {}, "Save current file as...", true), &QAction::triggered,
            this, &TMainForm::FileSaveAs);
    connect(Item(fileMenu_, "Pattern2WaveItem", "Save &Pattern as Wave File...", {}, nullptr, true),
            &QAction::triggered, this, &TMainForm::SavePatternAsWave);
    fileMenu_->addSeparator();
    // Exit closes the window, which goes through closeEvent and its question about unsaved
    // changes.
    connect(Item(fileMenu_, "FileExitItem", "E&xit", {}, "Exit the application", true), &QAction::triggered, this,
            &QWidget::close);
    connect(fileMenu_, &QMenu::aboutToShow, this, &TMainForm::UpdateFileMenu);
    // Save's state is what the open menu shows of the document; once it closes,
    // Ctrl+S must save whatever the menu showed last, as the toolbar's Save does.
    connect(fileMenu_, &QMenu::aboutToHide, this, [this] { fileSaveItem_->setEnabled(true); });
    // Only the item greys: a disabled sub-menu would keep its entries grey after
    // the list has filled.
    reopenMenu_->menuAction()->setEnabled(!reloadManager_->Files().empty());

    QMenu* edit = Menu(bar, "EditMenu", "&Edit");
    BuildEditMenu(edit);
    edit->addSeparator();
    connect(Item(edit, "SettingsItem", "&Settings...", QKeySequence(Qt::Key_F4), nullptr, true), &QAction::triggered,
            this, [this] {
                Autosave();  // a device that hangs or crashes the program takes no work with it
                ShowSettingsDialog();
            });

    viewMenu_ = Menu(bar, "ViewMenu", "&View");
    toolbarItem_ = Item(viewMenu_, "ToolbarItem", "&Toolbar", {}, nullptr, true);
    statusBarItem_ = Item(viewMenu_, "StatusBarItem", "&Status Bar", {}, nullptr, true);
    viewMenu_->addSeparator();
    patcherPaneItem_ = Item(viewMenu_, "PatcherPaneItem", "&Patcher Pane", {}, nullptr, true);
    propertiesPaneItem_ = Item(viewMenu_, "PropertiesPaneItem", "P&roperties Pane", {}, nullptr, true);
    for (QAction* a : {toolbarItem_, statusBarItem_, patcherPaneItem_, propertiesPaneItem_}) a->setCheckable(true);
    // These toggle against the widget's real state, not the action's check mark, which
    // UpdateViewMenu sets when the menu opens.
    connect(toolbarItem_, &QAction::triggered, this, [this] { speedPanel_->setVisible(speedPanel_->isHidden()); });
    connect(statusBarItem_, &QAction::triggered, this, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
    // The pane flags, not widget visibility, hold the state; LayoutPanes shows and hides the
    // widgets from them.
    connect(patcherPaneItem_, &QAction::triggered, this, [this] { SetPatcherPaneVisible(!patcherPaneShown_); });
    connect(propertiesPaneItem_, &QAction::triggered, this,
            [this] { SetPropertiesPaneVisible(!propertiesPaneShown_); });
    connect(viewMenu_, &QMenu::aboutToShow, this, &TMainForm::UpdateViewMenu);

    QMenu* io = Menu(bar, "IOMenu", "&I / O");
    startClockItem_ = Item(io, "StartClockItem", "Start &Clock", {}, nullptr, true);
    // Stop Clock and the audio items start disabled; RefreshAudioControls sets them from the
    // engine.
    stopClockItem_ = Item(io, "StopClockItem", "Stop C&lock", {}, nullptr, false);
    followClockItem_ = Item(io, "FollowClockItem", "&Follow MIDI Clock", {}, nullptr, true);
    followClockItem_->setCheckable(true);
    io->addSeparator();
    startDACsItem_ = Item(io, "StartDACsItem", "Start Audio &Out", {}, nullptr, false);
    stopDACsItem_ = Item(io, "StopDACsItem", "Stop Audio O&ut", {}, nullptr, false);
    io->addSeparator();
    startADCsItem_ = Item(io, "StartADCsItem", "Start Audio &In", {}, nullptr, false);
    stopADCsItem_ = Item(io, "StopADCsItem", "Stop Audio I&n", {}, nullptr, false);
    useInputFileItem_ = Item(io, "UseInputFileItem", "Use Input &File", {}, nullptr, false);
    useInputFileItem_->setCheckable(true);
    connect(startClockItem_, &QAction::triggered, this, &TMainForm::StartClock);
    connect(stopClockItem_, &QAction::triggered, this, &TMainForm::StopClock);
    connect(followClockItem_, &QAction::triggered, this, &TMainForm::SetFollowingMidiClock);
    connect(startDACsItem_, &QAction::triggered, this, &TMainForm::StartDACs);
    connect(stopDACsItem_, &QAction::triggered, this, &TMainForm::StopDACs);
    connect(startADCsItem_, &QAction::triggered, this, &TMainForm::StartADCs);
    connect(stopADCsItem_, &QAction::triggered, this, &TMainForm::StopADCs);
    connect(useInputFileItem_, &QAction::triggered, this, &TMainForm::ToggleUseInputFile);

    QMenu* help = Menu(bar, "HelpMenu", "&Help", "Help topics");
    connect(Item(help, "HelpTopicsItem", "&Help Topics", {}, nullptr, true), &QAction::triggered, this,
            &TMainForm::ShowHelpContentsWindow);
    // The example documents, opened as from the Reopen list.
    QMenu* examples = help->addMenu(QStringLiteral("&Examples"));
    examples->menuAction()->setObjectName(QStringLiteral("HelpExamplesItem"));
    // One entry per example document, titled by its file name without extension and with the first
    // letter raised: "bells.twp" shows as "Bells".
    for (const std::string& path : ListExamples(options_.examplesDirectory)) {
        QString title = QString::fromStdString(std::filesystem::path(path).stem().string());
        if (!title.isEmpty()) title[0] = title[0].toUpper();
        // The path is captured by value, and the entry opens it through FileReopen, including the
        // question about unsaved changes.
        connect(examples->addAction(title), &QAction::triggered, this, [this, path] { FileReopen(path); });
    }
    // With no examples, the Examples item greys.
    examples->menuAction()->setEnabled(!examples->isEmpty());
    help->addSeparator();
    connect(Item(help, "HelpAboutItem", "&About Tarnwave", {}, nullptr, true), &QAction::triggered, this,
            &TMainForm::ShowAboutDialog);
}

void TMainForm::BuildToolBar() {
    speedPanel_ = new QToolBar(this);
    speedPanel_->setObjectName(QStringLiteral("SpeedPanel"));
    speedPanel_->setMovable(false);
    speedPanel_->setFloatable(false);
    speedPanel_->setContextMenuPolicy(Qt::PreventContextMenu);
    speedPanel_->setFixedHeight(28 + 6);
    speedPanel_->setIconSize(QSize(18, 18));
    addToolBar(Qt::TopToolBarArea, speedPanel_);
    const QPalette pal = palette();

    auto* newButton = SpeedButton(speedPanel_, "SpeedButton1", "New", ToolbarIcon(tiNew, pal));
    auto* openButton = SpeedButton(speedPanel_, "SpeedButton2", "Open", ToolbarIcon(tiOpen, pal));
    auto* saveButton = SpeedButton(speedPanel_, "SpeedButton3", "Save", ToolbarIcon(tiSave, pal));
    connect(newButton, &QToolButton::clicked, this, &TMainForm::FileNew);
    connect(openButton, &QToolButton::clicked, this, &TMainForm::FileOpen);
    connect(saveButton, &QToolButton::clicked, this, &TMainForm::FileSave);
    for (QToolButton* b : {newButton, openButton, saveButton}) speedPanel_->addWidget(b);
    speedPanel_->addSeparator();
    const struct {
        const char* name;
        const char* hint;
        TToolbarImage image;
    } clipboard[] = {{"CutButton", "Cut", tiCut}, {"CopyButton", "Copy", tiCopy},
                     {"PasteButton", "Paste", tiPaste}, {"UndoButton", "Undo", tiUndo}};
    QToolButton** buttons[] = {&cutButton_, &copyButton_, &pasteButton_, &undoButton_};
    // Paste has a null slot here because it is connected through a lambda below; the other three
    // go straight to their commands.
    void (TMainForm::*commands[])() = {&TMainForm::EditCut, &TMainForm::EditCopy, nullptr, &TMainForm::EditUndo};
    for (std::size_t i = 0; i < std::size(clipboard); ++i) {
        const auto& c = clipboard[i];
        QToolButton* b = SpeedButton(speedPanel_, c.name, c.hint, ToolbarIcon(c.image, pal));
        // All four clipboard buttons start disabled.
        b->setEnabled(false);
        speedPanel_->addWidget(b);
        *buttons[i] = b;
        // Only non-null commands are connected here.
        if (commands[i]) connect(b, &QToolButton::clicked, this, commands[i]);
    }
    connect(pasteButton_, &QToolButton::clicked, this, [this] { EditPaste(); });
    auto* spacer = new QWidget(speedPanel_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    speedPanel_->addWidget(spacer);

    auto* panel1 = new QWidget(speedPanel_);
    panel1->setObjectName(QStringLiteral("Panel1"));
    // The spacer before it takes a wider toolbar: the captions stay beside their meters.
    panel1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(panel1);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(3);
    startClockButton_ = SpeedButton(panel1, "StartClockButton", "Start Clock", ToolbarIcon(tiPlay, pal));
    stopClockButton_ = SpeedButton(panel1, "StopClockButton", "Stop Clock", ToolbarIcon(tiStop, pal));
    stopClockButton_->setEnabled(false);
    connect(startClockButton_, &QToolButton::clicked, this, &TMainForm::StartClock);
    connect(stopClockButton_, &QToolButton::clicked, this, &TMainForm::StopClock);
    row->addWidget(startClockButton_);
    row->addWidget(stopClockButton_);

    // Shows the bar and beat as three digits, a colon and one digit; StopClock writes this text
    // again.
    timecodePanel_ = new QLabel(QStringLiteral("000:0"), panel1);
    timecodePanel_->setObjectName(QStringLiteral("TimecodePanel"));
    timecodePanel_->setToolTip(QStringLiteral("Bar Number : Beat"));
    QFont bold = timecodePanel_->font();
    bold.setBold(true);
    bold.setStyleHint(QFont::Monospace);
    bold.setFamily(QStringLiteral("monospace"));
    timecodePanel_->setFont(bold);
    timecodePanel_->setFrameShape(QFrame::Panel);
    timecodePanel_->setFrameShadow(QFrame::Sunken);
    timecodePanel_->setAlignment(Qt::AlignCenter);
    timecodePanel_->setFixedSize(64, 22);
    timecodePanel_->setAutoFillBackground(true);
    timecodePanel_->setBackgroundRole(QPalette::Base);
    row->addWidget(timecodePanel_);

    tempoEdit_ = new QLineEdit(QStringLiteral("120"), panel1);
    tempoEdit_->setObjectName(QStringLiteral("TempoEdit"));
    tempoEdit_->setToolTip(QStringLiteral("Tempo (bpm)"));
    tempoEdit_->setFixedSize(38, 22);
    tempoEdit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Every change of the text, whether typed, pasted or written by the arrows, goes through
    // TempoEdited; ShowTempo blocks the signal when the document sets the tempo.
    connect(tempoEdit_, &QLineEdit::textChanged, this, &TMainForm::TempoEdited);
    tempoUpDown_ = new TTempoUpDown(tempoEdit_, panel1);
    auto* tempoBox = new QHBoxLayout;
    tempoBox->setSpacing(0);
    tempoBox->addWidget(tempoEdit_);
    tempoBox->addWidget(tempoUpDown_);
    row->addLayout(tempoBox);
    row->addSpacing(6);

    adcsButton_ = SpeedButton(panel1, "ADCsSpeedButton", "Start Audio In", ToolbarIcon(tiAudioIn, pal));
    dacsButton_ = SpeedButton(panel1, "DACsSpeedButton", "Start Audio Out", ToolbarIcon(tiAudioOut, pal));
    for (QToolButton* b : {adcsButton_, dacsButton_}) {
        b->setCheckable(true);
        b->setEnabled(false);
        row->addWidget(b);
    }
    // The checked state after the click chooses start or stop; RefreshAudioControls then sets the
    // button to what the engine really does, so a failed start springs back.
    connect(adcsButton_, &QToolButton::clicked, this, [this](bool down) { down ? StartADCs() : StopADCs(); });
    connect(dacsButton_, &QToolButton::clicked, this, [this](bool down) { down ? StartDACs() : StopDACs(); });
    row->addSpacing(6);

    // Adds a caption and a horizontal two-channel meter with 13 segments to the row, and returns
    // the meter.
    const auto addMeter = [&](const char* label, const char* name, const char* hint) {
        auto* caption = new QLabel(QString::fromUtf8(label), panel1);
        row->addWidget(caption);
        auto* meter = new NXDWMeter(panel1);
        meter->setObjectName(QString::fromLatin1(name));
        meter->setToolTip(QString::fromUtf8(hint));
        meter->SetOrientation(trHorizontal);
        meter->SetSegmentCount(13);
        meter->SetChannelCount(2);
        meter->setFixedSize(104, 20);
        row->addWidget(meter);
        return meter;
    };
    inputMeter_ = addMeter("Input:", "InputMeter", "Input VU Meters");
    row->addSpacing(4);
    outputMeter_ = addMeter("Output:", "OutputMeter", "Output VU Meters");
    speedPanel_->addWidget(panel1);
}

void TMainForm::BuildBody() {
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("Body"));
    auto* layout = new QHBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    panel2_ = new QWidget(body_);
    panel2_->setObjectName(QStringLiteral("Panel2"));
    auto* panelLayout = new QVBoxLayout(panel2_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    patcher_ = new NXPatcherPanel(panel2_);
    patcher_->setObjectName(QStringLiteral("PatcherPanel"));
    // With tracking, the pane scrolls while the thumb is dragged, not only when it is released.
    patcher_->HorzScrollBar().SetTracking(true);
    patcher_->VertScrollBar().SetTracking(true);
    patcher_->SetBorderStyle(bsSingle);
    // A right click raises customContextMenuRequested, which BuildContraptionMenu connects to the
    // patcher popup.
    patcher_->setContextMenuPolicy(Qt::CustomContextMenu);
    panelLayout->addWidget(patcher_);
    layout->addWidget(panel2_);

    winSplit_ = new TWinSplit(body_);
    winSplit_->setObjectName(QStringLiteral("WinSplit1"));
    winSplit_->setFixedWidth(SplitterWidth);
    winSplit_->setFrameStyle(QFrame::Panel | QFrame::Raised);  // a bevelled bar, seen between the panes
    layout->addWidget(winSplit_);

    scrollBox_ = new TPatternedScrollBox(body_);
    scrollBox_->setObjectName(QStringLiteral("ScrollBox"));
    scrollBox_->SetIncrement(10);
    scrollBox_->SetTileShiftPercent(50.0f);
    scrollBox_->SetTile(BrickTile(palette()));
    layout->addWidget(scrollBox_, 1);

    // The splitter resizes the patcher pane on its left, between 30 pixels and a maximum that
    // eventFilter keeps at the body width minus PaneMargin.
    winSplit_->SetTargetControl(panel2_, alLeft);
    winSplit_->SetMinTargetSize(30);
    winSplit_->SetMaxTargetSize(5000);
    connect(winSplit_, &TWinSplit::OnEndSplit, this, [this] {
        // Raised before the pane takes its new width: the width is the one the drag gives.
        panel2Width_ = winSplit_->TargetSize();
        // A new pane width marks the patch modified, so the drag counts as unsaved work.
        patcher_->SetModified(true);
    });
    // The filter watches the body's resizes so the patcher pane keeps its share when the window
    // shrinks.
    body_->installEventFilter(this);
    setCentralWidget(body_);
    // LayoutPanes needs the body's layout, panel2_, winSplit_ and scrollBox_, all of which are
    // made above.
    LayoutPanes();
}

void TMainForm::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(true);
    cpuPanel_ = new TCpuLoadPanel(engine_, bar);
    bar->addWidget(cpuPanel_);
    auto* panel1 = new QLabel(bar);
    panel1->setObjectName(QStringLiteral("StatusPanel1"));
    panel1->setFixedWidth(500);
    bar->addWidget(panel1);
}

void TMainForm::BuildContraptionMenu() {
    patcherPopup_ = new QMenu(this);
    patcherPopup_->setObjectName(QStringLiteral("PatcherPopup"));
    patcherEditItem_ = Item(patcherPopup_, "PatcherEditItem", "Edit", {}, nullptr, false);
    // The default action shows in bold; a double-click reaches the same EditNode by its own route.
    patcherPopup_->setDefaultAction(patcherEditItem_);
    connect(patcherEditItem_, &QAction::triggered, this, &TMainForm::EditNode);
    patcherPopup_->addSeparator();
    patcherDeleteItem_ = Item(patcherPopup_, "PatcherDeleteItem", "Delete", {}, nullptr, false);
    connect(patcherDeleteItem_, &QAction::triggered, this, &TMainForm::EditClear);
    patcherPasteItem_ = Item(patcherPopup_, "PatcherPasteItem", "Paste", {}, nullptr, false);
    // Pastes at the point where the right click pressed, which PatcherMouseDown stored.
    connect(patcherPasteItem_, &QAction::triggered, this,
            [this] { EditPaste(std::make_pair(mouseDownX_, mouseDownY_)); });
    patcherRenameItem_ = Item(patcherPopup_, "PatcherRenameItem", "Rename...", {}, nullptr, false);
    connect(patcherRenameItem_, &QAction::triggered, this, &TMainForm::RenameNode);
    patcherPopup_->addSeparator();
    patcherNewMenu_ = patcherPopup_->addMenu(QStringLiteral("New"));
    patcherNewMenu_->setObjectName(QStringLiteral("PatcherNewItem"));

    std::vector<QMenu*> categories;
    // The fixed categories come first and in this order, even when they stay empty, so the menu
    // does not depend on the order in which the makers come.
    for (const char* name : {"I/O", "Signal Generators", "Effects", "Filters", "Mixers", "Busses"}) {
        QMenu* sub = patcherNewMenu_->addMenu(QString::fromUtf8(name));
        sub->setObjectName(QString::fromUtf8(name));
        categories.push_back(sub);
    }
    TContraptionFactory& factory = TContraptionFactory::Instance();
    for (int i = 0; i < factory.MakerCount(); ++i) {
        TContraptionMaker* maker = factory.Maker(i);
        const QString category = QString::fromStdString(maker->Category());
        QMenu* target = patcherNewMenu_;
        // A maker without a category goes straight into New; an unknown category gets a new
        // sub-menu after the fixed ones, which later makers of that category reuse.
        if (!category.isEmpty()) {
            target = nullptr;
            for (QMenu* sub : categories)
                if (sub->title() == category) target = sub;
            if (!target) {
                target = patcherNewMenu_->addMenu(category);
                target->setObjectName(category);
                categories.push_back(target);
            }
        }
        const std::string kind = maker->KindName();
        QAction* item = target->addAction(QString::fromStdString(kind));
        item->setObjectName(QString::fromStdString("New" + kind));
        // The kind is captured by value; the new contraption is placed at the last pressed point.
        connect(item, &QAction::triggered, this, [this, kind] { CreateContraption(kind); });
        // These two items are kept so PatcherMouseDown can grey them while one of their kind is
        // present.
        if (kind == "SoundIn") soundInItem_ = item;
        if (kind == "SoundOut") soundOutItem_ = item;
    }
    // The press position is in viewport coordinates, so the popup maps from the viewport, not from
    // the pane.
    connect(patcher_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { patcherPopup_->popup(patcher_->viewport()->mapToGlobal(pos)); });
}

void TMainForm::ConnectPatcher() {
    // The pane's signals carry more than the handlers need; the lambdas pass on only the parts
    // they use.
    connect(patcher_, &NXPatcherPanel::OnMouseDown, this,
            [this](NXPatcherPanel*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { PatcherMouseDown(x, y); });
    connect(patcher_, &NXPatcherPanel::OnDblClick, this, [this](NXPatcherPanel*) { PatcherDoubleClick(); });
    // abort is passed by reference: setting it tells the pane to drop the new wire.
    connect(patcher_, &NXPatcherPanel::OnCreateConnection, this,
            [this](NXPatcherPanel*, NXPatcherConnection* c, bool& abort) { PatcherCreateConnection(c, abort); });
    connect(patcher_, &NXPatcherPanel::OnDeleteConnection, this,
            [this](NXPatcherPanel*, NXPatcherConnection* c, bool&) { PatcherDeleteConnection(c); });
    connect(patcher_, &NXPatcherPanel::OnDeleteNode, this,
            [this](NXPatcherPanel*, NXPatcherNode* node) { PatcherDeleteNode(node); });
}

void TMainForm::RunCommandLine() {
    // Recovery runs before the command-line document is opened, because a restored copy can make
    // opening it needless.
    const bool restored = options_.recoverUnsavedWork && RecoverUnsavedWork();
    const TWindowCommandLine& cl = options_.commandLine;
    // Without a document the audio and clock flags are not applied either.
    if (cl.document.empty()) return;
    // A restored copy of that very document is its newest state already.
    if (!restored || !SameFile(cl.document, document_->Path())) {
        manager_->OpenFile(cl.document);
        // Brings this window's copy in line with the document just opened.
        Autosave();
    }
    document_->UpdateCaption();
    // Opening the editors scrolled to each in turn, in a pane not yet at its size.
    scrollBox_->SetHorzPosition(0);
    scrollBox_->SetVertPosition(0);
    // Each device starts only when the patch has what it needs: a SoundOut for audio out, and for
    // audio in a SoundIn the engine can start. A failure shows a message, and the remaining steps
    // still run.
    if (cl.startDACs && engine_.SoundOutExists()) RunAudio([this] { engine_.StartDACs(); });
    if (cl.startADCs && SoundInUsesDevice()) RunAudio([this] { engine_.StartADCs(); });
    // The clock may run here even when audio out did not start.
    if (cl.startClock) engine_.Context().SetClockRunning(true);
    RefreshAudioControls();
}

// ---------------------------------------------------------------------------
// The document's view

void TMainForm::ShowTempo(int tempo) {
    {
        // Blocked so that showing the document's tempo does not run TempoEdited and hand the same
        // tempo back to the document.
        const QSignalBlocker block(tempoEdit_);
        tempoEdit_->setText(QString::number(tempo));
    }
    tempoUpDown_->SetPosition(tempo);
    // A tempo from the document is valid, so the grey text and its explaining tooltip go.
    SetTempoTextGrey(false);
}

int TMainForm::PatcherPaneWidth() const { return panel2Width_; }

void TMainForm::SetPatcherPaneWidth(int width) {
    // Clamped from 0 to the splitter's current maximum; the width applies only while both panes
    // are shown.
    panel2Width_ = std::clamp(width, 0, static_cast<int>(winSplit_->MaxTargetSize()));
    LayoutPanes();
}

void TMainForm::ShowPanes(bool patcherPane, bool propertiesPane) {
    // Only panes that change are toggled, because each setter may halve the patcher width when
    // both panes become visible.
    if (patcherPane != patcherPaneShown_) SetPatcherPaneVisible(patcherPane);
    if (propertiesPane != propertiesPaneShown_) SetPropertiesPaneVisible(propertiesPane);
}

int TMainForm::NodeCount() const { return patcher_->NodeCount(); }

TWeavingContraption* TMainForm::NodeContraption(int node) const { return ContraptionOf(patcher_->Nodes(node)); }

// A node index that gives no node leaves x and y as they were.
void TMainForm::NodePosition(int node, int& x, int& y) const {
    if (const NXPatcherNode* n = patcher_->Nodes(node)) {
        x = n->Left();
        y = n->Top();
    }
}

int TMainForm::AddNode(int x, int y, TWeavingContraption& contraption) {
    // A contraption without a processor gets a node with no inlets and no outlets.
    SGSignalProcessor* processor = contraption.Processor();
    NXPatcherNode* node = patcher_->AddNode(x, y, QString::fromStdString(contraption.Name()),
                                            processor ? processor->InletCount() : 0,
                                            processor ? processor->OutletCount() : 0, &contraption);
    // The pane's scroll extent grows to take in the new node before its index is returned.
    patcher_->UpdateExtent();
    return patcher_->IndexOfNode(node);
}

int TMainForm::ConnectionCount() const { return patcher_->ConnectionCount(); }

TDocumentWire TMainForm::Connection(int index) const {
    const NXPatcherConnection* c = patcher_->Connections(index);
    // An index with no wire gives -1 in every field.
    if (!c) return {-1, -1, -1, -1};
    return {patcher_->IndexOfNode(c->Source()), c->SourceOutlet(), patcher_->IndexOfNode(c->Destination()),
            c->DestinationInlet()};
}

void TMainForm::AddConnection(int sourceNode, int outlet, int destinationNode, int inlet) {
    patcher_->AddConnection(patcher_->Nodes(sourceNode), outlet, patcher_->Nodes(destinationNode), inlet);
    patcher_->Render();
}

void TMainForm::ClearPatcher() {
    {
        // The clear runs while a TGraphEdits on the engine is alive; it ends at the closing brace,
        // before the extent is updated.
        const TGraphEdits edits(engine_);
        patcher_->Clear();
    }
    // The node remembered from the last press no longer exists.
    mouseDownNode_ = -1;
    patcher_->UpdateExtent();
}

void TMainForm::SetNodePosition(int node, int x, int y) {
    patcher_->MoveNodeTo(patcher_->Nodes(node), x, y);
    // Inside a long operation the pane is drawn once at its end, not after every move.
    if (!patcher_->Updating()) patcher_->Render();
}

void TMainForm::RemoveNode(int node) {
    // The pane's own deletion: wires first, then OnDeleteNode destroys the contraption.
    if (NXPatcherNode* n = patcher_->Nodes(node)) patcher_->DeleteNode(n);
    mouseDownNode_ = -1;
}

void TMainForm::RemoveConnection(int index) {
    if (NXPatcherConnection* c = patcher_->Connections(index)) patcher_->DeleteConnection(c);
}

// The indexes are turned into pointers before the reorder, because reordering changes what the
// indexes refer to.
void TMainForm::ReorderPatch(const std::vector<int>& nodes, const std::vector<int>& wires) {
    std::vector<NXPatcherNode*> nodeOrder;
    for (int i : nodes) nodeOrder.push_back(patcher_->Nodes(i));
    std::vector<NXPatcherConnection*> wireOrder;
    for (int i : wires) wireOrder.push_back(patcher_->Connections(i));
    patcher_->SetOrder(nodeOrder, wireOrder);
    if (!patcher_->Updating()) patcher_->Render();
}

bool TMainForm::PatcherModified() const { return patcher_->Modified(); }

void TMainForm::ClearPatcherModified() { patcher_->SetModified(false); }

void TMainForm::BeginLongOperation() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Window updates stay off until EndLongOperation. Each call must be paired with one, both for
    // the pane's update count and for the override cursor.
    setUpdatesEnabled(false);
    patcher_->BeginUpdate();  // the pane is drawn once, at the end
}

// Undoes BeginLongOperation in reverse order and restores one level of the override cursor.
void TMainForm::EndLongOperation() {
    setUpdatesEnabled(true);
    patcher_->UpdateExtent();
    patcher_->EndUpdate();  // draws the pane
    update();
    QApplication::restoreOverrideCursor();
}

void TMainForm::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

TMessageAnswer TMainForm::ShowMessage(const std::string& text, const std::string& caption, TMessageButtons buttons,
                                      TMessageIcon icon) {
    QMessageBox box(this);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (icon) {
        case miInformation: box.setIcon(QMessageBox::Information); break;
        case miWarning: box.setIcon(QMessageBox::Warning); break;
        case miError: box.setIcon(QMessageBox::Critical); break;
        case miQuestion: box.setIcon(QMessageBox::Question); break;
        case miNone: break;
    }
    switch (buttons) {
        case mbOK: box.setStandardButtons(QMessageBox::Ok); break;
        case mbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case mbYesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
        // Restore and Discard are handled apart, because the answer comes from the clicked button,
        // not from a standard button code.
        case mbRestoreDiscard: {
            // No escape button: closing the box does not decide for the user.
            QPushButton* restore = box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
            QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
            box.setDefaultButton(restore);
            box.exec();
            // Anything other than the two buttons reads as maCancel.
            return box.clickedButton() == restore   ? maRestore
                   : box.clickedButton() == discard ? maDiscard
                                                    : maCancel;
        }
    }
    // Any answer other than Yes, No or OK, such as closing the box, reads as maCancel.
    switch (box.exec()) {
        case QMessageBox::Yes: return maYes;
        case QMessageBox::No: return maNo;
        case QMessageBox::Ok: return maOK;
        default: return maCancel;
    }
}

std::string TMainForm::FilterText(const std::string& filter) {
    // "Description|pattern|Description|pattern" -> "Description;;Description";
    // the descriptions carry their patterns in parentheses already, and "*.*"
    // means every file here.
    QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    // Parts are read two at a time, and a trailing unpaired part is ignored: "Docs
    // (*.twp)|*.twp|All (*.*)|*.*" gives "Docs (*.twp);;All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        description.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
        out << description;
    }
    return out.join(QStringLiteral(";;")).toStdString();
}

std::optional<std::string> TMainForm::ChooseOpenFile(const TFileDialogRequest& request) {
    QFileDialog dialog(this, QString::fromStdString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // mustExist decides whether a name that does not exist may be chosen.
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(FilterText(request.filter)));
    const QFileInfo initial(QString::fromStdString(request.initialName));
    // The dialog starts in the directory of the initial name; a bare name means the working
    // directory.
    dialog.setDirectory(initial.absolutePath());
    // The default extension comes with its dot, which setDefaultSuffix does not take, so ".twp"
    // becomes "twp".
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension).remove(0, 1));
    // A cancelled dialog, or one with nothing selected, gives no file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> TMainForm::ChooseSaveFile(const TFileDialogRequest& request) {
    QFileDialog dialog(this, QString::fromStdString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(FilterText(request.filter)));
    // The overwrite question is switched off when the request does not ask for it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    const QFileInfo initial(QString::fromStdString(request.initialName));
    dialog.setDirectory(initial.absolutePath());
    // Preselects the initial file name in the name box.
    dialog.selectFile(initial.fileName());
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension).remove(0, 1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

// ---------------------------------------------------------------------------
// Audio and clock

template <class F>
bool TMainForm::RunAudio(F&& operation) {
    // Any std::exception from the operation becomes an error box and false; other exceptions pass
    // through.
    try {
        operation();
        return true;
    } catch (const std::exception& e) {
        ShowMessage(e.what(), AppCaption, mbOK, miError);
        return false;
    }
}

// Audio in is offered exactly when the engine says its ADCs can start.
bool TMainForm::SoundInUsesDevice() const { return engine_.CanStartADCs(); }

TMainForm::TRunningAudio TMainForm::StopAudio() {
    // Records which devices ran before stopping them, so that RestartAudio brings back only those.
    TRunningAudio was{engine_.DACsRunning(), engine_.ADCsRunning()};
    if (was.dacs) RunAudio([this] { engine_.StopDACs(); });
    if (was.adcs) RunAudio([this] { engine_.StopADCs(); });
    return was;
}

void TMainForm::RestartAudio(TRunningAudio was) {
    // Each device comes back only if it ran before and the patch, which may now be another
    // document, still supports it.
    if (was.adcs && SoundInUsesDevice()) RunAudio([this] { engine_.StartADCs(); });
    if (was.dacs && engine_.SoundOutExists()) RunAudio([this] { engine_.StartDACs(); });
    // Audio out that could not resume (the document has no SoundOut) takes the
    // clock with it: the transport must not show a song playing that nobody hears.
    if (was.dacs && !engine_.DACsRunning()) engine_.Context().SetClockRunning(false);
}

void TMainForm::StartDACs() {
    // Does nothing when there is no SoundOut or audio out already runs; the controls are refreshed
    // either way.
    if (engine_.SoundOutExists() && !engine_.DACsRunning()) RunAudio([this] { engine_.StartDACs(); });
    RefreshAudioControls();
}

void TMainForm::StopDACs() {
    RunAudio([this] { engine_.StopDACs(); });
    RefreshAudioControls();
    // The input meter is reset only when audio in is not feeding it.
    if (!engine_.ADCsRunning()) inputMeter_->ResetMeter();
    outputMeter_->ResetMeter();
    // Empty load text; the panel paints nothing anyway once audio out stops.
    cpuPanel_->SetLoad(QString(), false);
}

void TMainForm::StartADCs() {
    if (SoundInUsesDevice() && !engine_.ADCsRunning()) RunAudio([this] { engine_.StartADCs(); });
    RefreshAudioControls();
}

void TMainForm::StopADCs() {
    if (engine_.ADCsRunning()) RunAudio([this] { engine_.StopADCs(); });
    RefreshAudioControls();
    inputMeter_->ResetMeter();
}

void TMainForm::ToggleUseInputFile() {
    // The action has already toggled its mark.
    engine_.UseInputFile(useInputFileItem_->isChecked());
    RefreshAudioControls();
}

void TMainForm::StartClock() {
    SGDynSigContext& context = engine_.Context();
    // The Start button doubles as Pause: a running clock stops without rewinding, while StopClock
    // also rewinds it to 0.
    if (context.ClockRunning()) {
        context.SetClockRunning(false);
    } else {
        context.SetClockRunning(true);
        // Starting the clock also starts audio out when there is a SoundOut, since the clock
        // advances with audio out.
        if (engine_.SoundOutExists() && !engine_.DACsRunning()) RunAudio([this] { engine_.StartDACs(); });
    }
    RefreshAudioControls();
}

void TMainForm::StopClock() {
    engine_.Context().SetClockRunning(false);
    engine_.Context().SetClockPosition(0.0);
    // The zero is written at once, because the time code otherwise changes only while audio out
    // runs.
    timecodePanel_->setText(QStringLiteral("000:0"));
    RefreshAudioControls();
}

void TMainForm::RefreshAudioControls() {
    if (!uiUpdateTimer_) return;  // still being built
    UpdateEditActions();
    const bool dacs = engine_.DACsRunning();
    const bool adcs = engine_.ADCsRunning();
    // Sets a toggle button's enabled state, checked state and tooltip with its signals blocked.
    const auto setButton = [](QToolButton* b, bool enabled, bool down, const char* hint) {
        const QSignalBlocker block(b);
        b->setEnabled(enabled);
        b->setChecked(down);
        b->setToolTip(QString::fromUtf8(hint));
    };

    if (engine_.SoundOutExists()) {
        startDACsItem_->setEnabled(!dacs);
        stopDACsItem_->setEnabled(dacs);
        setButton(dacsButton_, true, dacs, dacs ? "Stop Audio Out" : "Start Audio Out");
    } else {
        startDACsItem_->setEnabled(false);
        stopDACsItem_->setEnabled(false);
        setButton(dacsButton_, false, false, "Start Audio Out");
    }
    // The one-second CPU timer runs only with audio out; when it stops, the output meter and the
    // CPU text are cleared too.
    if (dacs) {
        // Started only when idle, since start() on a running timer would restart its interval.
        if (!uiUpdateTimer_->isActive()) uiUpdateTimer_->start();
    } else {
        uiUpdateTimer_->stop();
        outputMeter_->ResetMeter();
        cpuPanel_->SetLoad(QString(), false);
    }

    if (engine_.SoundInExists()) {
        useInputFileItem_->setEnabled(true);
        // The check mark follows the engine, whatever the action showed before.
        useInputFileItem_->setChecked(engine_.SoundInTakesFile());
    } else {
        useInputFileItem_->setEnabled(false);
        useInputFileItem_->setChecked(false);
    }
    if (SoundInUsesDevice()) {
        startADCsItem_->setEnabled(!adcs);
        stopADCsItem_->setEnabled(adcs);
        setButton(adcsButton_, true, adcs, adcs ? "Stop Audio In" : "Start Audio In");
        if (!adcs) inputMeter_->ResetMeter();
    } else {
        startADCsItem_->setEnabled(false);
        stopADCsItem_->setEnabled(false);
        setButton(adcsButton_, false, false, "Start Audio In");
        inputMeter_->ResetMeter();
    }
    // The 50 ms meter timer runs while either device feeds a meter.
    const bool metersRun = dacs || (adcs && SoundInUsesDevice());
    if (metersRun && !meterUpdateTimer_->isActive()) meterUpdateTimer_->start();
    if (!metersRun) meterUpdateTimer_->stop();

    const bool clock = engine_.Context().ClockRunning();
    // While the clock runs, the Start button shows Pause, and the "image" property records which
    // icon is shown so ShowFollowedClock can tell when it is out of date.
    startClockButton_->setIcon(ToolbarIcon(clock ? tiPause : tiPlay, palette()));
    startClockButton_->setToolTip(clock ? QStringLiteral("Pause Clock") : QStringLiteral("Start Clock"));
    startClockButton_->setProperty("image", clock ? QStringLiteral("PAUSE") : QStringLiteral("PLAY"));
    stopClockButton_->setEnabled(clock);
    stopClockItem_->setEnabled(clock);
    startClockItem_->setEnabled(!clock);
    // Repaints the CPU panel, which shows or hides with audio out.
    cpuPanel_->update();
}

void TMainForm::MeterTimerTick() {
    const TMeterReading r = engine_.ReadMeters();
    // The input meter is always fed; the output meter and the time code only while audio out runs.
    inputMeter_->SetValues(0, r.inputLeft);
    inputMeter_->SetValues(1, r.inputRight);
    if (engine_.DACsRunning()) {
        outputMeter_->SetValues(0, r.outputLeft);
        outputMeter_->SetValues(1, r.outputRight);
        timecodePanel_->setText(QString::fromStdString(BarBeatText(r.ticks)));
    }
}

QString CpuLoadText(double load) {
    // The share of a buffer's playing time spent computing it. Below 1 % a second
    // decimal shows that a light patch costs something.
    const double percent = load * 100.0;
    // For example, a load of 0.004 gives "CPU Load: 0.40 %" and 0.125 gives "CPU Load: 12.5 %".
    return QString::asprintf(percent < 1.0 ? "CPU Load: %.2f %%" : "CPU Load: %.1f %%", percent);
}

void TMainForm::UITimerTick() {
    // Red for the second in which the engine counted underruns.
    cpuPanel_->SetLoad(CpuLoadText(engine_.OutStream().CpuLoad()), engine_.TakeUnderrun());
}

// ---------------------------------------------------------------------------
// Tempo

void TMainForm::SetTempoTextGrey(bool grey) {
    const QString plain = QStringLiteral("Tempo (bpm)");
    // Only when leaving grey with an explanation still set: the plain tooltip returns, and the
    // explanation is hidden if it is showing.
    if (!grey && tempoEdit_->toolTip() != plain) {
        if (QToolTip::text() == tempoEdit_->toolTip()) QToolTip::hideText();
        tempoEdit_->setToolTip(plain);
    }
    QPalette pal = tempoEdit_->palette();
    // Grey uses the palette's disabled text colour for the active and inactive states, so the box
    // still takes typing but looks out of order.
    pal.setColor(QPalette::Active, QPalette::Text,
                 grey ? palette().color(QPalette::Disabled, QPalette::Text) : palette().color(QPalette::Active, QPalette::Text));
    pal.setColor(QPalette::Inactive, QPalette::Text,
                 grey ? palette().color(QPalette::Disabled, QPalette::Text)
                      : palette().color(QPalette::Inactive, QPalette::Text));
    tempoEdit_->setPalette(pal);
    // The "grey" property records the state for anything that queries it.
    tempoEdit_->setProperty("grey", grey);
}

void TMainForm::TempoEdited(const QString& text) {
    // An empty box changes nothing, so the document keeps its tempo while the user types a new
    // one.
    if (text.isEmpty()) return;
    bool ok = false;
    // For example, "300" converts but is out of range, which gives "is not in range", while "12a"
    // fails to convert, which gives "is not a whole number".
    const int value = text.trimmed().toInt(&ok);
    // A text being typed is no reason for a message box: it greys, and the
    // tooltip says why until it is a tempo again.
    if (!ok || value < QWDocument::MinTempo || value > QWDocument::MaxTempo) {
        SetTempoTextGrey(true);
        const QString why = QStringLiteral("Tempo (bpm): '%1' is not %2. Type a whole number from %3 to %4.")
                                .arg(text, ok ? QStringLiteral("in range") : QStringLiteral("a whole number"),
                                     QString::number(QWDocument::MinTempo), QString::number(QWDocument::MaxTempo));
        tempoEdit_->setToolTip(why);
        // The explanation pops up at once only while the box has focus; otherwise it waits as the
        // tooltip.
        if (tempoEdit_->hasFocus())
            QToolTip::showText(tempoEdit_->mapToGlobal(QPoint(0, tempoEdit_->height())), why, tempoEdit_);
        return;
    }
    SetTempoTextGrey(false);
    tempoUpDown_->SetPosition(value);  // the caret stays where it is
    document_->SetTempo(value);
}

// ---------------------------------------------------------------------------
// Patcher pane

void TMainForm::PatcherMouseDown(int x, int y) {
    mouseDownX_ = x;
    mouseDownY_ = y;
    // The topmost node under the pointer (the press brought it to the front).
    mouseDownNode_ = -1;
    // Nodes later in the list are drawn above earlier ones, so the search runs backward and the
    // first hit is the topmost node.
    for (int i = patcher_->NodeCount() - 1; i >= 0; --i)
        if (patcher_->Nodes(i)->BoundsRect.Contains(x, y)) {
            mouseDownNode_ = i;
            break;
        }
    patcherEditItem_->setEnabled(mouseDownNode_ >= 0);
    patcherRenameItem_->setEnabled(mouseDownNode_ >= 0);
    UpdateEditActions();
    // New SoundIn greys while a SoundIn holds a device, and New SoundOut greys while a SoundOut
    // exists.
    if (soundInItem_) soundInItem_->setEnabled(!SoundInUsesDevice());
    if (soundOutItem_) soundOutItem_->setEnabled(!engine_.SoundOutExists());
}

void TMainForm::PatcherDoubleClick() { EditNode(); }

void TMainForm::EditNode() {
    // Opens the editor of the node pressed last; when there is no contraption there, nothing
    // opens.
    if (TWeavingContraption* c = NodeContraption(mouseDownNode_)) c->ShowEditor();
}

void TMainForm::CreateContraption(const std::string& kind, std::optional<QPoint> at) {
    TContraptionMaker* maker = TContraptionFactory::Instance().FindMaker(kind);
    if (!maker) return;
    CommitGesture();  // what came before is a step of its own
    TWeavingContraption* c = maker->CreateContraption(&engine_, "");
    // A maker that creates nothing leaves the graph and the pane unchanged.
    if (!c) return;
    engine_.AddToGraph(c);
    // Without a given point, the contraption appears where the pane was last pressed, which is
    // where the popup's right click was.
    const QPoint place = at.value_or(QPoint(mouseDownX_, mouseDownY_));
    AddNode(place.x(), place.y(), *c);
    // The creation then closes as a step of its own.
    CommitGesture();
    // A new SoundIn or SoundOut changes which audio controls apply.
    RefreshAudioControls();
}

void TMainForm::PatcherCreateConnection(NXPatcherConnection* connection, bool& abort) {
    NXPatcherNode* destination = connection->Destination();
    // An inlet takes one wire only, so a second wire into the same inlet is refused before the
    // engine sees it.
    for (const NXPatcherConnection* existing : destination->Connections())
        if (existing->Destination() == destination && existing->DestinationInlet() == connection->DestinationInlet()) {
            abort = true;
            return;
        }
    // When the engine refuses the connection, the pane drops the wire as well.
    if (!engine_.ConnectPipes(ContraptionOf(connection->Source()), connection->SourceOutlet(),
                              ContraptionOf(destination), connection->DestinationInlet()))
        abort = true;
}

void TMainForm::PatcherDeleteConnection(NXPatcherConnection* connection) {
    // Mirrors the pane's wire removal in the engine.
    engine_.DisconnectPipes(ContraptionOf(connection->Source()), connection->SourceOutlet(),
                            ContraptionOf(connection->Destination()), connection->DestinationInlet());
}

void TMainForm::PatcherDeleteNode(NXPatcherNode* node) {
    // Notes whether audio out ran, so that stopping it through this deletion can be detected.
    const bool playing = engine_.DACsRunning();
    DestroyContraption(engine_, ContraptionOf(node));
    // Deleting SoundOut stopped audio out; the clock stops advancing with it and
    // the transport shows so.
    if (playing && !engine_.DACsRunning()) engine_.Context().SetClockRunning(false);
    // Cleared so the node no longer points at the destroyed contraption, and ContraptionOf gives
    // null for it.
    node->Data = nullptr;
    mouseDownNode_ = -1;
    RefreshAudioControls();
}

// ---------------------------------------------------------------------------
// File menu

void TMainForm::UpdateFileMenu() {
    // The modified flag is recomputed before Save and Revert are enabled from it.
    document_->UpdateModified();
    fileSaveItem_->setEnabled(document_->Modified());
    // Revert needs both changes to give up and a file to go back to.
    fileRevertItem_->setEnabled(document_->Modified() && document_->HasPath());
    // The entries are rebuilt on every opening, with the index as the accelerator, as in "&0
    // /path".
    reopenMenu_->clear();
    const NXReloadManager& list = *reloadManager_;
    for (int i = 0; i < static_cast<int>(list.Files().size()); ++i) {
        // A copy of the path, which the lambda keeps even after the list changes.
        const std::string path = list.Files()[static_cast<std::size_t>(i)];
        QAction* item = reopenMenu_->addAction(QString::fromStdString(list.Caption(i)));
        item->setData(QString::fromStdString(path));
        connect(item, &QAction::triggered, this, [this, path] { FileReopen(path); });
    }
    reopenMenu_->menuAction()->setEnabled(!list.Files().empty());
}

// Each document command ends with Autosave: a command that saved or gave up the
// changes deletes the copy, one that was cancelled or failed keeps it current.
// Those that read files or run devices write the copy before they start.

void TMainForm::FileNew() {
    // The path from before New, so that a cleared titled document goes onto the Reopen list.
    const std::string previous = document_->Path();
    // Audio and the clock stop only once the question about unsaved changes is
    // answered: Cancel leaves the music playing.
    const bool cleared = manager_->New([this] {
        StopAudio();
        StopClock();
    });
    // Untitled documents are never listed.
    if (cleared && !previous.empty()) reloadManager_->AddFile(previous);
    document_->UpdateCaption();
    RefreshAudioControls();
    Autosave();
}

void TMainForm::FileOpen() {
    Autosave();
    // Audio stops during the open and comes back afterwards only as far as the new patch allows.
    const TRunningAudio was = StopAudio();
    const std::string previous = document_->Path();
    // The previous path is listed only when the open succeeded and that document had a file.
    if (manager_->Open() && !previous.empty()) reloadManager_->AddFile(previous);
    RestartAudio(was);
    RefreshAudioControls();
    Autosave();
}

void TMainForm::FileReopen(const std::string& path) {
    Autosave();
    const TRunningAudio was = StopAudio();
    const std::string previous = document_->Path();
    // As in FileOpen; the opened path itself is not taken off the list here.
    if (manager_->OpenFile(path) && !previous.empty()) reloadManager_->AddFile(previous);
    RestartAudio(was);
    RefreshAudioControls();
    Autosave();
}

void TMainForm::FileRevert() {
    Autosave();
    const TRunningAudio was = StopAudio();
    // Revert's result is not needed: in every case the audio comes back as the patch allows.
    manager_->Revert();
    RestartAudio(was);
    RefreshAudioControls();
    Autosave();
}

void TMainForm::FileSave() {
    manager_->Save();
    Autosave();
}

void TMainForm::FileSaveAs() {
    manager_->SaveAs();
    Autosave();
}

void TMainForm::SavePatternAsWave() {
    Autosave();
    // Audio stops while the dialog is open and resumes as it was afterwards.
    const TRunningAudio was = StopAudio();
    ShowPattern2WaveDialog();
    RestartAudio(was);
    RefreshAudioControls();
}

// ---------------------------------------------------------------------------
// Dialogs of other parts

void TMainForm::OpenRememberedMidiPorts() {
    // The options may supply a maker for the ports; otherwise the ports work on the engine's MIDI
    // input.
    midiPorts_ = options_.midiPorts ? options_.midiPorts(engine_.MidiIn()) : std::make_unique<NXMidiPorts>(engine_.MidiIn());
    {
        const TSettingsStore settings;
        midiChoice_ = LoadMidiPortChoice(settings);
    }
    // One text comes back for each remembered port that could not be opened; all of them are shown
    // together in the status bar for StatusMessageTime.
    const std::vector<std::string> problems = OpenMidiPortChoice(*midiPorts_, midiChoice_);
    if (!problems.empty()) {
        std::string text;
        // The texts are joined with "; " and the first letter raised: "a is gone; b is busy"
        // becomes "A is gone; b is busy".
        for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        statusBar()->showMessage(QString::fromStdString(text), StatusMessageTime);
    }
    // Creates the clock sender if an output port opened.
    UpdateMidiClockSender();
    {
        const TSettingsStore settings;
        // A remembered FollowClock value other than 0 turns following on, which can also start
        // audio out.
        if (settings.ReadInt(SettingsKeyMidi, "FollowClock").value_or(0) != 0) SetFollowingMidiClock(true);
    }
    // The ports are checked once a second for any that went away.
    midiPortTimer_ = new QTimer(this);
    midiPortTimer_->setObjectName(QStringLiteral("MidiPortTimer"));
    midiPortTimer_->setInterval(1000);
    connect(midiPortTimer_, &QTimer::timeout, this, &TMainForm::CheckMidiPorts);
    midiPortTimer_->start();
}

void TMainForm::CheckMidiPorts() {
    // With no port open, nothing can vanish.
    if (midiPorts_->OpenInputs().empty() && midiPorts_->OpenOutputName().empty()) return;
    // The port stays remembered: it opens again at the next start when it is back.
    for (const std::string& name : midiPorts_->CloseVanished())
        statusBar()->showMessage(QStringLiteral("The MIDI port \"%1\" went away").arg(QString::fromStdString(name)),
                                 StatusMessageTime);
    // A vanished output port takes the clock sender with it.
    UpdateMidiClockSender();
}

void TMainForm::UpdateMidiClockSender() {
    const bool output = !midiPorts_->OpenOutputName().empty();
    // There is at most one sender: it is made when an output port is open and none exists, and it
    // is dropped as soon as no output port is open.
    if (output && !midiClockSender_)
        midiClockSender_ = std::make_unique<NXMidiClockSender>(engine_.MidiClockOut(), *midiPorts_,
                                                               &engine_.OutStream().DeviceThread());
    else if (!output)
        midiClockSender_.reset();
}

bool TMainForm::FollowingMidiClock() const { return engine_.MidiClockIn().Following(); }

void TMainForm::SetFollowingMidiClock(bool follow) {
    engine_.MidiClockIn().SetFollowing(follow);
    followClockItem_->setChecked(follow);
    // The master's tempo is shown, not typed; the document keeps its own.
    tempoEdit_->setReadOnly(follow);
    tempoUpDown_->setEnabled(!follow);
    if (!follow && document_) {
        // Leaving follow mode gives the engine the document's own tempo again.
        engine_.Context().SetSamplesPerTick(SGSamplesPerTickForTempo(document_->Tempo()));
        ShowTempo(document_->Tempo());
    }
    {
        TSettingsStore settings;
        // Remembered for the next start.
        settings.WriteInt(SettingsKeyMidi, "FollowClock", follow ? 1 : 0);
    }
    // Following starts audio out when it can, as starting the clock does.
    if (follow && engine_.SoundOutExists() && !engine_.DACsRunning()) RunAudio([this] { engine_.StartDACs(); });
    RefreshAudioControls();
}

void TMainForm::ShowFollowedClock() {
    if (!FollowingMidiClock()) return;
    const double tempo = engine_.MidiClockIn().Tempo();
    // A tempo of 0, meaning none measured yet, leaves the box as it is; the tempo is rounded, so
    // 119.6 shows as 120.
    if (tempo > 0.0) {
        const QString text = QString::number(std::lround(tempo));
        if (tempoEdit_->text() != text) {
            // Blocked so that the master's tempo is shown without being written into the document.
            const QSignalBlocker block(tempoEdit_);
            tempoEdit_->setText(text);
        }
    }
    // Refreshes the transport icon when the master started or stopped the clock, which no command
    // here saw.
    if (startClockButton_->property("image").toString() != (engine_.Context().ClockRunning() ? "PAUSE" : "PLAY"))
        RefreshAudioControls();
}

void TMainForm::ShowSettingsDialog() {
    TSettingsForm form(engine_, SoundFilePaths(), this);
    form.SetMidiPorts(midiPorts_.get());
    // The lambda refers to form, and the connection ends when form is destroyed at the end of this
    // function. Applied ports become the remembered choice, and the follow box takes effect while
    // the dialog is still open.
    connect(&form, &TSettingsForm::MidiPortsApplied, this, [this, &form] {
        midiChoice_ = {midiPorts_->OpenInputs(), midiPorts_->OpenOutputName()};
        TSettingsStore settings;
        SaveMidiPortChoice(settings, midiChoice_);
        UpdateMidiClockSender();
        if (form.MidiFollowClockBox()->isChecked() != FollowingMidiClock())
            SetFollowingMidiClock(form.MidiFollowClockBox()->isChecked());
    });
    form.exec();
    // The dialog may have changed devices, so the audio controls are refreshed.
    RefreshAudioControls();
}

void TMainForm::ShowPattern2WaveDialog() { pattern2Wave_->exec(); }

void TMainForm::ShowAboutDialog() {
    TAboutForm form(this);
    form.exec();
}

void TMainForm::ShowHelpContentsWindow() { ShowHelpContents(); }

// ---------------------------------------------------------------------------
// View menu and layout

void TMainForm::UpdateViewMenu() {
    // The check marks come from the widgets' real state and the pane flags.
    toolbarItem_->setChecked(!speedPanel_->isHidden());
    statusBarItem_->setChecked(!statusBar()->isHidden());
    patcherPaneItem_->setChecked(patcherPaneShown_);
    propertiesPaneItem_->setChecked(propertiesPaneShown_);
}

void TMainForm::SetPatcherPaneVisible(bool visible) {
    patcherPaneShown_ = visible;
    // When both panes come to show and the patcher pane would leave less than PaneMargin for the
    // properties pane, the split moves to the middle: in a body 1000 wide, a width of 980 becomes
    // 500. A hidden window keeps its width.
    if (visible && propertiesPaneShown_ && isVisible() && panel2Width_ >= body_->width() - PaneMargin)
        panel2Width_ = body_->width() / 2;
    LayoutPanes();
}

void TMainForm::SetPropertiesPaneVisible(bool visible) {
    propertiesPaneShown_ = visible;
    if (visible && patcherPaneShown_ && isVisible() && panel2Width_ >= body_->width() - PaneMargin)
        panel2Width_ = body_->width() / 2;
    LayoutPanes();
}

void TMainForm::LayoutPanes() {
    auto* layout = static_cast<QHBoxLayout*>(body_->layout());
    const bool both = patcherPaneShown_ && propertiesPaneShown_;
    // The splitter shows only between two shown panes.
    panel2_->setVisible(patcherPaneShown_);
    winSplit_->setVisible(both);
    scrollBox_->setVisible(propertiesPaneShown_);
    // Alone, the patcher pane stretches; otherwise it has the fixed remembered width, and the
    // properties pane, when shown, takes the rest.
    if (patcherPaneShown_ && !propertiesPaneShown_) {
        // The patcher pane alone fills the body.
        panel2_->setMinimumWidth(0);
        panel2_->setMaximumWidth(QWIDGETSIZE_MAX);
        layout->setStretchFactor(panel2_, 1);
    } else {
        panel2_->setFixedWidth(panel2Width_);
        layout->setStretchFactor(panel2_, 0);
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        const int client = resize->size().width();
        if (patcherPaneShown_ && propertiesPaneShown_) {
            // The three widths as they were: the layout may already have squeezed the
            // properties pane to the new size.
            const int sum = resize->oldSize().width() > 0 ? resize->oldSize().width()
                                                          : panel2Width_ + SplitterWidth + scrollBox_->width();
            // Only shrinking rescales; growing leaves the patcher width as it is and gives the
            // room to the properties pane. Example: old width 1000, patcher width 300, new width
            // 800 gives a ratio of 0.3 and so 240, within the cap of 770.
            if (client < sum && sum > 0) {
                const float ratio = static_cast<float>(panel2Width_) / static_cast<float>(sum);
                panel2Width_ = std::min(static_cast<int>(static_cast<float>(client) * ratio), client - PaneMargin);
                panel2Width_ = std::max(panel2Width_, 0);
                LayoutPanes();
            }
        }
        // The splitter's maximum follows every body resize, whichever panes are shown.
        winSplit_->SetMaxTargetSize(static_cast<unsigned>(std::max(client - PaneMargin, 1)));
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Showing and closing

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!autosaveTimer_->isActive()) autosaveTimer_->start();  // shown again after a close
    // The placement is applied once, at the first showing, when the window has a screen.
    if (placementRestored_) return;
    placementRestored_ = true;
    ApplyPlacement();
}

void TMainForm::ApplyPlacement() {
    const TSettingsStore settings;
    // Without a screen, an area of 1600×1000 is assumed.
    const QRect screenArea = screen() ? screen()->availableGeometry() : QRect(0, 0, 1600, 1000);
    const QRect current = geometry();
    const std::optional<TWindowPlacement> p = LoadWindowPlacement(
        settings, current.x(), current.y(), current.width(), current.height(), screenArea.width(), screenArea.height());
    // With no stored placement the window opens maximized.
    if (!p) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    setGeometry(p->left, p->top, p->width, p->height);
    if (p->maximized) setWindowState(windowState() | Qt::WindowMaximized);
    // The toolbar and status bar settings apply only when they were stored.
    if (p->toolBar) speedPanel_->setVisible(*p->toolBar);
    if (p->statusBar) statusBar()->setVisible(*p->statusBar);
}

void TMainForm::SavePlacement() {
    TSettingsStore settings;
    const bool maximized = isMaximized();
    // A maximized window stores its normal bounds, so the next start restores the size it had
    // before it was maximized.
    const QRect bounds = maximized ? normalGeometry() : geometry();
    TWindowPlacement p;
    p.maximized = maximized;
    p.left = bounds.x();
    p.top = bounds.y();
    p.width = bounds.width();
    p.height = bounds.height();
    p.toolBar = !speedPanel_->isHidden();
    p.statusBar = !statusBar()->isHidden();
    SaveWindowPlacement(settings, p);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The manager asks about unsaved changes; cancelling it keeps the window open and the recovery
    // copy in place.
    if (!manager_->CanClose()) {
        event->ignore();
        return;
    }
    // The changes are saved or given up: nothing is left to recover.
    autosaveTimer_->stop();
    recovery_->Remove();
    autosavedText_.clear();
    // The closed document goes to the top of the Reopen list, which is written when reloadManager_
    // is destroyed.
    if (document_->HasPath()) reloadManager_->AddFile(document_->Path());
    StopAudio();
    {
        TSettingsStore settings;
        // Sound-file paths are saved only when the window closes.
        SoundFilePaths().Save(settings);
    }
    // Other main windows are not closed; every other visible top-level window is.
    event->accept();
    // The program ends with its main window: the help and any other window of
    // its own go with it.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible() && !qobject_cast<TMainForm*>(window)) window->close();
}

// ---------------------------------------------------------------------------
// Unsaved work

void TMainForm::SetAutosaveInterval(int milliseconds) { autosaveTimer_->setInterval(std::max(milliseconds, 1)); }

void TMainForm::AutosaveTimerTick() {
    // A modal box or dialog may sit in the middle of a command, with the
    // document half read: the copy waits for the command to end.
    if (QApplication::activeModalWidget()) return;
    Autosave();
}

void TMainForm::Autosave() {
    document_->UpdateModified();
    // When the document is unmodified there is nothing to recover, so the copy and the remembered
    // text go.
    if (!document_->Modified()) {
        recovery_->Remove();
        autosavedText_.clear();
        return;
    }
    // The text Save would write; the writer reads the patch as Save does, without
    // the audio lock, so playing goes on.
    std::ostringstream text;
    document_->WriteDocument(text);
    std::string written = text.str();
    // When the text and path match the copy already written, nothing is written.
    if (recovery_->HasCopy() && written == autosavedText_ && document_->Path() == autosavedPath_) return;
    // A copy that cannot be written is tried again at the next tick; a message
    // every minute would help nobody.
    if (!recovery_->Write(document_->Path(), written, static_cast<std::int64_t>(std::time(nullptr)))) {
        // Cleared so that the next tick writes again even when the text has not changed.
        autosavedText_.clear();
        return;
    }
    autosavedText_ = std::move(written);
    // The path is remembered as well, because Save As without edits changes what the copy must
    // record.
    autosavedPath_ = document_->Path();
}

bool TMainForm::RecoverUnsavedWork() {
    // Claims the copies in this window's own recovery directory, newest first; each stays locked
    // until its TOrphanedCopy goes at the end of this function.
    std::vector<TOrphanedCopy> copies = ClaimOrphanedCopies(recovery_->Directory());
    bool restored = false;
    for (TOrphanedCopy& copy : copies) {
        if (!copy.Whole()) {
            // A damaged copy can only be discarded; No keeps it for the next start.
            if (ShowMessage(RecoveryDamagedText(copy.Copy()), AppCaption, mbYesNo, miWarning) == maYes)
                copy.Discard();
            continue;
        }
        // One document at a time: other copies wait for the next start.
        if (restored) continue;
        switch (ShowMessage(RecoveryOfferText(copy.Copy()), AppCaption, mbRestoreDiscard, miQuestion)) {
            case maRestore: restored = RestoreCopy(copy); break;
            case maDiscard: copy.Discard(); break;
            default: break;  // undecided: offered again at the next start
        }
    }
    return restored;
}

bool TMainForm::RestoreCopy(TOrphanedCopy& copy) {
    // The copy's text becomes the document's unsaved changes; the document keeps
    // its own file, which only Save replaces.
    const std::string& path = copy.Copy().documentPath;
    // An untitled copy has an empty path, which leaves the document untitled.
    document_->SetPath(path);
    if (!path.empty()) {
        // As opening the file would: sound files are found beside it.
        SoundFilePaths().SetDocumentDialogDirectory(path);
        SoundFilePaths().SetDocumentDirectory(path);
    }
    std::istringstream in(copy.Text());
    const TReadStatus status = document_->ReadDocument(in);
    // The caption and controls follow whatever was read, even when reading failed.
    document_->UpdateCaption();
    RefreshAudioControls();
    if (status != rsRead) return false;  // the reader has said why; the copy stays
    // Marked modified, so the close question and Autosave treat the restored patch as unsaved
    // work.
    document_->SetModified();
    // The work lives on in this window's own copy before the old one goes.
    Autosave();
    // If this window's copy could not be written, the old copy stays and is offered again at the
    // next start.
    if (recovery_->HasCopy()) copy.Discard();
    return true;
}

/*
 * Builds the SoundOut editor window and keeps its controls in step with the QWSoundOut processor;
 * it also holds the file-dialog and transport-icon helpers the header exports. UpdateControls
 * rebuilds every control from the processor's properties and state with the input handlers'
 * signals blocked, then enables the buttons for that state and starts the timer while recording or
 * playing. The click handlers take the contraption host's lock, set the processor's Action and
 * change the buttons at once. TimerTick then follows the real state, resetting the buttons and
 * stopping itself once the processor is ready again or has no file. The file button goes through
 * chooser_, which the constructor points at the save dialog.
 */
#include "audio/ui/SoundOutFrm.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <charconv>
#include <cmath>
#include <mutex>

#include "audio/AudioEngine.h"
#include "audio/SoundOut.h"
#include "framework/soundfilepaths.h"
#include "framework/usermessages.h"

// ---------------------------------------------------------------------------
// File dialogs

namespace {

// "Wave file (*.wav)|*.wav|..." as the dialog's name filters.
QStringList NameFilters(const std::string& filter) {
    // The filter alternates description and pattern. For "Wave file (*.wav)|*.wav", i=0 pairs
    // "Wave file (*.wav)" with "*.wav"; the description already holds "(", so it is kept
    // unchanged. "Audio|*.wav;*.aif" becomes "Audio (*.wav *.aif)". An unpaired last part is
    // dropped because the loop needs i + 1 < size.
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << (parts[i].contains(QLatin1Char('(')) ? parts[i] : parts[i] + QStringLiteral(" (") + patterns + QStringLiteral(")"));
    }
    return filters;
}

std::optional<std::string> RunFileDialog(const TFileDialogRequest& request, QWidget* parent, bool save) {
    QFileDialog dialog(parent, QString::fromStdString(request.title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Only an open dialog with mustExist limits the choice to existing files; a save dialog takes
    // any name.
    dialog.setFileMode(save ? QFileDialog::AnyFile : (request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
    if (!request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(NameFilters(request.filter));
    QString extension = QString::fromStdString(request.defaultExtension);
    // Qt's default suffix is given without the dot, so ".wav" becomes "wav".
    if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
    dialog.setDefaultSuffix(extension);
    const QString initial = QString::fromStdString(request.initialName);
    // The initial name is split at its last slash. "/x.wav" gives directory "/" and name "x.wav";
    // with no slash, slash is -1, the directory is left as it is and mid(0) is the whole name.
    const int slash = initial.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) dialog.setDirectory(slash == 0 ? QStringLiteral("/") : initial.left(slash));
    const QString name = initial.mid(slash + 1);
    // A name with a wildcard is not preselected, so the dialog shows no pattern as a file name.
    if (!name.contains(QLatin1Char('*'))) dialog.selectFile(name);
    // Cancelling, or accepting with nothing selected, gives no result.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

}  // namespace

std::optional<std::string> RunSaveFileDialog(const TFileDialogRequest& request, QWidget* parent) {
    return RunFileDialog(request, parent, true);
}

std::optional<std::string> RunOpenFileDialog(const TFileDialogRequest& request, QWidget* parent) {
    return RunFileDialog(request, parent, false);
}

// ---------------------------------------------------------------------------
// Transport images

namespace {

// Draws into a transparent 16 by 16 pixmap. A name not listed here gives an empty transparent
// image.
QPixmap DrawTransportImage(const QString& name, const QColor& ink, const QColor& red) {
    constexpr int Size = 16;
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (name == QLatin1String("PLAY")) {
        QPainterPath triangle;
        triangle.moveTo(4, 2);
        triangle.lineTo(13, 8);
        triangle.lineTo(4, 14);
        triangle.closeSubpath();
        p.fillPath(triangle, ink);
    } else if (name == QLatin1String("PAUSE")) {
        p.fillRect(QRectF(4, 3, 3, 10), ink);
        p.fillRect(QRectF(9, 3, 3, 10), ink);
    } else if (name == QLatin1String("STOP")) {
        p.fillRect(QRectF(4, 4, 8, 8), ink);
    } else if (name == QLatin1String("RECORD")) {
        p.setBrush(red);
        p.drawEllipse(QRectF(3, 3, 10, 10));
    } else if (name == QLatin1String("REC_PAUSED")) {
        // The record mark waiting: a red ring with pause bars inside.
        p.setPen(QPen(red, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.setPen(Qt::NoPen);
        p.fillRect(QRectF(5.5, 5, 2, 6), red);
        p.fillRect(QRectF(8.5, 5, 2, 6), red);
    }
    return pixmap;
}

}  // namespace

QIcon TransportImage(const QString& name, const QPalette& palette) {
    // The normal state uses the active button-text colour and a fixed red for the record marks.
    QIcon icon(DrawTransportImage(name, palette.color(QPalette::Active, QPalette::ButtonText), QColor(220, 30, 30)));
    const QColor grey = palette.color(QPalette::Disabled, QPalette::ButtonText);
    // In the disabled state the whole image is grey, the record mark included.
    icon.addPixmap(DrawTransportImage(name, grey, grey), QIcon::Disabled);
    return icon;
}

// ---------------------------------------------------------------------------

namespace {

// An integer as the edit boxes take it (optional sign, blanks around it).
bool ParseInteger(const QString& text, long long& value) {
    // One leading '+' is removed because from_chars does not take it. The whole text must be
    // consumed, so "12a" fails. A value outside long long makes from_chars report out of range,
    // and that fails too.
    std::string s = text.trimmed().toStdString();
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Out-of-range values are drawn in the disabled text colour. The colours come from the parent's
// palette, so an earlier grey set on the edit is not read back. Setting both Active and Inactive
// keeps the colour when focus leaves.
void ShowInRange(QLineEdit* edit, bool inRange) {
    QPalette palette = edit->palette();
    const QPalette& source = edit->parentWidget() ? edit->parentWidget()->palette() : palette;
    const QColor colour = inRange ? source.color(QPalette::Active, QPalette::Text) : source.color(QPalette::Disabled, QPalette::Text);
    palette.setColor(QPalette::Active, QPalette::Text, colour);
    palette.setColor(QPalette::Inactive, QPalette::Text, colour);
    edit->setPalette(palette);
}

// FormatSeconds is given seconds, so the milliseconds are divided by 1000.
QString DurationText(double ms) { return QStringLiteral("duration: ") + QString::fromStdString(FormatSeconds(ms / 1000.0)); }

// Maps the position onto the slider's range of 0..10000. For example, location 2500 of duration
// 10000 gives 2500, and a location past the end gives 10000. Negative results become 0. A NaN
// fails both comparisons and also becomes 0. A zero duration returns 0 before any division.
int TrackPosition(double location, double duration) {
    if (duration == 0.0) return 0;
    const double position = std::trunc(location / duration * 10000.0);
    return position >= 0.0 && position <= 10000.0 ? static_cast<int>(position) : (position > 10000.0 ? 10000 : 0);
}

// A sunken framed label whose text cannot be selected, used to show the file name.
QLabel* FilePanel(QWidget* parent) {
    auto* panel = new QLabel(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setIndent(2);
    panel->setTextInteractionFlags(Qt::NoTextInteraction);
    return panel;
}

}  // namespace

TSoundOutForm::TSoundOutForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    setWindowTitle(QStringLiteral("SoundOut"));
    // Positions below are in the window's coordinates, the header included.
    SetClientSize(262, 122 - HeaderHeight);
    // The layout is measured for the small dialog font of 11 pixels.
    QFont small = Body()->font();
    small.setPixelSize(11);
    Body()->setFont(small);

    fileLabel_ = new QLabel(QStringLiteral("File:"), Body());
    fileLabel_->setGeometry(4, 25 - HeaderHeight, 24, 13);
    fileNamePanel_ = FilePanel(Body());
    fileNamePanel_->setObjectName(QStringLiteral("FileNamePanel"));
    fileNamePanel_->setGeometry(30, 22 - HeaderHeight, 204, 19);
    openButton_ = new QToolButton(Body());
    openButton_->setObjectName(QStringLiteral("OpenButton"));
    openButton_->setText(QStringLiteral("..."));
    openButton_->setToolTip(QStringLiteral("Select Destination File"));
    openButton_->setGeometry(236, 22 - HeaderHeight, 22, 19);

    trackBar_ = new QSlider(Qt::Horizontal, Body());
    trackBar_->setObjectName(QStringLiteral("TrackBar1"));
    // The same 0..10000 range that TrackPosition maps to.
    trackBar_->setRange(0, 10000);
    trackBar_->setGeometry(2, 44 - HeaderHeight, 258, 20);
    // It only shows where playback or recording is.
    trackBar_->setFocusPolicy(Qt::NoFocus);
    // Mouse events pass through, so the user cannot drag the position.
    trackBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    durationLabel_ = new QLabel(Body());
    durationLabel_->setObjectName(QStringLiteral("DurationLabel"));
    durationLabel_->setGeometry(4, 65 - HeaderHeight, 180, 13);

    recModeLabel_ = new QLabel(QStringLiteral("Record mode:"), Body());
    recModeLabel_->setGeometry(4, 84 - HeaderHeight, 76, 13);
    recModeComboBox_ = new QComboBox(Body());
    recModeComboBox_->setObjectName(QStringLiteral("RecModeComboBox"));
    // Index 0 is Append and 1 is Overwrite. The handler stores the index itself as FileMode, and
    // UpdateControls maps fmOverwrite back to 1.
    recModeComboBox_->addItems({QStringLiteral("Append"), QStringLiteral("Overwrite")});
    recModeComboBox_->setGeometry(80, 80 - HeaderHeight, 96, 20);
    punchModeLabel_ = new QLabel(QStringLiteral("Punch mode:"), Body());
    punchModeLabel_->setGeometry(4, 104 - HeaderHeight, 76, 13);
    punchModeComboBox_ = new QComboBox(Body());
    punchModeComboBox_->setObjectName(QStringLiteral("PunchModeComboBox"));
    // Indices 0..2 are stored directly as PunchMode; UpdateControls shows any other stored value
    // as index 0.
    punchModeComboBox_->addItems({QStringLiteral("Manual"), QStringLiteral("SoundIn Sync"), QStringLiteral("Timed")});
    punchModeComboBox_->setGeometry(80, 100 - HeaderHeight, 96, 20);
    recDurationEdit_ = new QLineEdit(Body());
    recDurationEdit_->setObjectName(QStringLiteral("RecDurationEdit"));
    recDurationEdit_->setGeometry(180, 100 - HeaderHeight, 44, 20);
    secsLabel_ = new QLabel(QStringLiteral("(sec)"), Body());
    secsLabel_->setObjectName(QStringLiteral("SecsLabel"));
    secsLabel_->setGeometry(228, 104 - HeaderHeight, 32, 13);

    recordStopButton_ = new QToolButton(Body());
    recordStopButton_->setObjectName(QStringLiteral("RecordStopButton"));
    recordStopButton_->setGeometry(186, 70 - HeaderHeight, 34, 24);
    recordStopButton_->setIconSize(QSize(16, 16));
    playStopButton_ = new QToolButton(Body());
    playStopButton_->setObjectName(QStringLiteral("PlayStopButton"));
    playStopButton_->setGeometry(224, 70 - HeaderHeight, 34, 24);
    playStopButton_->setIconSize(QSize(16, 16));
    SetImage(playStopButton_, QStringLiteral("PLAY"));
    SetImage(recordStopButton_, QStringLiteral("RECORD"));
    // Placed after the mode boxes, the buttons would come last in the tab order.
    setTabOrder(openButton_, recordStopButton_);
    setTabOrder(recordStopButton_, playStopButton_);
    setTabOrder(playStopButton_, recModeComboBox_);

    timer_ = new QTimer(this);
    // Polls once a second. UpdateControls and the click handlers start it; TimerTick and
    // CloseEditor stop it.
    timer_->setInterval(1000);

    connect(openButton_, &QToolButton::clicked, this, &TSoundOutForm::OpenClick);
    connect(recordStopButton_, &QToolButton::clicked, this, &TSoundOutForm::RecordStopClick);
    connect(playStopButton_, &QToolButton::clicked, this, &TSoundOutForm::PlayStopClick);
    connect(recModeComboBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 from an emptied box is not stored.
        if (index >= 0) SoundOut().FileMode.SetValue(index);
    });
    connect(punchModeComboBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) SoundOut().PunchMode.SetValue(index);
        // The duration box is enabled only in Timed mode, so it follows each change of punch mode.
        UpdateDurationEnabling();
    });
    connect(recDurationEdit_, &QLineEdit::textChanged, this, &TSoundOutForm::RecDurationChange);
    connect(timer_, &QTimer::timeout, this, &TSoundOutForm::TimerTick);

    // The default chooser is the modal save dialog; SetFileChooser replaces it.
    chooser_ = [this](const TFileDialogRequest& request) { return RunSaveFileDialog(request, this); };
}

// The contraption's processor is taken as a QWSoundOut; this form is installed as the SoundOut
// kind's editor.
QWSoundOut& TSoundOutForm::SoundOut() const { return *static_cast<QWSoundOut*>(Contraption().Processor()); }

// The image name is kept as a dynamic property, so changeEvent can redraw the current image in new
// colours.
QString TSoundOutForm::ImageOf(const QToolButton* button) { return button->property("image").toString(); }

bool TSoundOutForm::TimerActive() const { return timer_->isActive(); }

void TSoundOutForm::CloseEditor() {
    // A closed window no longer reaches its contraption: the timer must not tick on.
    timer_->stop();
    TContraptionForm::CloseEditor();
}

// The name is stored before drawing, so ImageOf always reports what the button shows.
void TSoundOutForm::SetImage(QToolButton* button, const QString& name) {
    button->setProperty("image", name);
    button->setIcon(TransportImage(name, palette()));
}

void TSoundOutForm::changeEvent(QEvent* event) {
    // The images are drawn in the palette's colours.
    if (event->type() == QEvent::PaletteChange) {
        // Each button keeps its current image; only its colours change.
        SetImage(playStopButton_, ImageOf(playStopButton_));
        SetImage(recordStopButton_, ImageOf(recordStopButton_));
    }
    TContraptionForm::changeEvent(event);
}

// The duration box depends on whether the punch box is enabled, so it is recomputed here.
void TSoundOutForm::SetFourEnabled(bool play, bool record, bool recMode, bool punchMode) {
    playStopButton_->setEnabled(play);
    recordStopButton_->setEnabled(record);
    recModeComboBox_->setEnabled(recMode);
    punchModeComboBox_->setEnabled(punchMode);
    UpdateDurationEnabling();
}

void TSoundOutForm::UpdateDurationEnabling() {
    // Enabled only when the punch mode is Timed and the punch box itself is enabled.
    const bool timed = SoundOut().PunchMode.Value() == QWSoundOut::pmTimed && punchModeComboBox_->isEnabled();
    recDurationEdit_->setEnabled(timed);
    secsLabel_->setEnabled(timed);
}

void TSoundOutForm::ShowTimes() {
    const QWSoundOut& out = SoundOut();
    const double duration = out.Duration();
    durationLabel_->setText(DurationText(duration));
    trackBar_->setValue(TrackPosition(out.Location(), duration));
}

void TSoundOutForm::UpdateControls() {
    QWSoundOut& out = SoundOut();
    {
        // The blockers stop the setText and setCurrentIndex calls below from running the handlers,
        // which would write the same values back to the processor. They end at the closing brace,
        // before the state switch.
        const QSignalBlocker recMode(recModeComboBox_), punchMode(punchModeComboBox_), edit(recDurationEdit_);
        fileNamePanel_->setText(QString::fromStdString(out.OutputFile.String()));
        ShowTimes();
        // Both images are reset first; the state switch below sets STOP only on the button that
        // needs it.
        SetImage(playStopButton_, QStringLiteral("PLAY"));
        SetImage(recordStopButton_, QStringLiteral("RECORD"));
        recDurationEdit_->setText(QString::number(out.RecordDuration.Value()));
        // A negative stored duration is shown greyed.
        ShowInRange(recDurationEdit_, out.RecordDuration.Value() >= 0);
        recModeComboBox_->setCurrentIndex(out.FileMode.Value() == QWSoundOut::fmOverwrite ? 1 : 0);
        const int punch = out.PunchMode.Value();
        punchModeComboBox_->setCurrentIndex(punch >= 0 && punch <= 2 ? punch : 0);
    }
    // For a state not listed here, the enabling of the buttons is left as it was.
    switch (out.State()) {
    case QWSoundOut::stNoFile:
        SetFourEnabled(false, false, false, false);
        break;
    case QWSoundOut::stReady:
        SetFourEnabled(true, true, true, true);
        break;
    case QWSoundOut::stRecording:
    // Waiting for SoundIn counts as recording: the record button becomes its stop button.
    case QWSoundOut::stWaitingForSoundIn:
        SetImage(recordStopButton_, QStringLiteral("STOP"));
        SetFourEnabled(false, true, false, true);
        timer_->start();
        break;
    case QWSoundOut::stPlaying:
        SetImage(playStopButton_, QStringLiteral("STOP"));
        SetFourEnabled(true, false, false, true);
        timer_->start();
        break;
    default:
        break;
    }
    TContraptionForm::UpdateControls();
}

void TSoundOutForm::OpenClick() {
    QWSoundOut& out = SoundOut();
    TSoundFilePaths& paths = SoundFilePaths();
    TFileDialogRequest request;
    request.title = "Save Soundfile as...";
    request.initialName = out.OutputFile.String();
    // With no output file yet, the dialog starts at "Untitled.wav" in the remembered output
    // directory.
    if (request.initialName.empty()) request.initialName = JoinPath(paths.OutputDialogDirectory(), "Untitled.wav");
    request.defaultExtension = ".wav";
    request.filter = "Wave file (*.wav)|*.wav";
    request.confirmOverwrite = false;
    // Having no chooser acts like a cancelled dialog.
    const std::optional<std::string> chosen = chooser_ ? chooser_(request) : std::nullopt;
    if (!chosen) return;
    paths.SwallowMouseUp();
    // The chosen path is remembered as the start point of the next dialog.
    paths.SetOutputDialogDirectory(*chosen);
    out.OutputFile.SetValue(*chosen);
    // After the processor takes the new file, its state shows whether the file can be used.
    out.PropertiesChanged();
    // Any state other than ready clears the panel and the duration and disables all four controls.
    if (out.State() != QWSoundOut::stReady) {
        durationLabel_->clear();
        fileNamePanel_->clear();
        SetFourEnabled(false, false, false, false);
    } else {
        durationLabel_->setText(DurationText(out.Duration()));
        fileNamePanel_->setText(QString::fromStdString(*chosen));
        SetImage(playStopButton_, QStringLiteral("PLAY"));
        SetImage(recordStopButton_, QStringLiteral("RECORD"));
        SetFourEnabled(true, true, true, true);
    }
}

void TSoundOutForm::RecordStopClick() {
    QWSoundOut& out = SoundOut();
    // The host is locked only when the contraption has an owner. Otherwise the lock stays empty;
    // either way it is released on return.
    std::unique_lock<TContraptionHost> lock;
    if (TContraptionHost* host = Contraption().Owner()) lock = std::unique_lock<TContraptionHost>(*host);
    const int state = out.State();
    // Stopping only sets the Action; TimerTick restores the buttons once the state reads ready.
    if (state == QWSoundOut::stRecording || state == QWSoundOut::stWaitingForSoundIn) {
        out.Action.SetValue(QWSoundOut::saStop);
    } else if (state != QWSoundOut::stNoFile) {
        out.Action.SetValue(QWSoundOut::saRecord);
        // In SoundIn Sync mode, recording waits for SoundIn, so REC_PAUSED is shown until
        // TimerTick sees stRecording.
        recPausedShown_ = out.PunchMode.Value() == QWSoundOut::pmSoundInSync;
        SetImage(recordStopButton_, recPausedShown_ ? QStringLiteral("REC_PAUSED") : QStringLiteral("STOP"));
        playStopButton_->setEnabled(false);
        recModeComboBox_->setEnabled(false);
        timer_->start();
    }
}

void TSoundOutForm::PlayStopClick() {
    QWSoundOut& out = SoundOut();
    std::unique_lock<TContraptionHost> lock;
    if (TContraptionHost* host = Contraption().Owner()) lock = std::unique_lock<TContraptionHost>(*host);
    const int state = out.State();
    // Stopping playback changes the buttons at once and lets recording start again.
    if (state == QWSoundOut::stPlaying) {
        out.Action.SetValue(QWSoundOut::saStop);
        SetImage(playStopButton_, QStringLiteral("PLAY"));
        recordStopButton_->setEnabled(true);
    } else if (state != QWSoundOut::stNoFile) {
        // Any state with a file other than playing starts playback and disables recording until it
        // ends.
        out.Action.SetValue(QWSoundOut::saPlay);
        SetImage(playStopButton_, QStringLiteral("STOP"));
        recordStopButton_->setEnabled(false);
        timer_->start();
    }
}

void TSoundOutForm::RecDurationChange(const QString& text) {
    // A box being cleared, or a number begun with its sign, is no value yet.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == u"-" || trimmed == u"+") return;
    long long value = 0;
    // Text that is not an integer brings an error message, and the value and colour stay as they
    // were.
    if (!ParseInteger(text, value)) {
        ShowUserMessage("'" + text.toStdString() + "' is not a valid integer value", "Tarnwave", umError);
        return;
    }
    // The value must fit an int. "-5" parses but is greyed and not stored; "3000000000" is greyed
    // as well.
    const bool valid = value >= 0 && value <= 2147483647LL;
    ShowInRange(recDurationEdit_, valid);
    if (valid) SoundOut().RecordDuration.SetValue(static_cast<int>(value));
}

void TSoundOutForm::TimerTick() {
    const int state = SoundOut().State();
    ShowTimes();
    // A sync recording has started, so REC_PAUSED becomes STOP; the flag makes this happen only
    // once.
    if (state == QWSoundOut::stRecording && recPausedShown_) {
        SetImage(recordStopButton_, QStringLiteral("STOP"));
        recPausedShown_ = false;
    }
    // Back to ready, because playback ended or recording stopped: all controls are reset and
    // polling stops.
    if (state == QWSoundOut::stReady) {
        SetImage(playStopButton_, QStringLiteral("PLAY"));
        SetImage(recordStopButton_, QStringLiteral("RECORD"));
        recPausedShown_ = false;
        recordStopButton_->setEnabled(true);
        playStopButton_->setEnabled(true);
        recModeComboBox_->setEnabled(true);
        timer_->stop();
    }
    if (state == QWSoundOut::stNoFile) timer_->stop();  // the file went away: nothing to follow
}

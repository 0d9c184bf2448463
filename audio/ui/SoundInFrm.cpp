/*
 * Builds and runs the SoundIn editor window: fixed-position controls, each tied to one property of
 * the QWSoundIn processor that the contraption holds. UpdateControls copies the processor's state
 * into the controls with their signals blocked, so loading the view writes nothing back. User
 * actions each write one property and then adjust only the controls that property affects. While
 * the file plays, the timer moves the position bar and stops itself once the processor is no
 * longer active. The form registers with the engine on construction, and Detach unregisters it and
 * drops the engine pointer, so after CloseEditor or destruction the form no longer reaches the
 * engine.
 */
#include "audio/ui/SoundInFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <exception>

#include "audio/AudioEngine.h"
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "controls/NXDWSlider.h"
#include "framework/soundfilepaths.h"
#include "framework/usermessages.h"

namespace {

// One function shared by every SoundIn editor, held in a function-local static. It stays empty
// until SetAudioControlsRefresher sets it, and until then RefreshAudioControls does nothing.
std::function<void()>& AudioControlsRefresher() {
    static std::function<void()> refresh;
    return refresh;
}

// Takes milliseconds and formats seconds. The duration label, the delay label and the slider
// readout all use it, so 10000 ms shows as FormatSeconds(10.0) in each.
QString SecondsText(double ms) { return QString::fromStdString(FormatSeconds(ms / 1000.0)); }

// Maps location within duration onto the bar's 0..10000 range by truncating, clamping to 10000
// above and 0 below. A zero duration answers 0 instead of dividing. Example: location 2.5 of
// duration 10 gives trunc(2500.0) = 2500.
int TrackPosition(double location, double duration) {
    if (duration == 0.0) return 0;
    const double position = std::trunc(location / duration * 10000.0);
    return position > 10000.0 ? 10000 : (position >= 0.0 ? static_cast<int>(position) : 0);
}

}  // namespace

TSoundInForm::TSoundInForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane), engine_(dynamic_cast<TAudioEngineModule*>(contraption.Owner())) {
    setWindowTitle(QStringLiteral("SoundIn"));
    // Positions below are in the window's coordinates, the header included.
    SetClientSize(262, 158 - HeaderHeight);
    // The layout is measured for the small dialog font of 11 pixels.
    QFont small = Body()->font();
    small.setPixelSize(11);
    Body()->setFont(small);

    useInputFileCheckBox_ = new QCheckBox(QStringLiteral("Use Input File"), Body());
    useInputFileCheckBox_->setObjectName(QStringLiteral("UseInputFileCheckBox"));
    useInputFileCheckBox_->setGeometry(4, 21 - HeaderHeight, 120, 17);

    label1_ = new QLabel(QStringLiteral("File:"), Body());
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setGeometry(4, 45 - HeaderHeight, 24, 13);
    fileNamePanel_ = new QLabel(Body());
    fileNamePanel_->setObjectName(QStringLiteral("FileNamePanel"));
    fileNamePanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fileNamePanel_->setIndent(2);
    fileNamePanel_->setGeometry(30, 42 - HeaderHeight, 204, 19);
    openButton_ = new QToolButton(Body());
    openButton_->setObjectName(QStringLiteral("OpenButton"));
    openButton_->setText(QStringLiteral("..."));
    openButton_->setToolTip(QStringLiteral("Select Source File"));
    openButton_->setGeometry(236, 42 - HeaderHeight, 22, 19);

    trackBar_ = new QSlider(Qt::Horizontal, Body());
    trackBar_->setObjectName(QStringLiteral("TrackBar1"));
    // 0..10000 is the same scale TrackPosition produces and TrackBarMoved divides by. The page
    // step of 500 is 5% of the duration.
    trackBar_->setRange(0, 10000);
    trackBar_->setPageStep(500);
    trackBar_->setGeometry(2, 64 - HeaderHeight, 258, 20);
    durationLabel_ = new QLabel(Body());
    durationLabel_->setObjectName(QStringLiteral("DurationLabel"));
    durationLabel_->setGeometry(4, 90 - HeaderHeight, 180, 13);
    playStopButton_ = new QToolButton(Body());
    playStopButton_->setObjectName(QStringLiteral("PlayStopButton"));
    playStopButton_->setGeometry(224, 86 - HeaderHeight, 34, 24);
    playStopButton_->setIconSize(QSize(16, 16));
    // A starting image only; UpdateControls replaces it from Active.
    SetPlayImage(QStringLiteral("PLAY"));

    rewindCheckBox_ = new QCheckBox(QStringLiteral("Auto Rewind"), Body());
    rewindCheckBox_->setObjectName(QStringLiteral("RewindCheckBox"));
    rewindCheckBox_->setGeometry(4, 112 - HeaderHeight, 92, 17);
    loopCheckBox_ = new QCheckBox(QStringLiteral("Loop"), Body());
    loopCheckBox_->setObjectName(QStringLiteral("LoopCheckBox"));
    loopCheckBox_->setGeometry(100, 112 - HeaderHeight, 60, 17);

    label4_ = new QLabel(QStringLiteral("Delay:"), Body());
    label4_->setObjectName(QStringLiteral("Label4"));
    label4_->setGeometry(4, 137 - HeaderHeight, 34, 13);
    delaySlider_ = new NXDWSlider(Body());
    delaySlider_->setObjectName(QStringLiteral("DelaySlider"));
    delaySlider_->SetOrientation(soHorizontal);
    // The delay runs from 0 to 20000 ms, i.e. up to 20 seconds.
    delaySlider_->SetMax(20000.0);
    delaySlider_->SetMin(0.0);
    delaySlider_->setGeometry(40, 133 - HeaderHeight, 150, 20);
    // The value is in milliseconds; the readout writes seconds as the caption beside it does.
    delaySlider_->SetValueFormatter(SecondsText);
    // Reads the text as seconds, using SecondsText(0.0) as the pattern for NXParseValueText, and
    // hands back milliseconds: a text read as 1.5 seconds gives 1500. Text it cannot read yields
    // no value.
    delaySlider_->SetValueParser([](const QString& text) -> std::optional<double> {
        const std::optional<double> seconds = NXParseValueText(text, SecondsText(0.0));
        if (!seconds) return std::nullopt;
        return *seconds * 1000.0;
    });
    // A starting caption; UpdateControls rewrites it from LoopDelay.
    delayLabel_ = new QLabel(QStringLiteral("10.00(sec)"), Body());
    delayLabel_->setObjectName(QStringLiteral("DelayLabel"));
    delayLabel_->setGeometry(196, 137 - HeaderHeight, 64, 13);

    timer_ = new QTimer(this);
    // Started only by UpdateControls while Active is set, or by PlayStopClick when playback
    // starts.
    timer_->setInterval(1000);

    connect(useInputFileCheckBox_, &QCheckBox::clicked, this, &TSoundInForm::UseInputFileClick);
    connect(openButton_, &QToolButton::clicked, this, &TSoundInForm::OpenClick);
    connect(playStopButton_, &QToolButton::clicked, this, &TSoundInForm::PlayStopClick);
    // AutoRewind and Loop are written on clicked, which setChecked does not emit. UpdateControls
    // can therefore set these boxes without writing the properties back.
    connect(rewindCheckBox_, &QCheckBox::clicked, this, [this](bool checked) { SoundIn().AutoRewind.SetValue(checked); });
    connect(loopCheckBox_, &QCheckBox::clicked, this, [this](bool checked) { SoundIn().Loop.SetValue(checked); });
    connect(delaySlider_, &NXDWSlider::OnChange, this, &TSoundInForm::DelayChange);
    // A drag seeks once, where the bar is let go; clicks and keys seek at once.
    connect(trackBar_, &QSlider::valueChanged, this, [this] {
        if (!trackBar_->isSliderDown()) TrackBarMoved();
    });
    connect(trackBar_, &QSlider::sliderReleased, this, &TSoundInForm::TrackBarMoved);
    connect(timer_, &QTimer::timeout, this, &TSoundInForm::TimerTick);

    // Defaults that SetFileChooser and SetBeep can replace. OpenClick and TrackBarMoved check for
    // empty functions.
    chooser_ = [this](const TFileDialogRequest& request) { return RunOpenFileDialog(request, this); };
    beep_ = [] { QApplication::beep(); };

    if (engine_) engine_->SetSoundInEditor(this);
}

TSoundInForm::~TSoundInForm() { Detach(); }

// Stopping the timer keeps TimerTick from reaching SoundIn after the window closes. The engine's
// editor is cleared only while it is still this form, so another form registered since then stays
// registered. A second call does nothing further, because engine_ is already null.
void TSoundInForm::Detach() {
    timer_->stop();
    if (engine_ && engine_->SoundInEditor() == static_cast<TContraptionEditor*>(this)) engine_->SetSoundInEditor(nullptr);
    engine_ = nullptr;
}

void TSoundInForm::CloseEditor() {
    // A closed window no longer reaches its contraption: nothing may call it any more.
    Detach();
    TContraptionForm::CloseEditor();
}

void TSoundInForm::SetAudioControlsRefresher(std::function<void()> refresh) {
    AudioControlsRefresher() = std::move(refresh);
}

// The processor is taken as a QWSoundIn without a check.
QWSoundIn& TSoundInForm::SoundIn() const { return *static_cast<QWSoundIn*>(Contraption().Processor()); }

bool TSoundInForm::TimerActive() const { return timer_->isActive(); }

void TSoundInForm::SetPlayImage(const QString& name) {
    // Keeps the name so changeEvent can rebuild the icon when the palette changes.
    playStopButton_->setProperty("image", name);
    playStopButton_->setIcon(TransportImage(name, palette()));
}

void TSoundInForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) SetPlayImage(playStopButton_->property("image").toString());
    TContraptionForm::changeEvent(event);
}

void TSoundInForm::ShowFileName() {
    QWSoundIn& in = SoundIn();
    const std::string file = in.InputFile.String();
    // The tip says why a chosen file cannot be played (its play button stays
    // off), or what a playable one is.
    const bool refused = !file.empty() && !in.FileIsGood.Value();
    fileNamePanel_->setText(QString::fromStdString(file));
    std::string tip = refused ? in.FileError() : in.FileFormat();
    if (!refused && !file.empty() && in.FileSampleRate() > 0)
        tip += ", " + std::to_string(in.FileSampleRate()) + " Hz, " + std::to_string(in.FileChannels()) +
               (in.FileChannels() == 1 ? " channel" : " channels");
    fileNamePanel_->setToolTip(QString::fromStdString(tip));
}

void TSoundInForm::EnableFileControls(bool enabled) {
    // Every file control follows enabled. The play button also needs FileIsGood.
    for (QWidget* w : std::initializer_list<QWidget*>{label1_, trackBar_, durationLabel_, rewindCheckBox_, loopCheckBox_,
                                                      delaySlider_, label4_, fileNamePanel_, openButton_, delayLabel_})
        w->setEnabled(enabled);
    // Without a playable file the button would do nothing.
    playStopButton_->setEnabled(enabled && SoundIn().FileIsGood.Value());
}

void TSoundInForm::RefreshAudioControls() {
    if (AudioControlsRefresher()) AudioControlsRefresher()();
}

void TSoundInForm::UpdateControls() {
    QWSoundIn& in = SoundIn();
    {
        // The blockers stop setValue from reaching TrackBarMoved, which would seek and beep. They
        // also stop SetValue from reaching DelayChange. They end at the closing brace, before the
        // play state and enabling are set.
        const QSignalBlocker useFile(useInputFileCheckBox_), rewind(rewindCheckBox_), loop(loopCheckBox_),
            delay(delaySlider_), track(trackBar_);
        // UseADC set means the device is the source, so the box shows its negation.
        useInputFileCheckBox_->setChecked(!in.UseADC.Value());
        ShowFileName();
        durationLabel_->setText(QStringLiteral("duration: ") + SecondsText(in.Duration.Value()));
        trackBar_->setValue(TrackPosition(in.Location.Value(), in.Duration.Value()));
        rewindCheckBox_->setChecked(in.AutoRewind.Value());
        loopCheckBox_->setChecked(in.Loop.Value());
        delaySlider_->SetValue(in.LoopDelay.Value());
        delayLabel_->setText(SecondsText(delaySlider_->Value()));
    }
    // When the processor is inactive the timer is not stopped here; its next tick sees Active
    // false and stops it.
    if (in.Active.Value()) {
        SetPlayImage(QStringLiteral("PAUSE"));
        timer_->start();
    } else {
        SetPlayImage(QStringLiteral("PLAY"));
    }
    EnableFileControls(useInputFileCheckBox_->isChecked());
    RefreshAudioControls();
    TContraptionForm::UpdateControls();
}

void TSoundInForm::UseInputFileClick() {
    QWSoundIn& in = SoundIn();
    const bool useFile = useInputFileCheckBox_->isChecked();
    // Switching to the file first stops the device inputs. A failure is reported, and the switch
    // still goes ahead. Switching back to the device pauses a playing file first.
    if (useFile) {
        if (engine_) {
            try {
                engine_->StopADCs();
            } catch (const std::exception& e) {
                ShowUserMessage(e.what(), "Tarnwave", umError);
            }
        }
    } else if (in.Active.Value()) {
        in.Active.SetValue(false);
        SetPlayImage(QStringLiteral("PLAY"));
    }
    in.UseADC.SetValue(!useFile);
    EnableFileControls(useFile);
    RefreshAudioControls();
}

void TSoundInForm::OpenClick() {
    QWSoundIn& in = SoundIn();
    TSoundFilePaths& paths = SoundFilePaths();
    TFileDialogRequest request;
    request.title = "Select a Soundfile...";
    request.initialName = in.InputFile.String();
    // With no file chosen yet, the dialog opens in the last sound-file directory, filtered to
    // *.wav.
    if (request.initialName.empty()) request.initialName = JoinPath(paths.SoundFileDialogDirectory(), "*.wav");
    request.defaultExtension = ".wav";
    request.filter = SGSoundFileFilter;
    request.mustExist = true;
    // No chooser, or a cancelled dialog, leaves everything unchanged.
    const std::optional<std::string> chosen = chooser_ ? chooser_(request) : std::nullopt;
    if (!chosen) return;
    paths.SwallowMouseUp();
    paths.SetSoundFileDialogDirectory(*chosen);
    in.InputFile.SetValue(*chosen);
    // FileIsGood, Duration and the file details are read after PropertiesChanged, so the panel and
    // label show the newly chosen file.
    in.PropertiesChanged();
    ShowFileName();
    if (in.FileIsGood.Value()) {
        durationLabel_->setText(QStringLiteral("duration: ") + SecondsText(in.Duration.Value()));
        SetPlayImage(QStringLiteral("PLAY"));
    }
    // Play stays off for a bad file and while the device is the source.
    playStopButton_->setEnabled(in.FileIsGood.Value() && useInputFileCheckBox_->isChecked());
}

void TSoundInForm::PlayStopClick() {
    QWSoundIn& in = SoundIn();
    // Starting needs a good file, and only starting starts the timer. Pausing leaves the timer
    // running until its next tick stops it.
    if (in.Active.Value()) {
        in.Active.SetValue(false);
        SetPlayImage(QStringLiteral("PLAY"));
    } else if (in.FileIsGood.Value()) {
        in.Active.SetValue(true);
        SetPlayImage(QStringLiteral("PAUSE"));
        timer_->start();
    }
}

void TSoundInForm::DelayChange(double value) {
    SoundIn().LoopDelay.SetValue(value);
    delayLabel_->setText(SecondsText(value));
}

void TSoundInForm::TrackBarMoved() {
    QWSoundIn& in = SoundIn();
    const double duration = in.Duration.Value();
    if (duration == 0.0) return;
    // Turns the bar back into a location, e.g. 2500 on a 10 s file sets 2.5. With a zero duration
    // nothing is set and no beep sounds.
    in.Location.SetValue(duration * trackBar_->value() / 10000.0);
    if (beep_) beep_();
}

void TSoundInForm::TimerTick() {
    QWSoundIn& in = SoundIn();
    // Skipped while the bar is held, so the polled position does not pull it from under the drag.
    if (!trackBar_->isSliderDown()) {
        // Blocked so this update is not taken as a user seek, which would set Location again and
        // beep.
        const QSignalBlocker track(trackBar_);
        trackBar_->setValue(TrackPosition(in.Location.Value(), in.Duration.Value()));
    }
    // Once the processor reports inactive, the button goes back to PLAY and polling ends.
    if (!in.Active.Value()) {
        SetPlayImage(QStringLiteral("PLAY"));
        timer_->stop();
    }
}

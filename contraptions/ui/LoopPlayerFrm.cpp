/*
 * Builds the loop player's editor: a file row with a name panel and an open button, and a row with
 * Mute, bar count, phase and Stretch. Each control writes its own property of the processor when
 * it changes. ChooseFile and UpdateControls both load the loop and then redraw the name panel
 * through ShowFileName. UpdateControls blocks the controls' signals while it copies the properties
 * in, so a refresh changes nothing in the processor.
 */
#include "contraptions/ui/LoopPlayerFrm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include "contraptions/LoopPlayer.h"
#include "contraptions/ui/FormParts.h"
#include "contraptions/ui/IntEditUpDown.h"
#include "contraptions/ui/SoundFileChoice.h"

TLoopPlayerForm::TLoopPlayerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    setWindowTitle(QStringLiteral("LoopPlayer"));
    twform::UseDialogFont(*this);
    // Positions in the window's coordinates, the header included.
    SetClientSize(342, 73 - HeaderHeight);
    // The two row tops are the layout's window positions moved into body coordinates.
    const int fileTop = 22 - HeaderHeight, rowTop = 48 - HeaderHeight;

    auto* fileLabel = new QLabel(QStringLiteral("File:"), Body());
    fileLabel->setGeometry(4, fileTop + 3, 24, 14);
    fileNamePanel_ = new QLabel(Body());
    fileNamePanel_->setObjectName(QStringLiteral("FileNamePanel"));
    fileNamePanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fileNamePanel_->setGeometry(28, fileTop, 286, 20);
    openButton_ = new QToolButton(Body());
    openButton_->setObjectName(QStringLiteral("OpenButton"));
    openButton_->setText(QStringLiteral("..."));
    openButton_->setGeometry(316, fileTop, 22, 20);

    muteCheckBox_ = new QCheckBox(QStringLiteral("Mute"), Body());
    muteCheckBox_->setObjectName(QStringLiteral("MuteCheckBox"));
    muteCheckBox_->setGeometry(4, rowTop + 2, 52, 17);
    auto* barsLabel = new QLabel(QStringLiteral("Bars:"), Body());
    barsLabel->setGeometry(62, rowTop + 3, 30, 14);
    // The bar count starts at 1 and the phase at 0; TIntEditUpDown clamps either start value into
    // its range.
    bars_ = new TIntEditUpDown(QWLoopPlayer::MinBars, QWLoopPlayer::MaxBars, 1, Body());
    bars_->setObjectName(QStringLiteral("BarsEdit"));
    bars_->UpButton()->setObjectName(QStringLiteral("BarsUpDown"));
    bars_->setGeometry(92, rowTop, 50, 21);
    auto* phaseLabel = new QLabel(QStringLiteral("Phase:"), Body());
    phaseLabel->setGeometry(152, rowTop + 3, 38, 14);
    phase_ = new TIntEditUpDown(QWLoopPlayer::MinPhase, QWLoopPlayer::MaxPhase, 0, Body());
    phase_->setObjectName(QStringLiteral("PhaseEdit"));
    phase_->UpButton()->setObjectName(QStringLiteral("PhaseUpDown"));
    phase_->setGeometry(190, rowTop, 58, 21);
    stretchCheckBox_ = new QCheckBox(QStringLiteral("Stretch"), Body());
    stretchCheckBox_->setObjectName(QStringLiteral("StretchCheckBox"));
    stretchCheckBox_->setGeometry(262, rowTop + 2, 76, 17);
    // Stretch starts checked until UpdateControls shows the stored value.
    stretchCheckBox_->setChecked(true);

    connect(openButton_, &QToolButton::clicked, this, &TLoopPlayerForm::ChooseFile);
    // toggled also fires when the state is set in code, which is why UpdateControls blocks the
    // check boxes.
    connect(muteCheckBox_, &QCheckBox::toggled, this, [this](bool on) { Player().Mute.SetValue(on); });
    connect(stretchCheckBox_, &QCheckBox::toggled, this, [this](bool on) { Player().Stretch.SetValue(on); });
    connect(bars_, &TIntEditUpDown::OnChange, this, [this](int v) { Player().BarCount.SetValue(v); });
    connect(phase_, &TIntEditUpDown::OnChange, this, [this](int v) { Player().Phase.SetValue(v); });
}

QWLoopPlayer& TLoopPlayerForm::Player() const { return *static_cast<QWLoopPlayer*>(Contraption().Processor()); }

void TLoopPlayerForm::ShowFileName() {
    const std::string stored = Player().LoopFile.String();
    // An empty stored name leaves the panel blank; otherwise the name is followed by the mark
    // LoadMark gives for the loop's current state.
    fileNamePanel_->setText(stored.empty() ? QString() : QString::fromStdString(stored) + LoadMark(stored, Player().LoopState()));
    // The tooltip carries the player's error text; an empty text shows no tooltip.
    fileNamePanel_->setToolTip(QString::fromStdString(Player().LoopError()));
}

void TLoopPlayerForm::ChooseFile() {
    QWLoopPlayer& player = Player();
    const std::optional<std::string> stored = ChooseSoundFile(this, player.LoopFile.String());
    // A cancelled choice leaves the stored file and the loaded loop as they were.
    if (!stored) return;
    // The name is stored before LoadLoop runs and before the panel, which reads LoopFile back, is
    // redrawn.
    player.LoopFile.SetValue(*stored);
    player.LoadLoop();
    ShowFileName();
}

void TLoopPlayerForm::UpdateControls() {
    QWLoopPlayer& player = Player();
    // A file a recalled preset set is loaded now.
    player.LoadLoop();
    {
        const QSignalBlocker mute(muteCheckBox_), stretch(stretchCheckBox_), bars(bars_), phase(phase_);
        ShowFileName();
        muteCheckBox_->setChecked(player.Mute.Value());
        stretchCheckBox_->setChecked(player.Stretch.Value());
        // SetValue shows an out-of-range count in grey and keeps the spin position; it raises no
        // OnChange even without this blocker.
        bars_->SetValue(player.BarCount.Value());
        phase_->SetValue(player.Phase.Value());
    }
    TContraptionForm::UpdateControls();
}

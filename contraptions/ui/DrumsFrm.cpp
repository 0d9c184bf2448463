/*
 * Builds the Drums editor: a play box, file button and number for each of five voices beside a
 * step grid of five rows, volume knobs below the grid, reframe arrows above it and MIDI trigger
 * settings at the bottom. The grid draws each cell from the processor through its Flag callback; a
 * press toggles one step and repaints that cell, and a reframe repaints the whole grid. Every
 * control writes its property as it changes. UpdateControls first loads the files whose names are
 * stored, then copies every property into the controls under signal blockers and refreshes the
 * file captions and the grid.
 */
#include "contraptions/ui/DrumsFrm.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "contraptions/Drums.h"
#include "contraptions/ui/FormParts.h"
#include "contraptions/ui/SequenceGrid.h"
#include "contraptions/ui/SoundFileChoice.h"
#include "controls/notename.h"
#include "controls/nxdwknob.h"

namespace {
constexpr int CellWidth = 11, CellHeight = 16;
constexpr int GridLeft = 172, GridTop = 40;
// Rows lie 17 pixels apart, cell height plus one; the play box, file button and number of voice n
// sit at GridTop + 1 + 17n to line up with grid row n.
constexpr int RowPitch = CellHeight + 1;
}  // namespace

TDrumsForm::TDrumsForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    setWindowTitle(QStringLiteral("Drums"));
    twform::UseDialogFont(*this);

    muteCheckBox_ = new QCheckBox(QStringLiteral("Mute"), Body());
    muteCheckBox_->setObjectName(QStringLiteral("MuteCheckBox"));
    muteCheckBox_->setGeometry(4, 4, 56, 17);
    gate12Checkbox_ = new QCheckBox(QStringLiteral("Gate 1 && 2"), Body());
    gate12Checkbox_->setObjectName(QStringLiteral("Gate12Checkbox"));
    gate12Checkbox_->setGeometry(62, 4, 90, 17);

    // The grid has one column per step and one row per voice.
    grid_ = new TSequenceGrid(QWDrums::StepCount, Voices, CellWidth, CellHeight, Body());
    grid_->setObjectName(QStringLiteral("SequenceDrawGrid"));
    grid_->move(GridLeft, GridTop);
    // Flag reads the gate bits at paint time, so the grid shows the processor's current steps
    // whenever it repaints.
    grid_->Flag = [this](int row, int column) { return QWDrums::StepBit(Drums().Gates[static_cast<std::size_t>(row)], column); };
    const int gridRight = GridLeft + grid_->width();
    // A mark stands every four steps, 48 pixels apart (4 * (11 + 1)), numbered 1 to 4 twice; mark
    // 5, for example, sits at 172 + 240 = 412 and reads "| 2".
    for (int mark = 0; mark < 8; ++mark) {
        auto* label = new QLabel(QStringLiteral("| %1").arg(mark % 4 + 1), Body());
        label->setGeometry(GridLeft + mark * 4 * (CellWidth + 1), GridTop - 14, 40, 13);
    }

    for (int n = 0; n < Voices; ++n) {
        const int top = GridTop + 1 + n * RowPitch;
        auto* play = new QCheckBox(Body());
        play->setObjectName(QStringLiteral("Mute%1CheckBox").arg(n));
        play->setGeometry(4, top, 16, CellHeight);
        muteCheckBoxes_[static_cast<std::size_t>(n)] = play;
        auto* file = new QPushButton(QStringLiteral("[ empty ]"), Body());
        file->setObjectName(QStringLiteral("FileButton%1").arg(n));
        // The button runs from 22 to 156 (GridLeft - 38 = 134 wide), leaving room for the voice
        // number from 158 up to the grid.
        file->setGeometry(22, top, GridLeft - 38, CellHeight);
        fileButtons_[static_cast<std::size_t>(n)] = file;
        auto* tag = new QLabel(QString::number(n + 1), Body());
        tag->setGeometry(GridLeft - 14, top, 12, CellHeight);
        tag->setAlignment(Qt::AlignCenter);
        // A checked box means the voice plays, so the Mutes property stores the opposite.
        connect(play, &QCheckBox::toggled, this, [this, n](bool plays) { Drums().Mutes[static_cast<std::size_t>(n)].SetValue(!plays); });
        connect(file, &QPushButton::clicked, this, [this, n] { ChooseFile(n); });
    }

    // The knobs start 18 pixels below the grid, leaving room for the voice numbers above them.
    const int knobTop = GridTop + grid_->height() + 18;
    auto* volumeLabel = new QLabel(QStringLiteral("Volume:"), Body());
    volumeLabel->setGeometry(4, knobTop + 9, 48, 14);
    masterVolumeKnob_ = new NXDWKnob(Body());
    masterVolumeKnob_->setObjectName(QStringLiteral("MasterVolumeKnob"));
    masterVolumeKnob_->setGeometry(52, knobTop, 32, 32);
    masterVolumeKnob_->SetValueFormatter(twvalue::FactorText);
    connect(masterVolumeKnob_, &NXDWKnob::OnChange, this, [this](double v) { Drums().Volume.SetValue(v); });
    for (int n = 0; n < Voices; ++n) {
        // The voice knobs start at the grid's left and lie 56 pixels apart, so voice 5 stands at
        // 172 + 4 * 56 = 396.
        const int left = GridLeft + n * 56;
        auto* tag = new QLabel(QString::number(n + 1), Body());
        tag->setGeometry(left, knobTop - 14, 32, 13);
        tag->setAlignment(Qt::AlignCenter);
        auto* knob = new NXDWKnob(Body());
        knob->setObjectName(QStringLiteral("Volume%1Knob").arg(n));
        knob->setGeometry(left, knobTop, 32, 32);
        knob->SetValueFormatter(twvalue::FactorText);
        volumeKnobs_[static_cast<std::size_t>(n)] = knob;
        connect(knob, &NXDWKnob::OnChange, this, [this, n](double v) { Drums().VoiceVolume[static_cast<std::size_t>(n)].SetValue(v); });
    }

    auto* reframeLabel = new QLabel(QStringLiteral("Reframe:"), Body());
    reframeLabel->setGeometry(gridRight - 120, 6, 62, 14);
    reframeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    reframeLeftButton_ = new QToolButton(Body());
    reframeLeftButton_->setObjectName(QStringLiteral("ReframeLeftButton"));
    reframeLeftButton_->setArrowType(Qt::LeftArrow);
    reframeLeftButton_->setGeometry(gridRight - 54, 3, 26, 20);
    reframeRightButton_ = new QToolButton(Body());
    reframeRightButton_->setObjectName(QStringLiteral("ReframeRightButton"));
    reframeRightButton_->setArrowType(Qt::RightArrow);
    reframeRightButton_->setGeometry(gridRight - 26, 3, 26, 20);
    const int midiTop = knobTop + 40;
    midiCheckBox_ = new QCheckBox(QStringLiteral("MIDI"), Body());
    midiCheckBox_->setObjectName(QStringLiteral("MidiTriggerCheckBox"));
    midiCheckBox_->setToolTip(QStringLiteral("Strike the voices with notes received on the MIDI input ports"));
    midiCheckBox_->setGeometry(4, midiTop + 3, 54, 17);
    auto* channelLabel = new QLabel(QStringLiteral("Ch"), Body());
    channelLabel->setGeometry(60, midiTop + 4, 18, 14);
    channelSpin_ = new QSpinBox(Body());
    channelSpin_->setObjectName(QStringLiteral("MidiChannelSpin"));
    // The special value text replaces the minimum's display, so 0 shows as "Any" while 1 to 16
    // show as numbers.
    channelSpin_->setRange(0, 16);
    channelSpin_->setSpecialValueText(QStringLiteral("Any"));
    channelSpin_->setToolTip(QStringLiteral("The MIDI channel that strikes (Any: every channel)"));
    channelSpin_->setGeometry(80, midiTop + 1, 56, 22);
    channelLabel->setBuddy(channelSpin_);
    auto* noteLabel = new QLabel(QStringLiteral("First note"), Body());
    noteLabel->setGeometry(GridLeft, midiTop + 4, 64, 14);
    noteSpin_ = new QSpinBox(Body());
    noteSpin_->setObjectName(QStringLiteral("MidiNoteSpin"));
    noteSpin_->setRange(0, 127);
    noteSpin_->setToolTip(QStringLiteral("The MIDI note that strikes voice 1; the next notes strike the voices after it"));
    noteSpin_->setGeometry(GridLeft + 66, midiTop + 1, 56, 22);
    noteLabel->setBuddy(noteSpin_);
    noteName_ = new QLabel(Body());
    noteName_->setObjectName(QStringLiteral("MidiNoteName"));
    noteName_->setGeometry(GridLeft + 126, midiTop + 4, 40, 14);
    SetClientSize(gridRight + 4, midiTop + 26);
    connect(midiCheckBox_, &QCheckBox::toggled, this, [this](bool on) { Drums().MidiTrigger.SetValue(on); });
    connect(channelSpin_, &QSpinBox::valueChanged, this, [this](int channel) { Drums().MidiChannel.SetValue(channel); });
    // Besides storing the note, a change from the user renames the label at once; UpdateControls
    // sets the name itself because this signal is blocked there.
    connect(noteSpin_, &QSpinBox::valueChanged, this, [this](int note) {
        Drums().MidiNote.SetValue(note);
        noteName_->setText(QString::fromStdString(NoteName(note)));
    });

    connect(muteCheckBox_, &QCheckBox::toggled, this, [this](bool on) { Drums().Mute.SetValue(on); });
    connect(gate12Checkbox_, &QCheckBox::toggled, this, [this](bool on) { Drums().Gate0And1.SetValue(on); });
    // The mouse button is ignored, since any button toggles the step.
    connect(grid_, &TSequenceGrid::CellPressed, this, [this](int row, int column, Qt::MouseButton) { CellPressed(row, column); });
    // ReframeLeft and ReframeRight can move every step, so the whole grid is repainted rather than
    // single cells.
    connect(reframeLeftButton_, &QToolButton::clicked, this, [this] {
        Drums().ReframeLeft();
        grid_->update();
    });
    connect(reframeRightButton_, &QToolButton::clicked, this, [this] {
        Drums().ReframeRight();
        grid_->update();
    });
}

QWDrums& TDrumsForm::Drums() const { return *static_cast<QWDrums*>(Contraption().Processor()); }

// The directory stays in the name, so long paths keep only their end; for example
// "samples/acoustic_kick.wav" gives "samples/acoustic_kick", 21 characters, shown as
// "...es/acoustic_kick".
QString TDrumsForm::FileCaption(const std::string& stored) {
    if (stored.empty()) return QStringLiteral("[ empty ]");
    QString name = FileNameWithoutExtension(stored);
    if (name.size() > 16) name = QStringLiteral("...") + name.right(16);
    return name + MissingFileMark(stored);
}

QString TDrumsForm::FileNameWithoutExtension(const std::string& stored) {
    QString name = QString::fromStdString(stored);
    // ".wav" and ".ogg" as well as ".flac" and ".aiff"; a name without one loses
    // its last four characters, as it always did.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot counts as an extension only when it comes after the last separator of either kind;
    // "snare.flac" gives "snare", while "a.b/snare", whose dot lies in a folder name, loses four
    // characters and gives "a.b/s".
    if (dot >= 0 && dot > name.lastIndexOf(QLatin1Char('/')) && dot > name.lastIndexOf(QLatin1Char('\\')))
        name.truncate(dot);
    else
        name.chop(4);
    return name;
}

void TDrumsForm::ShowFile(std::size_t n) {
    QWDrums& drums = Drums();
    const std::string stored = drums.File[n].String();
    // The check for " !" keeps a caption that FileCaption already marked from getting the mark
    // twice.
    QString caption = FileCaption(stored);
    // A file that is there but cannot be read is marked as a missing one is.
    if (drums.SampleState(static_cast<int>(n)) == lsUnreadable && !caption.endsWith(QStringLiteral(" !")))
        caption += QStringLiteral(" !");
    fileButtons_[n]->setText(caption);
    fileButtons_[n]->setToolTip(QString::fromStdString(drums.SampleError(static_cast<int>(n))));
}

void TDrumsForm::ChooseFile(int voice) {
    const std::size_t n = static_cast<std::size_t>(voice);
    QWDrums& drums = Drums();
    // An empty optional means no file was chosen, and nothing changes.
    const std::optional<std::string> stored = ChooseSoundFile(this, drums.File[n].String());
    if (!stored) return;
    drums.File[n].SetValue(*stored);
    // The samples are loaded before ShowFile so that the caption and tip reflect the new file's
    // load state and error.
    drums.LoadSamples();
    ShowFile(n);
}

void TDrumsForm::CellPressed(int row, int column) {
    // Any button toggles; each press toggles exactly one step.
    Drums().ToggleStep(row, column);
    // Only the pressed cell is repainted; its Flag now reads the toggled bit.
    grid_->RepaintCell(row, column);
}

void TDrumsForm::UpdateControls() {
    QWDrums& drums = Drums();
    // Files a recalled preset set are loaded now.
    drums.LoadSamples();
    {
        const QSignalBlocker mute(muteCheckBox_), gate(gate12Checkbox_), master(masterVolumeKnob_);
        const QSignalBlocker midi(midiCheckBox_), channel(channelSpin_);
        midiCheckBox_->setChecked(drums.MidiTrigger.Value());
        channelSpin_->setValue(drums.MidiChannel.Value());
        const QSignalBlocker note(noteSpin_);
        noteSpin_->setValue(drums.MidiNote.Value());
        // The name follows the spin box's value rather than the stored note, so it matches the
        // number shown even after the box holds the note to 0 to 127.
        noteName_->setText(QString::fromStdString(NoteName(noteSpin_->value())));
        muteCheckBox_->setChecked(drums.Mute.Value());
        gate12Checkbox_->setChecked(drums.Gate0And1.Value());
        masterVolumeKnob_->SetValue(drums.Volume.Value());
        for (std::size_t n = 0; n < Voices; ++n) {
            // Each voice's knob and play box are blocked only while that voice is filled in.
            const QSignalBlocker knob(volumeKnobs_[n]), play(muteCheckBoxes_[n]);
            volumeKnobs_[n]->SetValue(drums.VoiceVolume[n].Value());
            muteCheckBoxes_[n]->setChecked(!drums.Mutes[n].Value());
            // ShowFile runs after LoadSamples above, so each voice's readable state and error are
            // current.
            ShowFile(n);
        }
    }
    // The grid repaints in full because a recalled preset can change any step.
    grid_->update();
    TContraptionForm::UpdateControls();
}

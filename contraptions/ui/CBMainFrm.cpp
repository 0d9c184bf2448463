/*
 * Builds the bassline editor and keeps it in step with the QWBassline that the contraption's
 * processor is cast to. Across the top it has a mute box, two waveform buttons and nine knobs. A
 * four-row step grid toggles gate, accent and tie bits on press and opens a note picker on a
 * note-row release. Pattern buttons sit under the grid, and a MIDI row holds a channel spin and a
 * read-only keyboard. Every control writes straight into a bassline property, while UpdateControls
 * copies the properties back with signals blocked so the copy never writes again. A timer runs
 * only while MIDI mode is on and refreshes the held-note keyboard.
 */
#include "contraptions/ui/CBMainFrm.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <chrono>

#include "contraptions/CBMain.h"
#include "contraptions/ui/FormParts.h"
#include "contraptions/ui/SequenceGrid.h"
#include "controls/PianoNotesFrm.h"
#include "controls/notename.h"
#include "controls/nxdwknob.h"
#include "controls/nxpianokeyboard.h"

namespace {

// Grid rows from top to bottom: the first three each map to a bit-mask property of the bassline,
// and the last shows only note text.
enum TGridRow { grGates, grAccents, grTies, grNotes };
constexpr int CellWidth = 29, CellHeight = 16;
constexpr int GridLeft = 58, GridTop = 68;
constexpr int KnobPitch = 62;  // the widest captions ("Resonance", "LFO Depth") two spaces apart
// The 60 px left margin is where AddKnob's first column starts, so this is 60 + 9 * 62 + 6 = 624
// px.
constexpr int ClientWidth = 60 + 9 * KnobPitch + 6;
constexpr int MidiTop = 172;  // the MIDI row under the grid's buttons
// The keyboard starts just right of the channel spin, which ends at 80 + 56 = 136.
constexpr int HeldKeyboardLeft = 144, HeldKeyboardHeight = 26;
constexpr int HeldBottomKey = 24;  // c1

// A toggle button showing one period of a waveform.
class TWaveButton : public QToolButton {
public:
    enum TWave { wSaw, wSquare };
    // Both wave buttons share Body() as parent, so autoExclusive makes them a pair where checking
    // one unchecks the other.
    TWaveButton(TWave wave, QWidget* parent) : QToolButton(parent), wave_(wave) {
        setCheckable(true);
        setAutoExclusive(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // The stock button face is painted first and the wave is drawn over it, using the disabled
    // text colour when the button is disabled.
    void paintEvent(QPaintEvent* event) override {
        QToolButton::paintEvent(event);
        QPainter p(this);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // The picture moves down and right by 1 px while the button is pressed or checked, so it
        // follows the sunken face.
        const int shift = isDown() || isChecked() ? 1 : 0;
        // For the 25x20 buttons this gives a box from (6,5) to (18,14) with centre x 12. The saw
        // draws two teeth across it, and the square draws one high half and one low half.
        const QRect r = rect().adjusted(6 + shift, 5 + shift, -6 + shift, -5 + shift);
        if (wave_ == wSaw) {
            p.drawLine(r.left(), r.bottom(), r.center().x(), r.top());
            p.drawLine(r.center().x(), r.top(), r.center().x(), r.bottom());
            p.drawLine(r.center().x(), r.bottom(), r.right(), r.top());
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        } else {
            const int mid = r.center().x();
            p.drawLine(r.left(), r.bottom(), r.left(), r.top());
            p.drawLine(r.left(), r.top(), mid, r.top());
            p.drawLine(mid, r.top(), mid, r.bottom());
            p.drawLine(mid, r.bottom(), r.right(), r.bottom());
            p.drawLine(r.right(), r.bottom(), r.right(), r.top());
        }
    }

private:
    TWave wave_;
};

// The names of the grid's rows, each beside its row, on the button face.
class TGridTagLines : public QWidget {
public:
    TGridTagLines(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        static const char* const tags[] = {"On/Off", "Accent", "Ties", "Notes"};
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::ButtonText));
        // Each label sits CellHeight + 1 px below the previous one, so "Notes" starts at y = 1 + 3
        // * 17 = 52.
        for (int r = 0; r < 4; ++r)
            p.drawText(QRect(2, 1 + r * (CellHeight + 1), width() - 4, CellHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromLatin1(tags[r]));
    }
};

}  // namespace

// A function-local static shared by every bassline editor. It starts with seed 0 until a
// constructor replaces it.
SGDither& TCB303Form::Random() {
    static SGDither random(0);
    return random;
}

TCB303Form::TCB303Form(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    setWindowTitle(QStringLiteral("nx303"));
    twform::UseDialogFont(*this);
    SetClientSize(ClientWidth, MidiTop + HeldKeyboardHeight + 4);
    // A fresh sequence for every new editor, as (time & 0x7FFF) << 16.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Masking keeps 15 bits and the shift puts them in bits 16 to 30, so the int32 is never
    // negative. For example, 40000 s gives 40000 & 32767 = 7233, and 7233 << 16 = 474021888. The
    // seed repeats every 32768 s.
    Random() = SGDither(static_cast<std::int32_t>((seconds & 0x7FFF) << 16));

    muteCheckBox_ = new QCheckBox(QStringLiteral("Mute"), Body());
    muteCheckBox_->setObjectName(QStringLiteral("MuteCheckBox"));
    muteCheckBox_->setGeometry(4, 4, 54, 17);
    sawSpeedButton_ = new TWaveButton(TWaveButton::wSaw, Body());
    sawSpeedButton_->setObjectName(QStringLiteral("SawSpeedButton"));
    sawSpeedButton_->setGeometry(4, 28, 25, 20);
    // Saw is only the initial state; UpdateControls later checks the button that matches Waveform.
    sawSpeedButton_->setChecked(true);
    squareSpeedButton_ = new TWaveButton(TWaveButton::wSquare, Body());
    squareSpeedButton_->setObjectName(QStringLiteral("SquareSpeedButton"));
    squareSpeedButton_->setGeometry(30, 28, 25, 20);

    // The third argument is the knob's column index, from 0 to 8. All knobs run 0..1 except LFO
    // Rate, whose minimum is 0.1.
    volumeKnob_ = AddKnob("VolumeKnob", "Volume", 0, 0.0, 1.0);
    cutoffKnob_ = AddKnob("CutoffKnob", "Cutoff", 1, 0.0, 1.0);
    resonanceKnob_ = AddKnob("ResonanceKnob", "Resonance", 2, 0.0, 1.0);
    envModKnob_ = AddKnob("EnvModKnob", "Env mod", 3, 0.0, 1.0);
    accentKnob_ = AddKnob("AccentKnob", "Accent", 4, 0.0, 1.0);
    decayKnob_ = AddKnob("DecayKnob", "Decay", 5, 0.0, 1.0);
    overdriveKnob_ = AddKnob("OverdriveKnob", "Overdrive", 6, 0.0, 1.0);
    lfoRateKnob_ = AddKnob("LFORateKnob", "LFO Rate", 7, 0.1, 1.0);
    lfoDepthKnob_ = AddKnob("LFODepthKnob", "LFO Depth", 8, 0.0, 1.0);

    for (int beat = 0; beat < 4; ++beat) {
        auto* mark = new QLabel(QStringLiteral("| %1").arg(beat + 1), Body());
        // A beat mark stands every four steps, at x = 58, 178, 298 and 418, 14 px above the grid.
        mark->setGeometry(GridLeft + beat * 4 * (CellWidth + 1), GridTop - 14, 40, 13);
    }
    gridTagLines_ = new TGridTagLines(Body());
    gridTagLines_->setObjectName(QStringLiteral("GridTagLines"));
    grid_ = new TSequenceGrid(QWBassline::StepCount, 4, CellWidth, CellHeight, Body());
    grid_->setObjectName(QStringLiteral("SequenceDrawGrid"));
    grid_->move(GridLeft, GridTop);
    // The row names fill the strip from x = 4 to GridLeft - 2 and match the grid's height.
    gridTagLines_->setGeometry(4, GridTop, GridLeft - 6, grid_->height());
    // The grid asks this for each cell's on state. The row chooses which mask property is read,
    // and StepBit picks the column's bit from it.
    grid_->Flag = [this](int row, int column) {
        const QWBassline& b = Bassline();
        const SGIntProperty& mask = row == grGates ? b.Gates : row == grAccents ? b.Accents : b.Ties;
        return QWBassline::StepBit(mask, column);
    };
    // Only the note row has text. Note 0 shows "off", and any other note shows its name.
    grid_->Text = [this](int row, int column) {
        if (row != grNotes) return QString();
        const int note = Bassline().Note(column);
        return note == 0 ? QStringLiteral("off") : QString::fromStdString(NoteName(note));
    };

    // The pattern buttons sit 6 px below the grid. The reframe label and arrows are laid out from
    // the grid's right edge, so the right arrow ends exactly there.
    const int bottom = GridTop + grid_->height() + 6;
    randomizeButton_ = new QPushButton(QStringLiteral("Randomize"), Body());
    randomizeButton_->setObjectName(QStringLiteral("RandomizeNotesButton"));
    randomizeButton_->setGeometry(GridLeft, bottom, 84, 22);
    auto* reframeLabel = new QLabel(QStringLiteral("Reframe:"), Body());
    reframeLabel->setGeometry(GridLeft + grid_->width() - 120, bottom + 4, 62, 14);
    reframeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    reframeLeftButton_ = new QToolButton(Body());
    reframeLeftButton_->setObjectName(QStringLiteral("ReframeLeftButton"));
    reframeLeftButton_->setArrowType(Qt::LeftArrow);
    reframeLeftButton_->setGeometry(GridLeft + grid_->width() - 54, bottom, 26, 22);
    reframeRightButton_ = new QToolButton(Body());
    reframeRightButton_->setObjectName(QStringLiteral("ReframeRightButton"));
    reframeRightButton_->setArrowType(Qt::RightArrow);
    reframeRightButton_->setGeometry(GridLeft + grid_->width() - 26, bottom, 26, 22);

    midiCheckBox_ = new QCheckBox(QStringLiteral("MIDI"), Body());
    midiCheckBox_->setObjectName(QStringLiteral("MidiModeCheckBox"));
    midiCheckBox_->setToolTip(QStringLiteral("Play the notes received on the MIDI input ports instead of the pattern"));
    midiCheckBox_->setGeometry(4, MidiTop + 4, 54, 17);
    auto* channelLabel = new QLabel(QStringLiteral("Ch"), Body());
    channelLabel->setGeometry(60, MidiTop + 5, 18, 14);
    channelSpin_ = new QSpinBox(Body());
    channelSpin_->setObjectName(QStringLiteral("MidiChannelSpin"));
    // The spin runs 0..16. Its minimum, 0, shows as "Any" through the special value text.
    channelSpin_->setRange(0, 16);
    channelSpin_->setSpecialValueText(QStringLiteral("Any"));
    channelSpin_->setToolTip(QStringLiteral("The MIDI channel played (Any: every channel)"));
    channelSpin_->setGeometry(80, MidiTop + 2, 56, 22);
    channelLabel->setBuddy(channelSpin_);
    heldKeyboard_ = new NXPianoKeyboard(Body());
    heldKeyboard_->setObjectName(QStringLiteral("HeldNotesKeyboard"));
    heldKeyboard_->SetReadOnly(true);  // it shows, it is not played
    heldKeyboard_->SetBottomKey(HeldBottomKey);
    {
        // As many octaves as fit beside the channel.
        const int room = ClientWidth - HeldKeyboardLeft - 4;
        // Starts at 72 keys and drops one octave at a time until the auto width fits the 624 - 144
        // - 4 = 476 px of room. It stops at 12 keys even if that still does not fit.
        int range = 72;
        while (range > 12 && NXPianoKeyboard::AutoWidth(HeldKeyboardHeight, HeldBottomKey, range) > room) range -= 12;
        heldKeyboard_->SetKeyRange(range);
        heldKeyboard_->setGeometry(HeldKeyboardLeft, MidiTop,
                                   NXPianoKeyboard::AutoWidth(HeldKeyboardHeight, HeldBottomKey, range), HeldKeyboardHeight);
        heldKeyboard_->SetAutoSize(true);
    }
    heldKeyboard_->SetInputMode(kbMultiple);  // so that no key need be selected
    heldKeyboard_->ClearKeys();
    heldKeyboard_->setToolTip(QStringLiteral("The notes held on the MIDI keyboard"));
    heldTimer_ = new QTimer(this);
    heldTimer_->setObjectName(QStringLiteral("HeldNotesTimer"));
    // The timer refreshes the keyboard every 30 ms.
    heldTimer_->setInterval(HeldNotesInterval);
    connect(heldTimer_, &QTimer::timeout, this, &TCB303Form::ShowHeldNotes);

    // Besides setting the property, toggling MIDI starts or stops the timer. It also refreshes at
    // once, so turning MIDI off clears the keyboard without waiting for a tick.
    connect(midiCheckBox_, &QCheckBox::toggled, this, [this](bool on) {
        Bassline().MidiMode.SetValue(on);
        if (on)
            heldTimer_->start();
        else
            heldTimer_->stop();
        ShowHeldNotes();
    });
    connect(channelSpin_, &QSpinBox::valueChanged, this, [this](int channel) { Bassline().MidiChannel.SetValue(channel); });
    connect(muteCheckBox_, &QCheckBox::toggled, this, [this](bool on) { Bassline().Mute.SetValue(on); });
    // Waveform 0 is saw and 1 is square, the same mapping UpdateControls reads back.
    connect(sawSpeedButton_, &QToolButton::clicked, this, [this] { Bassline().Waveform.SetValue(0); });
    connect(squareSpeedButton_, &QToolButton::clicked, this, [this] { Bassline().Waveform.SetValue(1); });
    // Pairs each knob with a pointer to its bassline property, so one loop connects all nine. Each
    // lambda captures its member pointer by value.
    const std::pair<NXDWKnob*, SGDoubleProperty QWBassline::*> knobs[] = {
        {volumeKnob_, &QWBassline::Volume},       {cutoffKnob_, &QWBassline::CutoffFreq},
        {resonanceKnob_, &QWBassline::Resonance}, {envModKnob_, &QWBassline::EnvMod},
        {accentKnob_, &QWBassline::Accent},       {decayKnob_, &QWBassline::Decay},
        {overdriveKnob_, &QWBassline::Overdrive}, {lfoRateKnob_, &QWBassline::LFORate},
        {lfoDepthKnob_, &QWBassline::LFODepth}};
    for (const auto& [knob, property] : knobs)
        connect(knob, &NXDWKnob::OnChange, this, [this, property](double v) { (Bassline().*property).SetValue(v); });
    // Flag rows act on press and the note row acts on release; each handler ignores the other kind
    // of row.
    connect(grid_, &TSequenceGrid::CellPressed, this, &TCB303Form::CellPressed);
    connect(grid_, &TSequenceGrid::CellReleased, this, &TCB303Form::CellReleased);
    // These three buttons change the whole pattern, so the whole grid is repainted rather than a
    // single cell.
    connect(randomizeButton_, &QPushButton::clicked, this, [this] {
        Bassline().RandomizePattern(Random());
        grid_->update();
    });
    connect(reframeLeftButton_, &QToolButton::clicked, this, [this] {
        Bassline().ReframeLeft();
        grid_->update();
    });
    connect(reframeRightButton_, &QToolButton::clicked, this, [this] {
        Bassline().ReframeRight();
        grid_->update();
    });
}

// Column x starts at left = 60 + x * 62. The caption spans left - 5 for 72 px, and the 32 px knob
// sits at left + 13. For example, column 2 gives left 184 and a knob from 197 to 229.
NXDWKnob* TCB303Form::AddKnob(const char* name, const char* label, int x, double min, double max) {
    const int left = 60 + x * KnobPitch;
    auto* caption = new QLabel(QString::fromLatin1(label), Body());
    caption->setGeometry(left - 5, 2, KnobPitch + 10, 13);  // a long caption may reach over its neighbours' margins
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto* knob = new NXDWKnob(Body());
    knob->setObjectName(QString::fromLatin1(name));
    knob->SetMin(min);
    knob->SetMax(max);
    knob->setGeometry(left + (KnobPitch - 36) / 2, 16, 32, 32);
    knob->SetValueFormatter(twvalue::FactorText);  // every knob here runs 0..1
    return knob;
}

// Relies on the contraption's processor being a QWBassline; the cast is not checked.
QWBassline& TCB303Form::Bassline() const { return *static_cast<QWBassline*>(Contraption().Processor()); }

// Toggles one step bit in the row's mask and repaints only that cell.
void TCB303Form::CellPressed(int row, int column, Qt::MouseButton) {
    if (row == grNotes) return;
    QWBassline& b = Bassline();
    QWBassline::ToggleStep(row == grGates ? b.Gates : row == grAccents ? b.Accents : b.Ties, column);
    grid_->RepaintCell(row, column);
}

void TCB303Form::CellReleased(int row, int column, Qt::MouseButton, QPoint globalPos) {
    if (row != grNotes) return;
    // The picker opens at the release point and starts from the step's current note. A result
    // below 1 leaves the step unchanged.
    const int note = PickNote(globalPos.x(), globalPos.y(), Bassline().Note(column), PickerBottomKey, PickerKeyRange, this);
    if (note < 1) return;
    Bassline().SetNote(column, note);
    grid_->RepaintCell(row, column);
}

// When MIDI mode is off every entry stays false, which clears the keyboard. Otherwise each of the
// 128 notes is asked whether it is held.
void TCB303Form::ShowHeldNotes() {
    const QWBassline& b = Bassline();
    std::array<bool, 128> held{};
    if (b.MidiMode.Value())
        for (int note = 0; note < 128; ++note) held[static_cast<std::size_t>(note)] = b.NoteHeld(note);
    heldKeyboard_->SetHeldKeys(held);
}

void TCB303Form::UpdateControls() {
    QWBassline& b = Bassline();
    {
        // Blocking stops the toggled and valueChanged handlers from writing the properties back.
        // For that reason the timer is started or stopped here directly.
        const QSignalBlocker midi(midiCheckBox_), channel(channelSpin_);
        midiCheckBox_->setChecked(b.MidiMode.Value());
        channelSpin_->setValue(b.MidiChannel.Value());
        if (b.MidiMode.Value())
            heldTimer_->start();
        else
            heldTimer_->stop();
    }
    ShowHeldNotes();
    {
        const QSignalBlocker blocks[] = {QSignalBlocker(muteCheckBox_),  QSignalBlocker(sawSpeedButton_),
                                         QSignalBlocker(squareSpeedButton_), QSignalBlocker(volumeKnob_),
                                         QSignalBlocker(cutoffKnob_),    QSignalBlocker(resonanceKnob_),
                                         QSignalBlocker(envModKnob_),    QSignalBlocker(accentKnob_),
                                         QSignalBlocker(decayKnob_),     QSignalBlocker(overdriveKnob_),
                                         QSignalBlocker(lfoRateKnob_),   QSignalBlocker(lfoDepthKnob_)};
        (b.Waveform.Value() == 0 ? sawSpeedButton_ : squareSpeedButton_)->setChecked(true);
        volumeKnob_->SetValue(b.Volume.Value());
        cutoffKnob_->SetValue(b.CutoffFreq.Value());
        resonanceKnob_->SetValue(b.Resonance.Value());
        envModKnob_->SetValue(b.EnvMod.Value());
        accentKnob_->SetValue(b.Accent.Value());
        decayKnob_->SetValue(b.Decay.Value());
        overdriveKnob_->SetValue(b.Overdrive.Value());
        lfoRateKnob_->SetValue(b.LFORate.Value());
        lfoDepthKnob_->SetValue(b.LFODepth.Value());
        muteCheckBox_->setChecked(b.Mute.Value());
    }
    // The grid is repainted from the pattern before the base class finishes the update.
    grid_->update();
    TContraptionForm::UpdateControls();
}

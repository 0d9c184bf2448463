/*
 * Builds one row per comb of QW5Combs, plus a master gain slider underneath. Each row has a
 * log-scaled frequency slider, a frequency text edit, a note panel, and reverb-time and gain
 * sliders. The frequency can come from the slider, the edit or a note picker opened from the
 * panel. Each of these paths updates the other views under signal blockers, so none of them
 * triggers another to write the property again. Note names come from a key scale on which key 69
 * is 440 Hz.
 */
#include "contraptions/ui/Combs5Frm.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <cmath>

#include "contraptions/ui/EffectEdits.h"
#include "contraptions/ui/EffectLayout.h"
#include "contraptions/ui/FormParts.h"
#include "controls/NXDWSlider.h"
#include "controls/PianoNotesFrm.h"
#include "controls/notename.h"

namespace {

constexpr double NoteBase = 1.021975;   // Hz of key 0: 2^(69/12 + 3) * NoteBase is 440
constexpr double InTuneRatio = 0.0005;  // within 0.05 % of a key's pitch the note shows in tune
constexpr int PickerBottomKey = 12, PickerKeyRange = 84;

}  // namespace

TCombNotePanel::TCombNotePanel(QWidget* parent) : QLabel(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAlignment(Qt::AlignCenter);
}

void TCombNotePanel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Only left-button releases are reported, with the global position used to place the note
    // picker.
    if (event->button() == Qt::LeftButton) Q_EMIT OnMouseUp(event->globalPosition().toPoint());
}

// The negated test also rejects NaN. For example, 440 Hz gives log2(440 / 1.021975) = 8.75, then
// (8.75 - 3) * 12 = 69. Frequencies below about 8.2 Hz give negative keys.
int TCombs5Form::NearestNote(double frequency) {
    if (!(frequency > 0.0) || !std::isfinite(frequency)) return -1;
    return static_cast<int>(std::lround(12.0 * (std::log2(frequency / NoteBase) - 3.0)));
}

// The inverse of NearestNote; key 69 gives 440 Hz.
double TCombs5Form::NoteFrequency(int key) { return std::pow(2.0, key / 12.0 + 3.0) * NoteBase; }

TCombs5Form::TCombs5Form(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    using namespace tweffects;
    twform::UseDialogFont(*this);
    QWidget* body = Body();
    constexpr int numberX = 6, freqX = 20, freqW = 150, editX = 174, editW = 58, noteX = 236, noteW = 36, reverbX = 280,
                  reverbW = 110, gainX = 398, gainW = 90, top = 6, rowTop = 24, rowH = 26;

    Caption(body, "Frequency:", freqX, top);
    Caption(body, "Reverb time:", reverbX, top);
    Caption(body, "Gain:", gainX, top);
    for (int k = 0; k < QW5Combs::CombCount; ++k) {
        const int y = rowTop + k * rowH;
        // Object names use the zero-based index, as in "Frequency0Slider", while the captions
        // number the rows from 1.
        const QByteArray n = QByteArray::number(k);
        Caption(body, QByteArray::number(k + 1).constData(), numberX, y + 3);
        Row& row = rows_[k];
        row.frequencySlider = HorizontalSlider(body, ("Frequency" + n + "Slider").constData(), MinFrequency,
                                               MaxFrequency, scLogarithmic, freqX, y, freqW);
        row.frequencySlider->SetValueFormatter(twvalue::HertzText);
        row.frequencyEdit = new QLineEdit(body);
        row.frequencyEdit->setObjectName("Frequency" + n + "Edit");
        row.frequencyEdit->setGeometry(editX, y, editW, 22);
        row.frequencyEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.notePanel = new TCombNotePanel(body);
        row.notePanel->setObjectName("Note" + n + "Panel");
        row.notePanel->setGeometry(noteX, y + 1, noteW, 20);
        row.reverbSlider =
            HorizontalSlider(body, ("Reverb" + n + "Slider").constData(), 0.02, 10.0, scLinear, reverbX, y, reverbW);
        row.reverbSlider->SetValueFormatter(twvalue::SecondsText);
        row.gainSlider =
            HorizontalSlider(body, ("Gain" + n + "Slider").constData(), 0.0, 1.5, scLinear, gainX, y, gainW);

        connect(row.frequencySlider, &NXDWSlider::OnChange, this,
                [this, k](double v) { FrequencySliderChanged(k, v); });
        connect(row.frequencyEdit, &QLineEdit::textChanged, this, [this, k] { FrequencyEdited(k); });
        connect(row.notePanel, &TCombNotePanel::OnMouseUp, this, [this, k](QPoint at) { PickNoteFor(k, at); });
        connect(row.reverbSlider, &NXDWSlider::OnChange, this,
                [this, k](double v) { Combs().ReverbTime[k].SetValue(v); });
        connect(row.gainSlider, &NXDWSlider::OnChange, this, [this, k](double v) { Combs().Gain[k].SetValue(v); });
    }
    const int masterY = rowTop + QW5Combs::CombCount * rowH + 6;
    Caption(body, "Master Gain:", freqX, masterY + 3);
    inputGainSlider_ =
        HorizontalSlider(body, "InputGainSlider", 0.0, 1.0, scLinear, editX, masterY, gainX + gainW - editX);
    connect(inputGainSlider_, &NXDWSlider::OnChange, this, [this](double v) { Combs().InputGain.SetValue(v); });

    SetClientSize(gainX + gainW + 8, masterY + 30);
}

QW5Combs& TCombs5Form::Combs() const { return *static_cast<QW5Combs*>(Contraption().Processor()); }

void TCombs5Form::UpdateControls() {
    const QW5Combs& combs = Combs();
    {
        const QSignalBlocker b(inputGainSlider_);
        inputGainSlider_->SetValue(combs.InputGain.Value());
    }
    for (int k = 0; k < QW5Combs::CombCount; ++k) {
        const Row& row = rows_[k];
        // Blocked so that recalled values are not written back as changes.
        const QSignalBlocker b1(row.frequencySlider), b2(row.reverbSlider), b3(row.gainSlider);
        row.frequencySlider->SetValue(combs.Frequency[k].Value());
        row.reverbSlider->SetValue(combs.ReverbTime[k].Value());
        row.gainSlider->SetValue(combs.Gain[k].Value());
        // The edits and note panels follow too, so that a recalled preset
        // never leaves an old frequency showing.
        ShowFrequency(k, combs.Frequency[k].Value());
    }
    TContraptionForm::UpdateControls();
}

void TCombs5Form::ShowFrequency(int k, double frequency) {
    QLineEdit* edit = rows_[k].frequencyEdit;
    {
        // Blocked, so that FrequencyEdited does not parse the rounded text and write it back into
        // the property.
        const QSignalBlocker b(edit);
        edit->setText(tweffects::TwoDecimals(frequency));
    }
    tweffects::ShowValid(edit, frequency >= MinFrequency && frequency <= MaxFrequency);
    ShowNote(k, frequency);
}

void TCombs5Form::ShowNote(int k, double frequency) {
    TCombNotePanel* panel = rows_[k].notePanel;
    const int key = NearestNote(frequency);
    panel->setText(QString::fromStdString(NoteName(key)));
    // For example, 440.2 Hz differs from key 69 by 0.2 Hz, within 0.22 Hz, so it shows in tune,
    // but 440.3 Hz does not. A negative key never shows in tune.
    const bool inTune = key >= 0 && std::abs(frequency - NoteFrequency(key)) <= InTuneRatio * NoteFrequency(key);
    QPalette pal = Body()->palette();
    // The in-tune state uses the active text colour; anything else is greyed with the disabled
    // colour.
    pal.setColor(QPalette::WindowText, pal.color(inTune ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    panel->setPalette(pal);
}

void TCombs5Form::FrequencySliderChanged(int k, double value) {
    Combs().Frequency[k].SetValue(value);
    ShowFrequency(k, value);
}

void TCombs5Form::FrequencyEdited(int k) {
    const Row& row = rows_[k];
    // An empty edit is left alone and not marked invalid, so the user can clear it and retype.
    if (row.frequencyEdit->text().isEmpty()) return;
    const std::optional<double> value = tweffects::ParseNumberText(row.frequencyEdit->text());
    if (!value || *value < MinFrequency || *value > MaxFrequency) {
        tweffects::ShowValid(row.frequencyEdit, false);
        return;
    }
    Combs().Frequency[k].SetValue(*value);
    tweffects::ShowValid(row.frequencyEdit, true);
    {
        // Blocked, so that FrequencySliderChanged does not rewrite the edit's text while the user
        // is typing in it.
        const QSignalBlocker b(row.frequencySlider);
        row.frequencySlider->SetValue(*value);
    }
    ShowNote(k, *value);
}

void TCombs5Form::PickNoteFor(int k, QPoint globalPos) {
    const int key = PickNote(globalPos.x(), globalPos.y(), NearestNote(Combs().Frequency[k].Value()), PickerBottomKey,
                             PickerKeyRange, this);
    // A key of 0 or below leaves the frequency unchanged.
    if (key <= 0) return;
    const double frequency = NoteFrequency(key);
    // The edit action then sets the frequency as the text shows it, even when
    // the text was already the same.
    {
        const QSignalBlocker b(rows_[k].frequencyEdit);
        rows_[k].frequencyEdit->setText(tweffects::TwoDecimals(frequency));
    }
    FrequencyEdited(k);
    rows_[k].frequencySlider->SetValue(frequency);
}

/*
 * Builds a mono mixer's editor with a master knob and one numbered gain knob per input of the
 * processor, the input count being read when the form is made. Knob changes write the master gain
 * or that input's gain property. UpdateControls copies those properties back with each knob's
 * signals blocked.
 */
#include "contraptions/ui/MonoMixerFrm.h"

#include <QSignalBlocker>

#include "contraptions/Mixers.h"
#include "contraptions/ui/FormParts.h"

using namespace twform;

namespace {

// Input columns are 45 pixels apart.
constexpr int ColumnStep = 45;
constexpr int KnobTop = 25;
constexpr int FirstKnobLeft = 60;
constexpr int FirstLabelLeft = 45;
// Wide enough for "12", right-aligned against the knob.
constexpr int NumberLabelWidth = 15;

}  // namespace

TMonoMixerForm::TMonoMixerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    UseDialogFont(*this);
    MakeLabel(*this, QStringLiteral("M"), 3, 21, 12);
    masterKnob_ = MakeKnob(*this, QStringLiteral("MasterKnob"), 15, KnobTop, 0.0, 1.0);
    connect(masterKnob_, &NXDWKnob::OnChange, this, [this](double value) { Mixer().MasterGain.SetValue(value); });

    const int inputs = Mixer().InputCount();
    for (int i = 0; i < inputs; ++i) {
        const QString number = QString::number(i + 1);
        // Column i's number label spans 45 + 45i to 60 + 45i, so its right edge meets the knob at
        // 60 + 45i; input 3 (i = 2) has its label at 135 and its knob at 150.
        inputLabels_.push_back(MakeLabel(*this, number, FirstLabelLeft + ColumnStep * i, 21, NumberLabelWidth,
                                         Qt::AlignRight));
        NXDWKnob* knob = MakeKnob(*this, QStringLiteral("Knob") + number, FirstKnobLeft + ColumnStep * i, KnobTop,
                                  0.0, 1.0);
        knob->setProperty("Tag", i);
        connect(knob, &NXDWKnob::OnChange, this, [this, i](double value) { GainKnobChange(i, value); });
        gainKnobs_.push_back(knob);
    }
    // The width reaches one column step past the last knob: with four inputs the last knob is at
    // 195, which gives 240. The height ends 5 pixels below the knobs.
    SetClientSize(gainKnobs_.back()->x() + ColumnStep, KnobTop + KnobSize + 5 - HeaderHeight);
}

QWMonoMixer& TMonoMixerForm::Mixer() const { return *static_cast<QWMonoMixer*>(Contraption().Processor()); }

void TMonoMixerForm::GainKnobChange(int index, double value) { Mixer().GainProperty(index).SetValue(value); }

void TMonoMixerForm::UpdateControls() {
    QWMonoMixer& mixer = Mixer();
    {
        const QSignalBlocker master(masterKnob_);
        masterKnob_->SetValue(mixer.MasterGain.Value());
    }
    for (std::size_t i = 0; i < gainKnobs_.size(); ++i) {
        const QSignalBlocker block(gainKnobs_[i]);
        gainKnobs_[i]->SetValue(mixer.GainProperty(static_cast<int>(i)).Value());
    }
    TContraptionForm::UpdateControls();
}

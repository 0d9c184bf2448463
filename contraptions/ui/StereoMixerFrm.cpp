#include "contraptions/ui/StereoMixerFrm.h"

#include <QSignalBlocker>

#include "contraptions/Mixers.h"
#include "contraptions/ui/FormParts.h"

using namespace twform;

namespace {

// Pair columns are 45 pixels apart.
constexpr int ColumnStep = 45;
constexpr int KnobTop = 35;
constexpr int FirstKnobLeft = 55;
constexpr int FirstLabelLeft = 45;
// A pair's label is centred over its knob: 10 pixels either side of it.
constexpr int PairLabelWidth = KnobSize + 20;

}  // namespace

TStereoMixerForm::TStereoMixerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    UseDialogFont(*this);
    MakeLabel(*this, QStringLiteral("Master"), 0, 21, FirstLabelLeft);
    masterKnob_ = MakeKnob(*this, QStringLiteral("MasterKnob"), 10, KnobTop, 0.0, 1.0);
    connect(masterKnob_, &NXDWKnob::OnChange, this, [this](double value) { Mixer().MasterGain.SetValue(value); });

    const int pairs = Mixer().InputCount();
    for (int i = 0; i < pairs; ++i) {
        const QString text = QStringLiteral("%1 & %2").arg(2 * i + 1).arg(2 * i + 2);
        pairLabels_.push_back(
            MakeLabel(*this, text, FirstLabelLeft + ColumnStep * i, 21, PairLabelWidth, Qt::AlignHCenter));
        NXDWKnob* knob = MakeKnob(*this, QStringLiteral("Knob%1").arg(i + 1), FirstKnobLeft + ColumnStep * i, KnobTop,
                                  0.0, 1.0);
        knob->setProperty("Tag", i);
        connect(knob, &NXDWKnob::OnChange, this, [this, i](double value) { GainKnobChange(i, value); });
        gainKnobs_.push_back(knob);
    }
    SetClientSize(gainKnobs_.back()->x() + ColumnStep, KnobTop + KnobSize + 5 - HeaderHeight);
}

QWStereoMixer& TStereoMixerForm::Mixer() const { return *static_cast<QWStereoMixer*>(Contraption().Processor()); }

void TStereoMixerForm::GainKnobChange(int index, double value) { Mixer().GainProperty(index).SetValue(value); }

void TStereoMixerForm::UpdateControls() {
    QWStereoMixer& mixer = Mixer();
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

/*
 * Builds the mixer editor with a master knob and one gain knob per input pair of QWStereoMixer,
 * spaced to fit the widest caption. Each knob writes its own property on change; UpdateControls
 * loads them with signals blocked so nothing is written back.
 */
#include "contraptions/ui/StereoMixerFrm.h"

#include <QFontMetrics>
#include <QSignalBlocker>

#include <algorithm>

#include "contraptions/Mixers.h"
#include "contraptions/ui/FormParts.h"

using namespace twform;

namespace {

// Pair columns are at least 45 pixels apart, more where the captions of the
// two-digit pairs need it.
constexpr int MinColumnStep = 45;
constexpr int KnobTop = 35;
constexpr int FirstKnobLeft = 55;
constexpr int FirstLabelLeft = 45;
// A pair's label is centred over its knob: 10 pixels either side of it.
constexpr int PairLabelWidth = KnobSize + 20;

// Pair 0 reads "1 & 2", pair 5 "11 & 12".
QString PairText(int pair) { return QStringLiteral("%1 & %2").arg(2 * pair + 1).arg(2 * pair + 2); }

}  // namespace

TStereoMixerForm::TStereoMixerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    UseDialogFont(*this);
    MakeLabel(*this, QStringLiteral("Master"), 3, 21, FirstLabelLeft - 3);
    masterKnob_ = MakeKnob(*this, QStringLiteral("MasterKnob"), 10, KnobTop, 0.0, 1.0);
    connect(masterKnob_, &NXDWKnob::OnChange, this, [this](double value) { Mixer().MasterGain.SetValue(value); });

    const int pairs = Mixer().InputCount();
    // The widest caption is the last pair's; two spaces keep it apart from the next.
    const QFontMetrics metrics(Body()->font());
    // Assumes at least one pair, since the last pair's caption is measured and the last knob sizes
    // the window.
    const int step = std::max(MinColumnStep, metrics.horizontalAdvance(PairText(pairs - 1) + QStringLiteral("  ")));
    const int labelWidth = std::max(PairLabelWidth, step);
    for (int i = 0; i < pairs; ++i) {
        // With a step of 45, the third pair's knob sits at 55 + 2 * 45 = 145.
        const int knobLeft = FirstKnobLeft + step * i;
        // Shifting left by half the extra width centres a label that is wider than its knob over
        // that knob.
        pairLabels_.push_back(MakeLabel(*this, PairText(i), knobLeft + (KnobSize - labelWidth) / 2, 21, labelWidth,
                                        Qt::AlignHCenter));
        NXDWKnob* knob = MakeKnob(*this, QStringLiteral("Knob%1").arg(i + 1), knobLeft, KnobTop, 0.0, 1.0);
        knob->setProperty("Tag", i);
        connect(knob, &NXDWKnob::OnChange, this, [this, i](double value) { GainKnobChange(i, value); });
        gainKnobs_.push_back(knob);
    }
    // The window ends one column step past the last knob's left edge.
    SetClientSize(gainKnobs_.back()->x() + step, KnobTop + KnobSize + 5 - HeaderHeight);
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
        // Blocked so loading sends nothing back to the mixer.
        const QSignalBlocker block(gainKnobs_[i]);
        gainKnobs_[i]->SetValue(mixer.GainProperty(static_cast<int>(i)).Value());
    }
    TContraptionForm::UpdateControls();
}

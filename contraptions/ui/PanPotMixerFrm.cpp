/*
 * Builds a pan-pot mixer's editor: a master gain knob and, for each input of the processor, a pan
 * knob above a gain knob, all made when the form is. Every knob writes its property when it
 * changes, with the input's index captured in its lambda. UpdateControls copies the master, pan
 * and gain values back with their signals blocked.
 */
#include "contraptions/ui/PanPotMixerFrm.h"

#include <QSignalBlocker>

#include "contraptions/Mixers.h"
#include "contraptions/ui/FormParts.h"

using namespace twform;

namespace {

// Input columns are 45 pixels apart.
constexpr int ColumnStep = 45;
constexpr int PanTop = 25;
constexpr int GainTop = 65;
constexpr int FirstKnobLeft = 75;
constexpr int FirstLabelLeft = 60;
// Wide enough for "12", right-aligned against the pan knob.
constexpr int NumberLabelWidth = 15;

}  // namespace

TPanPotMixerForm::TPanPotMixerForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    UseDialogFont(*this);
    MakeLabel(*this, QStringLiteral("Pan:"), 3, 21, 31);
    // Level with the gain knobs' upper half, below the master knob's caption.
    MakeLabel(*this, QStringLiteral("Gain:"), 3, 66, 31);
    MakeLabel(*this, QStringLiteral("Master"), 34, 51, 40);
    masterKnob_ = MakeKnob(*this, QStringLiteral("MasterKnob"), 34, GainTop, 0.0, 1.0);
    connect(masterKnob_, &NXDWKnob::OnChange, this, [this](double value) { Mixer().MasterGain.SetValue(value); });

    const int inputs = Mixer().InputCount();
    for (int i = 0; i < inputs; ++i) {
        const int left = FirstKnobLeft + ColumnStep * i;
        // The number label is 15 wide at 60 + 45i, so it ends where the column's knobs begin at 75
        // + 45i.
        inputLabels_.push_back(MakeLabel(*this, QString::number(i + 1), FirstLabelLeft + ColumnStep * i, 21,
                                         NumberLabelWidth, Qt::AlignRight));
        // The first input's knobs take the names Knob1 and Knob2; later inputs get PanKnobN and
        // GainKnobN, with N counting from 2.
        NXDWKnob* pan = MakeKnob(*this, i == 0 ? QStringLiteral("Knob1") : QStringLiteral("PanKnob%1").arg(i + 1),
                                 left, PanTop, 0.0, 1.0);
        NXDWKnob* gain = MakeKnob(*this, i == 0 ? QStringLiteral("Knob2") : QStringLiteral("GainKnob%1").arg(i + 1),
                                  left, GainTop, 0.0, 1.0);
        pan->setProperty("Tag", i);
        gain->setProperty("Tag", i);
        connect(pan, &NXDWKnob::OnChange, this, [this, i](double value) { Mixer().PanProperty(i).SetValue(value); });
        connect(gain, &NXDWKnob::OnChange, this, [this, i](double value) { Mixer().GainProperty(i).SetValue(value); });
        panKnobs_.push_back(pan);
        gainKnobs_.push_back(gain);
    }
    // The width runs one step past the last column: two inputs put the last knobs at 120, for a
    // width of 165. The height ends 5 pixels below the gain row, at 105 in window terms.
    SetClientSize(gainKnobs_.back()->x() + ColumnStep, GainTop + KnobSize + 5 - HeaderHeight);
}

QWPanPotMixer& TPanPotMixerForm::Mixer() const { return *static_cast<QWPanPotMixer*>(Contraption().Processor()); }

void TPanPotMixerForm::UpdateControls() {
    QWPanPotMixer& mixer = Mixer();
    {
        const QSignalBlocker master(masterKnob_);
        masterKnob_->SetValue(mixer.MasterGain.Value());
    }
    for (std::size_t i = 0; i < gainKnobs_.size(); ++i) {
        // The pan and gain vectors are filled together, so one index serves both.
        const QSignalBlocker pan(panKnobs_[i]), gain(gainKnobs_[i]);
        panKnobs_[i]->SetValue(mixer.PanProperty(static_cast<int>(i)).Value());
        gainKnobs_[i]->SetValue(mixer.GainProperty(static_cast<int>(i)).Value());
    }
    TContraptionForm::UpdateControls();
}

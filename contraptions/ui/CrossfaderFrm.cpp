/*
 * Builds the Crossfader editor and keeps its controls and the processor's four properties in step
 * both ways. The constructor lays out a master knob, a knob per inlet pair and a horizontal fade
 * slider, and wires each control's change signal to set its property on the processor.
 * UpdateControls copies the property values back into the controls with their signals blocked, so
 * the refresh writes nothing back, then lets the base form refresh.
 */
#include "contraptions/ui/CrossfaderFrm.h"

#include <QSignalBlocker>

#include "contraptions/Crossfader.h"
#include "contraptions/ui/FormParts.h"
#include "controls/NXDWSlider.h"

using namespace twform;

namespace {

// Tops count from the window's top with the header included; the knobs take them as they are,
// while the fader, placed on Body() directly, takes off HeaderHeight itself.
constexpr int ControlTop = 34;
constexpr int LabelTop = 20;
// Levels go up to 1.5, half again above unity, to make up for a quiet source.
constexpr double MaxLevel = 1.5;

}  // namespace

TCrossfaderForm::TCrossfaderForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    UseDialogFont(*this);
    // The height is given as 74 less the header, the same offset the fader's geometry takes off
    // ControlTop.
    SetClientSize(292, 74 - HeaderHeight);

    MakeLabel(*this, QStringLiteral("Master"), 1, LabelTop, 44, Qt::AlignHCenter);
    masterKnob_ = MakeKnob(*this, QStringLiteral("MasterKnob"), 3, ControlTop, 0.0, MaxLevel);
    MakeLabel(*this, QStringLiteral("1 & 2"), 41, LabelTop, 55, Qt::AlignHCenter);
    knob1_ = MakeKnob(*this, QStringLiteral("Knob1"), 51, ControlTop, 0.0, MaxLevel);

    fader_ = new NXDWSlider(Body());
    fader_->setObjectName(QStringLiteral("Fader"));
    fader_->SetOrientation(soHorizontal);
    fader_->SetMin(0.0);
    fader_->SetMax(1.0);
    fader_->setGeometry(96, ControlTop - HeaderHeight, 144, 35);
    fader_->SetValueFormatter(twvalue::FactorText);

    MakeLabel(*this, QStringLiteral("3 & 4"), 241, LabelTop, 55, Qt::AlignHCenter);
    knob2_ = MakeKnob(*this, QStringLiteral("Knob2"), 251, ControlTop, 0.0, MaxLevel);

    // Each lambda fetches the processor again on every change, so it sets whichever QWCrossfader
    // the contraption holds at that moment.
    connect(masterKnob_, &NXDWKnob::OnChange, this, [this](double v) { Crossfader().MasterGain.SetValue(v); });
    connect(knob1_, &NXDWKnob::OnChange, this, [this](double v) { Crossfader().TrimA.SetValue(v); });
    connect(fader_, &NXDWSlider::OnChange, this, [this](double v) { Crossfader().Fade.SetValue(v); });
    connect(knob2_, &NXDWKnob::OnChange, this, [this](double v) { Crossfader().TrimB.SetValue(v); });
}

// The processor is cast to QWCrossfader as it is, so this form may only be made for a contraption
// whose processor is one.
QWCrossfader& TCrossfaderForm::Crossfader() const { return *static_cast<QWCrossfader*>(Contraption().Processor()); }

void TCrossfaderForm::UpdateControls() {
    QWCrossfader& crossfader = Crossfader();
    {
        // Blocked, the controls' OnChange signals do not echo the values just read straight back
        // into the properties.
        const QSignalBlocker master(masterKnob_), a(knob1_), fade(fader_), b(knob2_);
        masterKnob_->SetValue(crossfader.MasterGain.Value());
        knob1_->SetValue(crossfader.TrimA.Value());
        fader_->SetValue(crossfader.Fade.Value());
        knob2_->SetValue(crossfader.TrimB.Value());
    }
    // The base form's refresh runs after this form's own controls have been set.
    TContraptionForm::UpdateControls();
}

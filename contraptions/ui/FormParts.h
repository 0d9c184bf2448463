// Small builders shared by the mixer, equaliser and additive editors. Positions
// are given in the window's coordinates, the header included, as the layouts
// are drawn; they land on the form's body below the header.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include "controls/nxdwknob.h"
#include "framework/ui/ContraptionForm.h"
#include "framework/ui/valueformats.h"

namespace twform {

// Every knob of these editors is 35 pixels square.
inline constexpr int KnobSize = 35;
// Labels are one line of the 11-pixel dialog font.
inline constexpr int LabelHeight = 13;

// The layouts are measured for the small dialog font of 11 pixels.
inline void UseDialogFont(TContraptionForm& form) {
    QFont small = form.Body()->font();
    small.setPixelSize(11);
    form.Body()->setFont(small);
}

inline NXDWKnob* MakeKnob(TContraptionForm& form, const QString& name, int x, int y, double min, double max,
                          NXDWKnobScale scale = ksLinear) {
    auto* knob = new NXDWKnob(form.Body());
    knob->setObjectName(name);
    // The maximum first: a logarithmic knob never sees a range through zero.
    knob->SetMax(max);
    knob->SetMin(min);
    knob->SetScale(scale);
    knob->SetValueFormatter(twvalue::FactorText);  // levels and pans; editors with units say so
    knob->setGeometry(x, y - TContraptionForm::HeaderHeight, KnobSize, KnobSize);
    return knob;
}

inline QLabel* MakeLabel(TContraptionForm& form, const QString& text, int x, int y, int width,
                         Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(text, form.Body());
    label->setAlignment(alignment | Qt::AlignTop);
    label->setGeometry(x, y - TContraptionForm::HeaderHeight, width, LabelHeight);
    return label;
}

}  // namespace twform

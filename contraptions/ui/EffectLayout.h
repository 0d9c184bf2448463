// Small layout helpers shared by the effect editors: captions and horizontal
// sliders in rows.
#pragma once

#include <QLabel>

#include "controls/NXDWSlider.h"
#include "framework/ui/valueformats.h"

namespace tweffects {

inline QLabel* Caption(QWidget* parent, const char* text, int x, int y) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// A horizontal slider over min..max at (x, y), w × 22, named name; its readout
// writes a plain factor unless the editor gives it a unit.
inline NXDWSlider* HorizontalSlider(QWidget* parent, const char* name, double min, double max,
                                    NXDWSliderScale scale, int x, int y, int w) {
    auto* slider = new NXDWSlider(parent);
    slider->setObjectName(name);
    slider->SetOrientation(soHorizontal);
    slider->SetMax(max);
    slider->SetMin(min);
    slider->SetScale(scale);  // after the range: a logarithmic scale needs min > 0
    slider->SetValueFormatter(twvalue::FactorText);
    slider->setGeometry(x, y, w, 22);
    return slider;
}

}  // namespace tweffects

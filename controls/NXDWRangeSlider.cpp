#include "controls/NXDWRangeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

namespace {

// Which ends a drag moves under the held keys.
struct Movers {
    bool low, high;
};

Movers MoversFor(Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier, alt = modifiers & Qt::AltModifier;
    if (shift && !alt) return {false, true};
    if (alt && !shift) return {true, false};
    return {true, true};
}

// The modifier state after a key event: some systems report a modifier key's
// own press or release in the state only from the next event on.
Qt::KeyboardModifiers ModifiersAfter(const QKeyEvent* event, bool pressed) {
    Qt::KeyboardModifiers m = event->modifiers();
    Qt::KeyboardModifier own = Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Shift: own = Qt::ShiftModifier; break;
    case Qt::Key_Alt: own = Qt::AltModifier; break;
    case Qt::Key_Control: own = Qt::ControlModifier; break;
    default: break;
    }
    if (own != Qt::NoModifier) {
        if (pressed)
            m |= own;
        else
            m &= ~own;
    }
    return m;
}

double SameMagnitude(double change, double magnitude) { return change > 0 ? std::abs(magnitude) : -std::abs(magnitude); }

}  // namespace

NXDWRangeSlider::NXDWRangeSlider(QWidget* parent) : NXDWSliderBase(parent, 7, 14, 6) {
    setFocusPolicy(Qt::ClickFocus);
    resize(sizeHint());
}

QSize NXDWRangeSlider::sizeHint() const { return Orientation() == rsVertical ? QSize(20, 100) : QSize(100, 20); }

void NXDWRangeSlider::SetValue0(double value) {
    const double f = PositionOf(value);
    if (f == f0_) return;
    f0_ = f;
    update(GrooveRect());
}

void NXDWRangeSlider::SetValue1(double value) {
    const double f = PositionOf(value);
    if (f == f1_) return;
    f1_ = f;
    update(GrooveRect());
}

void NXDWRangeSlider::RestoreValues(const std::vector<double>& values) {
    SetValue0(values.at(0));
    SetValue1(values.at(1));
}

NXDWRangeSliderScale NXDWRangeSlider::Scale() const {
    switch (ScaleKind()) {
    case skLogarithmic: return rscLogarithmic;
    case skOctave: return rscOctave;
    default: return rscLinear;
    }
}

void NXDWRangeSlider::SetScale(NXDWRangeSliderScale scale) {
    SetScaleKind(scale == rscLogarithmic ? skLogarithmic : scale == rscOctave ? skOctave : skLinear);
}

std::vector<NXDWSliderBase::ThumbView> NXDWRangeSlider::Thumbs() const {
    // The high thumb starts where a low thumb at the same position ends.
    return {{OffsetOf(f0_), Pressed0()}, {OffsetOf(f1_) + 7, Pressed1()}};
}

NXDWRangeSlider::Step NXDWRangeSlider::DragStep(double f0, double f1, double h, Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier, alt = modifiers & Qt::AltModifier;
    double d0 = h, d1 = h;
    if (shift && alt)
        d0 = -h;  // about the centre
    else if (shift)
        d0 = 0;
    else if (alt)
        d1 = 0;

    if (f0 + d0 < 0) {
        d0 = -f0;
        if (d1 != 0) d1 = SameMagnitude(d1, d0);
    }
    if (f1 + d1 > 1) {
        d1 = 1 - f1;
        if (d0 != 0) d0 = SameMagnitude(d0, d1);
    }
    if (f0 + d0 > f1 + d1) {
        if (d0 != 0 && d1 != 0) {  // both move: they meet halfway
            const double gap = f1 - f0;
            d0 = gap / 2;
            d1 = -gap / 2;
        } else if (d0 != 0) {
            d0 = f1 - f0;
        } else {
            d1 = f0 - f1;
        }
    }
    return {std::max(f0 + d0, 0.0), std::min(f1 + d1, 1.0)};
}

void NXDWRangeSlider::ShowPressed(Qt::KeyboardModifiers modifiers) {
    const Movers m = MoversFor(modifiers);
    if (m.low == pressed0_ && m.high == pressed1_) return;
    pressed0_ = m.low;
    pressed1_ = m.high;
    update(GrooveRect());
}

void NXDWRangeSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    lastPos_ = event->position().toPoint();
    setFocus(Qt::MouseFocusReason);
    dragging_ = true;
    pressed0_ = pressed1_ = false;
    ShowPressed(event->modifiers());
    update(GrooveRect());
}

void NXDWRangeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const QPoint pos = event->position().toPoint();
    ShowPressed(event->modifiers());
    const int travel = Travel();
    if (travel > 0) {
        const int d = Vertical() ? lastPos_.y() - pos.y() : pos.x() - lastPos_.x();
        const double k = (event->modifiers() & Qt::ControlModifier) ? 0.1 : 1.0;
        const Step s = DragStep(f0_, f1_, k * d / travel, event->modifiers());
        f0_ = s.f0;
        f1_ = s.f1;
    }
    lastPos_ = pos;
    update(GrooveRect());
    Q_EMIT OnChange(Value0(), Value1());
}

void NXDWRangeSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    update(GrooveRect());
    if (rect().contains(event->position().toPoint())) Q_EMIT OnClick();
}

void NXDWRangeSlider::keyPressEvent(QKeyEvent* event) {
    if (dragging_) ShowPressed(ModifiersAfter(event, true));
    NXDWSliderBase::keyPressEvent(event);
}

void NXDWRangeSlider::keyReleaseEvent(QKeyEvent* event) {
    if (dragging_) ShowPressed(ModifiersAfter(event, false));
    NXDWSliderBase::keyReleaseEvent(event);
}

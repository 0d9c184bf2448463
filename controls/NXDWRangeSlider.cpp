/*
 * Implements the two-thumb range slider on top of NXDWSliderBase. Each end is held as a normalised
 * position (f0_, f1_ in 0..1) and, optionally, as the exact number last written or typed, which is
 * kept until that end moves. Drags and wheel notches go through DragStep, and typed entry goes
 * through TakeTypedValue. Each of these writes the positions, drops exactness for any end that
 * moved, repaints the groove and calls Report, which emits OnChange with the exact values. While a
 * drag is under way, the held modifiers decide which thumbs move and which show pressed, and key
 * events re-evaluate them so the display follows a modifier pressed mid-drag.
 */
#include "controls/NXDWRangeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// Which ends a drag moves under the held keys.
struct Movers {
    // low is true when the low end moves, high is true when the high end moves.
    bool low, high;
};

// Shift alone moves only the high end and Alt alone only the low end. With neither or both held,
// both ends move, which matches DragStep, where Shift+Alt moves both ends in opposite directions.
// Ctrl plays no part in this choice.
Movers MoversFor(Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier, alt = modifiers & Qt::AltModifier;
    if (shift && !alt) return {false, true};
    if (alt && !shift) return {true, false};
    return {true, true};
}

// The modifier state after a key event: some systems report a modifier key's
// own press or release in the state only from the next event on.
Qt::KeyboardModifiers ModifiersAfter(const QKeyEvent* event, bool pressed) {
    // Any other key leaves the reported state as it is; only a Shift, Alt or Control key adds or
    // removes its own bit.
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

// Returns the size of magnitude with the sign of change; a change of zero counts as negative.
// DragStep uses it to cut the other end's step down to the clamped end's size, so the width or the
// centre of the range is kept.
double SameMagnitude(double change, double magnitude) { return change > 0 ? std::abs(magnitude) : -std::abs(magnitude); }

}  // namespace

// The travel loss of 14 equals two 7-pixel thumbs, since the high thumb is drawn 7 pixels past the
// low thumb's offset.
NXDWRangeSlider::NXDWRangeSlider(QWidget* parent) : NXDWSliderBase(parent, 7, 14, 6) { resize(sizeHint()); }

QSize NXDWRangeSlider::sizeHint() const { return Orientation() == rsVertical ? QSize(20, 100) : QSize(100, 20); }

void NXDWRangeSlider::SetValue0(double value) {
    exact0_.reset();
    // A value outside [min, max] is not kept as exact, so Exact0 then reports the clamped
    // position's value rather than a number the thumb cannot show.
    if (InRange(value)) exact0_ = value;
    const double f = PositionOf(value);
    // exact0_ has already been updated at this point, so writing a different exact value that maps
    // to the same position still changes what is reported.
    if (f == f0_) return;
    f0_ = f;
    update(GrooveRect());
    Assist().Refresh();
}

void NXDWRangeSlider::SetValue1(double value) {
    exact1_.reset();
    if (InRange(value)) exact1_ = value;
    const double f = PositionOf(value);
    if (f == f1_) return;
    f1_ = f;
    update(GrooveRect());
    Assist().Refresh();
}

QString NXDWRangeSlider::ValueText() const {
    return FormatValue(Value0()) + QStringLiteral(" \u2013 ") + FormatValue(Value1());
}

void NXDWRangeSlider::RestoreValues(const std::vector<double>& values) {
    // Taken before the setters run, because SetValue0/SetValue1 reset or replace the exact values.
    // The incoming values are ValueOf positions, not the exact numbers.
    const std::optional<double> exact0 = exact0_, exact1 = exact1_;
    SetValue0(values.at(0));
    SetValue1(values.at(1));
    // Still exact where the new range holds them.
    exact0_ = exact0 && InRange(*exact0) ? exact0 : std::nullopt;
    exact1_ = exact1 && InRange(*exact1) ? exact1 : std::nullopt;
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
    // By default both ends move by h together. With Shift+Alt a positive h widens the range,
    // because the low end goes down as the high end goes up.
    double d0 = h, d1 = h;
    if (shift && alt)
        d0 = -h;  // about the centre
    else if (shift)
        d0 = 0;
    else if (alt)
        d1 = 0;

    // A clamp on one end shrinks a moving other end to the same size. For example, f0=0.1, f1=0.5,
    // h=-0.3 with no keys gives d0=-0.1 and d1=-0.1, so the result is 0..0.4 and the width is
    // kept.
    if (f0 + d0 < 0) {
        d0 = -f0;
        if (d1 != 0) d1 = SameMagnitude(d1, d0);
    }
    // With Shift+Alt, f0=0.05, f1=0.5 and h=0.1, the first clamp gives d0=-0.05 and d1=0.05, so
    // the result is 0..0.55, still centred on 0.275.
    if (f1 + d1 > 1) {
        d1 = 1 - f1;
        if (d0 != 0) d0 = SameMagnitude(d0, d1);
    }
    // Crossing can only come from narrowing with Shift+Alt or from a single-end move. For example,
    // f0=0.4, f1=0.5 and h=-0.2 give d0=0.2 and d1=-0.2; the gap is 0.1, so both ends meet at
    // 0.45.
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
    // The final max and min keep floating-point leftovers from the sums inside 0..1.
    return {std::max(f0 + d0, 0.0), std::min(f1 + d1, 1.0)};
}

void NXDWRangeSlider::ShowPressed(Qt::KeyboardModifiers modifiers) {
    const Movers m = MoversFor(modifiers);
    // Returns early, with no repaint, when the held keys leave the pressed thumbs as they are.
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
    // Both flags are cleared before ShowPressed so that they are worked out fresh from the
    // modifiers held at the press.
    pressed0_ = pressed1_ = false;
    ShowPressed(event->modifiers());
    update(GrooveRect());
    Assist().SetDragging(true);
}

void NXDWRangeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const QPoint pos = event->position().toPoint();
    ShowPressed(event->modifiers());
    const int travel = Travel();
    // A track too short to travel moves nothing, but the event still repaints and reports.
    if (travel > 0) {
        // Upward counts as positive on a vertical slider. For example, a 10-pixel drag over a
        // travel of 86 gives h≈0.116, and with Ctrl held it gives ≈0.0116.
        const int d = Vertical() ? lastPos_.y() - pos.y() : pos.x() - lastPos_.x();
        const double k = (event->modifiers() & Qt::ControlModifier) ? 0.1 : 1.0;
        const Step s = DragStep(f0_, f1_, k * d / travel, event->modifiers());
        // Exactness is dropped only for an end whose position actually changed, so the untouched
        // end keeps its typed number.
        if (s.f0 != f0_) exact0_.reset();
        if (s.f1 != f1_) exact1_.reset();
        f0_ = s.f0;
        f1_ = s.f1;
    }
    lastPos_ = pos;
    update(GrooveRect());
    Report();
}

void NXDWRangeSlider::Report() {
    Assist().Refresh();
    // Emits the exact values where they are still held, and the position-derived values otherwise.
    Q_EMIT OnChange(Exact0(), Exact1());
}

void NXDWRangeSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    update(GrooveRect());
    const bool inside = rect().contains(event->position().toPoint());
    Assist().SetHovered(inside);
    Assist().SetDragging(false);
    // OnClick fires only when the button is released over the control.
    if (inside) Q_EMIT OnClick();
}

void NXDWRangeSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Ends the drag that the preceding press started before the entry box opens.
    dragging_ = false;
    update(GrooveRect());
    Assist().SetDragging(false);
    BeginValueEntry(EndNear(event->position().toPoint()));
}

int NXDWRangeSlider::EndNear(QPoint pos) const {
    // The end whose thumb centre lies nearer the point along the track.
    const double along = Vertical() ? TrackLength() - 1 - pos.y() : pos.x();
    const double centre0 = OffsetOf(f0_) + 3.5, centre1 = OffsetOf(f1_) + 7 + 3.5;
    return std::abs(along - centre1) < std::abs(along - centre0) ? 1 : 0;
}

void NXDWRangeSlider::MoveEndTo(int end, double position) {
    // A non-finite position goes to 0. Clamping to the other end keeps the ends from crossing; for
    // example, end 0 asked for 0.8 with f1=0.6 stops at 0.6.
    double f = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    if (end == 0) {
        f = std::min(f, f1_);
        if (f == f0_) return;
        f0_ = f;
        exact0_.reset();
    } else {
        f = std::max(f, f0_);
        if (f == f1_) return;
        f1_ = f;
        exact1_.reset();
    }
    update(GrooveRect());
    Report();
}

void NXDWRangeSlider::wheelEvent(QWheelEvent* event) {
    // Taken even at the ends: the pane around must not scroll instead.
    event->accept();
    const double notches = NXWheelNotches(event);
    if (notches == 0.0) return;
    const double k = (event->modifiers() & Qt::ControlModifier) ? NXFineWheelFactor : 1.0;
    // Runs through DragStep, so Shift, Alt and Shift+Alt choose the moving ends exactly as they do
    // for a drag, and Ctrl scales the step by NXFineWheelFactor.
    const Step s = DragStep(f0_, f1_, notches * NXWheelStep * k, event->modifiers());
    if (s.f0 != f0_) exact0_.reset();
    if (s.f1 != f1_) exact1_.reset();
    f0_ = s.f0;
    f1_ = s.f1;
    update(GrooveRect());
    Report();
}

void NXDWRangeSlider::BeginValueEntry(int end) {
    // Any end other than 1 opens the low end.
    const int which = end == 1 ? 1 : 0;
    Assist().BeginEntry(FormatValue(which == 1 ? Value1() : Value0()),
                        [this, which](const QString& text) { return TakeTypedValue(which, text); });
    if (NXValueEntry* entry = Assist().Entry())
        entry->setToolTip(which == 1 ? QStringLiteral("High end") : QStringLiteral("Low end"));
}

QString NXDWRangeSlider::TakeTypedValue(int end, const QString& text) {
    const std::optional<double> value = Assist().Parse(text, FormatValue(end == 1 ? Value1() : Value0()));
    // RangeRefusal words the message differently for text that is not a number and for a number
    // outside the range.
    if (!value || !InRange(*value)) return RangeRefusal(value.has_value());
    // The ends never cross: the low end stays at or below the high one.
    if (end == 0 && *value > Exact1())
        return QStringLiteral("The low end cannot pass the high end (%1).").arg(FormatValue(Value1()));
    if (end == 1 && *value < Exact0())
        return QStringLiteral("The high end cannot pass the low end (%1).").arg(FormatValue(Value0()));
    if (end == 0) {
        f0_ = PositionOf(*value);
        exact0_ = *value;
    } else {
        f1_ = PositionOf(*value);
        exact1_ = *value;
    }
    update(GrooveRect());
    Report();
    return {};
}

void NXDWRangeSlider::keyPressEvent(QKeyEvent* event) {
    // Only Enter alone, on either keypad, or with Shift, opens entry; other combinations and keys
    // pressed during a drag pass to the base class.
    if (!dragging_ && IsEnter(event) && (event->modifiers() & ~Qt::KeypadModifier & ~Qt::ShiftModifier) == 0) {
        BeginValueEntry(event->modifiers() & Qt::ShiftModifier ? 1 : 0);
        return;
    }
    // During a drag, pressing a modifier key updates the pressed thumbs straight away.
    if (dragging_) ShowPressed(ModifiersAfter(event, true));
    NXDWSliderBase::keyPressEvent(event);
}

void NXDWRangeSlider::keyReleaseEvent(QKeyEvent* event) {
    // Releasing a modifier key during a drag likewise updates the pressed thumbs straight away.
    if (dragging_) ShowPressed(ModifiersAfter(event, false));
    NXDWSliderBase::keyReleaseEvent(event);
}

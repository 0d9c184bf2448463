/*
 * A rotary knob that stores only a normalised position f_ from 0 to 1 and derives its value from
 * min, max and a linear or logarithmic scale, converting back the same way when a value is
 * written. Value writes, mouse drags, the wheel and typed entry all go through SetPosition, which
 * clamps, repaints the old and new pointer areas and refreshes the assist_ helper. written_ keeps
 * the exact number last written or typed, and hand moves clear it. A value write emits OnChange
 * only when the position moves and loading_ is false.
 */
#include "controls/nxdwknob.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "controls/nxdraw.h"

namespace {

constexpr double Pi = std::numbers::pi;
// Half the angular width of the pointer, in radians.
constexpr double PointerSpread = 0.08;
// Tick lengths in pixels: ends, others; the face is inset by the tick length plus 3.
constexpr int EndTickLength = 5;
constexpr int TickLength = 4;
constexpr int TickInset = 7;
// Automatic ticks beyond this count would only blacken the ring.
constexpr int MaxAutoTicks = 1000;

// Angle of a normalised position: 0 at the lower left, 0.5 at the top, 1 at the
// lower right.
double AngleOf(double f) { return (1.5 * f + 0.25) * Pi; }

// Angle 0 points straight down and angles grow clockwise on screen, since y grows downward: pi/2
// is left, pi is up.
QPointF PointAt(QPointF centre, double radius, double angle) {
    return {centre.x() - radius * std::sin(angle), centre.y() + radius * std::cos(angle)};
}

// Adds 0.5 and truncates, which rounds half up for positive coordinates.
QPoint Rounded(QPointF p) { return {int(std::trunc(p.x() + 0.5)), int(std::trunc(p.y() + 0.5))}; }

QPointF CentreOf(const QRect& square) {
    return {square.left() + square.width() / 2.0, square.top() + square.height() / 2.0};
}

struct Pointer {
    std::array<QPoint, 4> corners;  // outer at +spread, outer at -spread, inner at -spread, inner at +spread
};

// Example for a 30-pixel face: b = 5, the outer radius is 10 and the inner one 15 - 10 = 5. The
// two outer corners sit at the outer radius either side of the angle, and both move by the same
// outer-to-inner step, giving a parallelogram.
Pointer PointerFor(const QRect& face, double f) {
    const double theta = AngleOf(f);
    const int w = face.width();
    const int b = w / 6;
    const double outer = w / 2.0 - b;
    const double inner = w / 2.0 - w / 3.0;
    const QPointF c = CentreOf(face);
    const QPointF along = PointAt(c, inner, theta) - PointAt(c, outer, theta);
    const QPointF o1 = PointAt(c, outer, theta + PointerSpread);
    const QPointF o2 = PointAt(c, outer, theta - PointerSpread);
    return {{Rounded(o1), Rounded(o2), Rounded(o2 + along), Rounded(o1 + along)}};
}

// QPainter angles are in sixteenths of a degree, counted anticlockwise from three o'clock; the
// rect is one pixel smaller so the one-pixel pen stays inside the square.
void Arc(QPainter& p, const QRect& square, int startDegrees, int spanDegrees, const QColor& color) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, 1));
    p.drawArc(QRect(square.left(), square.top(), square.width() - 1, square.height() - 1), startDegrees * 16,
              spanDegrees * 16);
}

}  // namespace

NXDWKnob::NXDWKnob(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole widget before drawing, so nothing beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tab reaches it, so that Enter can open its typed entry.
    setFocusPolicy(Qt::StrongFocus);
    resize(sizeHint());
}

// A range change writes the value back but is no value written: the readout
// keeps showing what it showed.
void NXDWKnob::SetMin(double min) {
    // SetValue moves the position to the old value within the new range and may emit OnChange;
    // written_ is saved and put back around it.
    const double value = Value();
    const std::optional<double> written = written_;
    min_ = min;
    SetValue(value);
    written_ = written;
}

void NXDWKnob::SetMax(double max) {
    const double value = Value();
    const std::optional<double> written = written_;
    max_ = max;
    SetValue(value);
    written_ = written;
}

double NXDWKnob::Value() const {
    return NXDWPositionToValue(f_, min_, max_, scale_ == ksLogarithmic ? skLogarithmic : skLinear);
}

void NXDWKnob::SetValue(double value) {
    const double before = f_;
    written_.reset();
    // A non-finite value is not kept as written.
    if (std::isfinite(value)) written_ = value;
    SetPosition(NXDWValueToPosition(value, min_, max_, scale_ == ksLogarithmic ? skLogarithmic : skLinear));
    if (f_ != before && !loading_) Q_EMIT OnChange(value);
}

void NXDWKnob::MoveTo(double position) {
    const double before = f_;
    written_.reset();
    SetPosition(position);
    if (f_ != before) Q_EMIT OnChange(Value());
}

void NXDWKnob::SetPosition(double f) {
    // A degenerate range gives no usable position; show the start.
    f = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
    // An unchanged position repaints nothing and leaves assist_ alone.
    if (f == f_) return;
    // The bounds are taken before the change so the update covers both the old pointer, to erase
    // it, and the new one.
    const QRect before = PointerBounds();
    f_ = f;
    update(before.united(PointerBounds()));
    assist_.Refresh();
}

void NXDWKnob::SetFrequency(double frequency) {
    frequency_ = frequency;
    // The frequency only shows with automatic ticks.
    if (tickStyle_ == tsAuto) update();
}

void NXDWKnob::SetTickStyle(NXDWTickStyle style) {
    tickStyle_ = style;
    update();
}

void NXDWKnob::SetScale(NXDWKnobScale scale) {
    scale_ = scale;
    update(PointerBounds());
}

void NXDWKnob::AddTick(double value) {
    // Values are kept in any order, duplicates included.
    ticks_.insert(ticks_.begin(), value);
    if (tickStyle_ == tsManual) update();
}

void NXDWKnob::ClearTicks() {
    ticks_.clear();
    if (tickStyle_ == tsManual) update();
}

QRect NXDWKnob::OuterSquare() const {
    // Example: a 48 x 32 widget gives a 32-pixel square at (8, 0).
    const int side = std::min(width(), height());
    return QRect((width() - side) / 2, (height() - side) / 2, side, side);
}

QRect NXDWKnob::FaceRect() const {
    QRect square = OuterSquare();
    // Must match the insets paintEvent applies, or PointerBounds would not cover the pointer it
    // drew.
    if (tickStyle_ != tsNone) square.adjust(TickInset, TickInset, -TickInset, -TickInset);
    return square.adjusted(2, 2, -2, -2);
}

std::array<QPoint, 4> NXDWKnob::PointerCorners() const { return PointerFor(FaceRect(), f_).corners; }

QRect NXDWKnob::PointerBounds() const {
    const auto corners = PointerCorners();
    QRect r(corners[0], corners[0]);
    for (const QPoint& p : corners) r = r.united(QRect(p, p));
    // Widened by 2 pixels around the corners' bounding box.
    return r.adjusted(-2, -2, 2, 2);
}

void NXDWKnob::paintEvent(QPaintEvent* event) {
    const NXSysColors c = NXSysColors::From(this);
    QPainter p(this);
    // Updates from SetPosition cover only the pointer areas, so only those are redrawn.
    p.setClipRegion(event->region());
    p.fillRect(rect(), c.BtnFace);

    QRect square = OuterSquare();
    // Below 8 pixels only the face colour is drawn.
    if (square.width() < 8) return;
    if (tickStyle_ != tsNone) {
        const QPointF centre = CentreOf(square);
        const double outer = square.width() / 2.0;
        p.setPen(QPen(c.BtnText, 1));
        auto tick = [&](double value, int length) {
            // Ticks sit at the linear fraction of their value, whatever the scale.
            const double f = (value - min_) / (max_ - min_);
            if (!std::isfinite(f)) return;
            const double theta = AngleOf(f);
            p.drawLine(Rounded(PointAt(centre, outer, theta)), Rounded(PointAt(centre, outer - length, theta)));
        };
        tick(min_, EndTickLength);
        tick(max_, EndTickLength);
        if (tickStyle_ == tsAuto) {
            if (frequency_ > 0) {
                // Example: min 0, max 1 and frequency 0.1 draw ticks at 0.1 to 0.9, nine beside
                // the two end ticks; the count cap ends a tiny frequency, and the negated test
                // also stops on NaN.
                for (int k = 1; k <= MaxAutoTicks; ++k) {
                    const double value = min_ + k * frequency_;
                    if (!(value < max_)) break;
                    tick(value, TickLength);
                }
            }
        } else if (tickStyle_ == tsManual) {
            for (double value : ticks_) tick(value, TickLength);
        }
        // The same inset FaceRect uses, so the well sits inside the ticks.
        square.adjust(TickInset, TickInset, -TickInset, -TickInset);
    }

    // The well: shaded upper-left half, lit lower-right half.
    Arc(p, square, 45, 180, c.BtnShadow);
    Arc(p, square, 225, 181, c.BtnHighlight);
    // The knob, raised out of the well.
    const QRect face = square.adjusted(2, 2, -2, -2);
    Arc(p, face.translated(1, 1), 45, 180, c.BtnHighlight);
    Arc(p, face.translated(-1, 0), 225, 181, c.BtnShadow);
    Arc(p, face.translated(0, -1), 225, 181, c.BtnShadow);
    Arc(p, face, 225, 181, c.DkShadow);

    // The pointer: a dark wedge whose edges are lit or shaded by the direction
    // they face.
    const Pointer pointer = PointerFor(face, f_);
    const auto& k = pointer.corners;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(c.DkShadow, 1));
    p.setBrush(c.DkShadow);
    p.drawPolygon(k.data(), 4);
    p.setBrush(Qt::NoBrush);
    const double theta = AngleOf(f_);
    auto edge = [&](QPoint a, QPoint b, bool shaded) {
        p.setPen(QPen(shaded ? c.BtnShadow : c.BtnHighlight, 1));
        p.drawLine(a, b);
    };
    // Each edge is shaded or lit by the range the angle falls in: at f = 0.5, where theta is pi,
    // the outer edge k0 to k1 and the side k1 to k2 are shaded and the other two lit.
    edge(k[0], k[1], Pi / 2 <= theta && theta <= 5 * Pi / 4);
    edge(k[1], k[2], 3 * Pi / 4 <= theta && theta <= 7 * Pi / 4);
    edge(k[2], k[3], !(Pi / 2 < theta && theta < 5 * Pi / 4));
    edge(k[3], k[0], !(3 * Pi / 4 <= theta && theta <= 7 * Pi / 4));

    // The dotted frame shows only for focus that came from Tab or Backtab.
    if (keyboardFocus_ && hasFocus()) {
        p.setPen(QPen(c.BtnText, 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void NXDWKnob::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    lastPos_ = event->position().toPoint();
    assist_.SetDragging(true);
}

void NXDWKnob::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const QPoint pos = event->position().toPoint();
    // 100 pixels upward sweep the whole range; sideways movement is ignored.
    written_.reset();
    // Example: moving up 25 pixels adds 0.25 to the position, which SetPosition then clamps to 0
    // to 1.
    SetPosition(f_ - 0.01 * (pos.y() - lastPos_.y()));
    lastPos_ = pos;
    Q_EMIT OnChange(Value());
}

void NXDWKnob::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    // OnClick comes only when the button is released over the knob, after any drag.
    const bool inside = rect().contains(event->position().toPoint());
    assist_.SetHovered(inside);
    assist_.SetDragging(false);
    if (inside) Q_EMIT OnClick();
}

void NXDWKnob::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A double click ends any drag and opens typed entry.
    dragging_ = false;
    assist_.SetDragging(false);
    BeginValueEntry();
}

void NXDWKnob::wheelEvent(QWheelEvent* event) {
    // Taken even at the end of the range: the pane around must not scroll instead.
    event->accept();
    const double notches = NXWheelNotches(event);
    if (notches == 0.0) return;
    // Shift multiplies each notch's step by NXFineWheelFactor.
    const double step = NXWheelStep * ((event->modifiers() & Qt::ShiftModifier) ? NXFineWheelFactor : 1.0);
    written_.reset();
    SetPosition(f_ + notches * step);
    Q_EMIT OnChange(Value());
}

void NXDWKnob::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only Enter alone, or with the keypad flag, opens entry; other keys go on to QWidget.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == 0) {
        BeginValueEntry();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NXDWKnob::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    assist_.SetHovered(true);
}

void NXDWKnob::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    assist_.SetHovered(false);
}

void NXDWKnob::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Mouse focus draws no dotted frame; the flag keeps its value until the next focus-in.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (keyboardFocus_) update();
}

void NXDWKnob::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (keyboardFocus_) update();
}

void NXDWKnob::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    assist_.Hide();
}

void NXDWKnob::BeginValueEntry() {
    // The callback answers with a message to show when the text is refused, or an empty string
    // when it is taken.
    assist_.BeginEntry(ValueText(), [this](const QString& text) { return TakeTypedValue(text); });
}

QString NXDWKnob::TakeTypedValue(const QString& text) {
    // lo and hi put the bounds in order, so an inverted range still gives a valid interval to
    // check against.
    const double lo = std::min(min_, max_), hi = std::max(min_, max_);
    const QString range = QStringLiteral("Type a value from %1 to %2").arg(assist_.Text(lo), assist_.Text(hi));
    const std::optional<double> value = assist_.Parse(text, ValueText());
    if (!value) return QStringLiteral("Not a number. ") + range + QLatin1Char('.');
    if (*value < lo || *value > hi) return QStringLiteral("Out of range. ") + range + QLatin1Char('.');
    // Set before SetPosition, which leaves it alone, so the readout keeps the typed number rather
    // than the value derived from the position.
    written_ = *value;
    SetPosition(NXDWValueToPosition(*value, min_, max_, scale_ == ksLogarithmic ? skLogarithmic : skLinear));
    assist_.Refresh();
    // Reported as typed, as a value write is: the property gets the exact number.
    Q_EMIT OnChange(*value);
    return {};
}

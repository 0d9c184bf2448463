/*
 * Holds the state and painting shared by one- and two-thumb sliders, together with the one-thumb
 * NXDWSlider. The base keeps the range, the scale kind, the tick settings and the orientation. It
 * converts values to positions in 0..1 and positions to pixel offsets, and paints the control from
 * two cached strip images, one plain and one pressed. Each strip holds the groove with a thumb in
 * its middle; drawing a window of the strip places that thumb at any offset. After the strip
 * windows come the groove ends and the ticks. Subclasses supply Thumbs for painting, and
 * CurrentValues and RestoreValues so that a change of range keeps their values. NXDWSlider emits
 * OnChange on a drag, a wheel notch, a typed entry or MoveTo, but never from SetValue.
 */
#include "controls/NXDWSlider.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>

#include "controls/nxdraw.h"

namespace {

// Width of the tick margin on each side across the track, in pixels.
constexpr int TickMargin = 5;
// Automatic ticks beyond this count would only fill the margins.
constexpr int MaxAutoTicks = 2000;

// Image source rectangles are in device pixels.
QRectF Scaled(const QRectF& r, qreal dpr) { return {r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr}; }

}  // namespace

// ---------------------------------------------------------------------------
// NXDWSliderBase

NXDWSliderBase::NXDWSliderBase(QWidget* parent, int thumbLength, int travelLoss, int tickLine)
    : QWidget(parent), thumbLength_(thumbLength), travelLoss_(travelLoss), tickLine_(tickLine) {
    // PaintSlider fills the whole rectangle first, so Qt need not clear the background before
    // painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tab reaches it, so that Enter can open its typed entry.
    setFocusPolicy(Qt::StrongFocus);
}

void NXDWSliderBase::SetMin(double min) {
    // The values are read before the bound changes so that RestoreValues can put the same values
    // back at their new positions. For example, 50 on a 0..100 linear slider sits at 0.5; after
    // SetMax(200) it is restored at 0.25 instead of turning into 100.
    const std::vector<double> values = CurrentValues();
    min_ = min;
    RestoreValues(values);
    update();
}

void NXDWSliderBase::SetMax(double max) {
    const std::vector<double> values = CurrentValues();
    max_ = max;
    RestoreValues(values);
    update();
}

void NXDWSliderBase::SetFrequency(double frequency) {
    frequency_ = frequency;
    // Repaints only when automatic ticks are shown, since the frequency affects nothing else.
    if (tickStyle_ == tsAuto) update();
}

void NXDWSliderBase::SetTickStyle(NXDWTickStyle style) {
    tickStyle_ = style;
    update();
}

void NXDWSliderBase::SetEndTicks(bool endTicks) {
    endTicks_ = endTicks;
    update();
}

void NXDWSliderBase::AddTick(double value) {
    // Each tick goes in front of the ones already added, so ticks_ holds them in reverse order of
    // adding.
    ticks_.insert(ticks_.begin(), value);
    if (tickStyle_ == tsManual) update();
}

void NXDWSliderBase::ClearTicks() {
    ticks_.clear();
    if (tickStyle_ == tsManual) update();
}

void NXDWSliderBase::SetVertical(bool vertical) {
    if (vertical_ == vertical) return;
    vertical_ = vertical;
    // EnsureStrips rebuilds the strips on the next paint once they are null.
    strips_[0] = strips_[1] = QImage();  // a new orientation needs new strips
    update();
}

void NXDWSliderBase::SetScaleKind(NXDWScaleKind scale) {
    scale_ = scale;
    // Only the groove is repainted, since the ticks are left out of this repaint.
    update(GrooveRect());
}

double NXDWSliderBase::PositionOf(double value) const {
    // Values outside the range clamp to an end of the track.
    const double f = NXDWValueToPosition(value, min_, max_, scale_);
    // A degenerate range gives no usable position; show the minimum end.
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

double NXDWSliderBase::ValueOf(double f) const { return NXDWPositionToValue(f, min_, max_, scale_); }

// Truncates toward zero, and the max keeps the offset at 0 or above; for example, f=0.5 over a
// travel of 89 gives 44.
int NXDWSliderBase::OffsetOf(double f) const { return std::max(0, int(std::trunc(f * Travel()))); }

int NXDWSliderBase::TrackLength() const { return vertical_ ? height() : width(); }

QRect NXDWSliderBase::GrooveRect() const {
    // When ticks are shown, the groove is inset by the 5-pixel tick margin on both sides across
    // the track.
    const int m = tickStyle_ != tsNone ? TickMargin : 0;
    return vertical_ ? NXRectLTRB(m, 0, width() - m, height()) : NXRectLTRB(0, m, width(), height() - m);
}

void NXDWSliderBase::BuildStrip(QImage& strip, bool pressed) const {
    const NXSysColors c = NXSysColors::From(this);
    const int length = TrackLength();
    // The thumb sits at length-thumbLength..length, so a window of length pixels can put it at any
    // offset. For example, with length 100 and thumb 11 the strip is 189 long with the thumb at
    // 89..100; a window from 89 shows the thumb at 0, and a window from 0 shows it at 89.
    const int stripLength = std::max(1, 2 * length - thumbLength_);
    const QSize size = vertical_ ? QSize(width(), stripLength) : QSize(stripLength, height());
    strip = NXMakeCanvasImage(size, devicePixelRatioF(), c.BtnFace);
    QPainter p(&strip);
    const QRect g = GrooveRect();
    // The groove's long sides: shaded and dark on the top or left, lit on the
    // bottom or right. Its ends are drawn on the control, not in the strip.
    if (vertical_) {
        NXVLine(p, g.left(), 0, stripLength, c.BtnShadow);
        NXVLine(p, g.left() + 1, 0, stripLength, c.DkShadow);
        NXVLine(p, g.right(), 0, stripLength, c.BtnHighlight);
    } else {
        NXHLine(p, 0, stripLength, g.top(), c.BtnShadow);
        NXHLine(p, 0, stripLength, g.top() + 1, c.DkShadow);
        NXHLine(p, 0, stripLength, g.bottom(), c.BtnHighlight);
    }
    // The thumb in the middle: at strip position length - thumbLength along the
    // track, counted from the end where the windows start.
    QRect thumb = vertical_ ? NXRectLTRB(g.left() + 1, length - thumbLength_, g.right(), length)
                            : NXRectLTRB(length - thumbLength_, g.top() + 1, length, g.bottom());
    // A thumb with no area is not drawn, and the strip keeps only the groove.
    if (thumb.width() <= 0 || thumb.height() <= 0) return;
    p.fillRect(thumb, c.BtnFace);
    NXFrame3D(p, thumb, c.BtnHighlight, c.DkShadow);
    NXFrame3D(p, thumb, c.BtnFace, c.BtnShadow);
    if (pressed) p.fillRect(thumb, c.BtnHighlight);  // the inside, within the two bevel rings
}

void NXDWSliderBase::EnsureStrips() {
    // The strips are rebuilt only when they are missing or the control's size has changed.
    if (!strips_[0].isNull() && stripsFor_ == size()) return;
    BuildStrip(strips_[0], false);
    BuildStrip(strips_[1], true);
    stripsFor_ = size();
}

void NXDWSliderBase::DrawTick(QPainter& p, int offset, bool end) const {
    const NXSysColors c = NXSysColors::From(this);
    const int length = TrackLength();
    const int across = vertical_ ? width() : height();
    const int from = end ? 0 : 1;  // end ticks reach the outer edge
    if (vertical_) {
        // A vertical tick's row is counted from the top, so the offset is mirrored. Each tick is
        // two lines, shadow then highlight, and is drawn in both margins.
        const int y = length - offset - tickLine_ - 2;
        for (int row = 0; row < 2; ++row) {
            const QColor& color = row == 0 ? c.BtnShadow : c.BtnHighlight;
            NXHLine(p, from, TickMargin - 1, y + row, color);
            NXHLine(p, across - TickMargin + 1, across - from, y + row, color);
        }
    } else {
        const int x = offset + tickLine_;
        for (int col = 0; col < 2; ++col) {
            const QColor& color = col == 0 ? c.BtnShadow : c.BtnHighlight;
            NXVLine(p, x + col, from, TickMargin - 1, color);
            NXVLine(p, x + col, across - TickMargin + 1, across - from, color);
        }
    }
}

void NXDWSliderBase::PaintSlider(QPainter& p, const std::vector<ThumbView>& thumbs) {
    const NXSysColors c = NXSysColors::From(this);
    const int length = TrackLength();
    p.fillRect(rect(), c.BtnFace);
    // A track too short for a thumb plus 2 pixels, or an empty thumb list, shows only the
    // background.
    if (length < thumbLength_ + 2 || thumbs.empty()) return;
    EnsureStrips();

    // Windows of the strip: each thumb shows its window from the minimum end up
    // to its own far edge, the highest thumb over the whole length.
    for (size_t i = thumbs.size(); i-- > 0;) {
        const ThumbView& t = thumbs[i];
        const QImage& strip = strips_[t.pressed ? 1 : 0];
        // The last thumb's window spans the whole track; every other thumb's window ends at its
        // own far edge, cut to the track length.
        const int span = i + 1 == thumbs.size() ? length : std::min(length, t.offset + thumbLength_);
        if (vertical_) {
            // Rows counted from the bottom; the window starts offset rows into the strip.
            const QRect target = NXRectLTRB(0, length - span, width(), length);
            // The vertical window is taken offset rows past the start of the strip, so the thumb
            // lands offset rows above the bottom.
            const QRectF source(0, t.offset + (length - span), width(), span);
            p.drawImage(target, strip, Scaled(source, strip.devicePixelRatio()));
        } else {
            const QRect target = NXRectLTRB(0, 0, span, height());
            // The horizontal window starts at length - thumbLength - offset, which is the worked
            // example in BuildStrip.
            const QRectF source(length - thumbLength_ - t.offset, 0, span, height());
            p.drawImage(target, strip, Scaled(source, strip.devicePixelRatio()));
        }
    }

    // The groove's ends, wherever no thumb covers them.
    const QRect g = GrooveRect();
    // The groove's end lines are left out wherever a thumb sits, so they never cut across the
    // thumb's bevel.
    auto covered = [&](int along) {  // along: pixels from the minimum end
        for (const ThumbView& t : thumbs)
            if (along >= t.offset && along < t.offset + thumbLength_) return true;
        return false;
    };
    auto endLine = [&](int along, int from, int to, const QColor& color) {
        if (covered(along)) return;
        if (vertical_)
            NXHLine(p, g.left() + from, g.right() + 1 - to, length - 1 - along, color);
        else
            NXVLine(p, along, g.top() + from, g.bottom() + 1 - to, color);
    };
    if (vertical_) {
        // Like the long sides, the top or left end takes two shadow lines and the bottom or right
        // end one highlight line.
        endLine(length - 1, 0, 1, c.BtnShadow);  // top end
        endLine(length - 2, 1, 1, c.DkShadow);
        endLine(0, 0, 0, c.BtnHighlight);  // bottom end
    } else {
        endLine(0, 0, 1, c.BtnShadow);  // left end
        endLine(1, 1, 1, c.DkShadow);
        endLine(length - 1, 0, 0, c.BtnHighlight);  // right end
    }

    if (tickStyle_ == tsNone) return;
    const int travel = Travel();
    // The last drawn offset, starting at INT_MIN so that the first tick is always drawn.
    int last = INT_MIN;
    if (endTicks_) {
        DrawTick(p, 0, true);
        DrawTick(p, travel, true);
        last = travel;
    }
    if (tickStyle_ == tsAuto) {
        if (frequency_ > 0) {
            // Auto ticks run from min + frequency up to, but not including, max. For example,
            // 0..100 with frequency 25 gives ticks at 25, 50 and 75, with the end ticks drawn
            // separately. Ticks are capped at MaxAutoTicks, and a NaN value ends the loop through
            // the negated comparison.
            for (int k = 1; k <= MaxAutoTicks; ++k) {
                const double value = min_ + k * frequency_;
                if (!(value < max_)) break;
                const int offset = OffsetOf(PositionOf(value));
                // Consecutive values that round to the same pixel are drawn once.
                if (offset == last) continue;
                DrawTick(p, offset, false);
                last = offset;
            }
        }
    } else if (tickStyle_ == tsManual) {
        for (double value : ticks_) {
            const int offset = OffsetOf(PositionOf(value));
            if (offset == last + 2) continue;
            DrawTick(p, offset, false);
            last = offset;
        }
    }
}

void NXDWSliderBase::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setClipRegion(event->region());
    PaintSlider(p, Thumbs());
    // The dotted focus frame appears only for focus that arrived by Tab. The hasFocus check stops
    // a stale flag from drawing it after focus has left.
    if (keyboardFocus_ && hasFocus()) {
        p.setPen(QPen(NXSysColors::From(this).BtnText, 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void NXDWSliderBase::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    assist_.SetHovered(true);
}

void NXDWSliderBase::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    assist_.SetHovered(false);
}

void NXDWSliderBase::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // keyboardFocus_ is true only for Tab or Backtab focus, so focus given by a mouse press draws
    // no frame.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (keyboardFocus_) update();
}

void NXDWSliderBase::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Repaints to erase the dotted frame; hasFocus is false by now, so paintEvent draws no frame.
    if (keyboardFocus_) update();
}

void NXDWSliderBase::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding the control also hides its assistant through assist_.Hide().
    assist_.Hide();
}

bool NXDWSliderBase::InRange(double value) const {
    // Either bound may be the larger one; for example, min 100 with max 0 accepts 0..100.
    return value >= std::min(min_, max_) && value <= std::max(min_, max_);
}

QString NXDWSliderBase::RangeRefusal(bool number) const {
    return (number ? QStringLiteral("Out of range. ") : QStringLiteral("Not a number. ")) +
           QStringLiteral("Type a value from %1 to %2.")
               .arg(assist_.Text(std::min(min_, max_)), assist_.Text(std::max(min_, max_)));
}

bool NXDWSliderBase::IsEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void NXDWSliderBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void NXDWSliderBase::changeEvent(QEvent* event) {
    // The strips hold the palette's colours, so a palette or style change drops them for a
    // rebuild.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        strips_[0] = strips_[1] = QImage();
        update();
    }
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------------------
// NXDWSlider

NXDWSlider::NXDWSlider(QWidget* parent) : NXDWSliderBase(parent, 11, 11, 5) { resize(sizeHint()); }

QSize NXDWSlider::sizeHint() const { return Orientation() == soVertical ? QSize(20, 100) : QSize(100, 20); }

void NXDWSlider::MoveTo(double position) {
    const double f = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    // Emits OnChange only when the position actually changes.
    if (f == f_) return;
    written_.reset();
    f_ = f;
    update(GrooveRect());
    Q_EMIT OnChange(Value());
    Assist().Refresh();
}

void NXDWSlider::SetValue(double value) {
    written_.reset();
    // Any finite value is kept as written, even one outside the range. The first Refresh runs
    // before the early return, so the readout shows the new written value even when the thumb
    // stays where it is.
    if (std::isfinite(value)) written_ = value;
    Assist().Refresh();
    const double f = PositionOf(value);
    if (f == f_) return;
    f_ = f;
    update(GrooveRect());
    Assist().Refresh();
}

void NXDWSlider::RestoreValues(const std::vector<double>& values) {
    // A range change writes the value back but is no value written: the
    // readout keeps showing what it showed.
    const std::optional<double> written = written_;
    // values.at(0) throws when the vector is empty.
    SetValue(values.at(0));
    written_ = written;
}

NXDWSliderScale NXDWSlider::Scale() const {
    switch (ScaleKind()) {
    case skLogarithmic: return scLogarithmic;
    case skOctave: return scOctave;
    default: return scLinear;
    }
}

void NXDWSlider::SetScale(NXDWSliderScale scale) {
    SetScaleKind(scale == scLogarithmic ? skLogarithmic : scale == scOctave ? skOctave : skLinear);
}

std::vector<NXDWSliderBase::ThumbView> NXDWSlider::Thumbs() const { return {{OffsetOf(f_), pressed_}}; }

void NXDWSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    lastPos_ = event->position().toPoint();
    // Only a press with the left button starts a drag.
    pressed_ = true;
    update(GrooveRect());
    Assist().SetDragging(true);
}

void NXDWSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const QPoint pos = event->position().toPoint();
    const int travel = Travel();
    // When the track cannot travel the thumb does not move, but OnChange is still emitted.
    if (travel > 0) {
        const int d = Vertical() ? lastPos_.y() - pos.y() : pos.x() - lastPos_.x();
        // Shift turns the drag into fine steps, a tenth of a pixel's worth each.
        const double k = (event->modifiers() & Qt::ShiftModifier) ? 0.1 : 1.0;
        // For example, 10 pixels over a travel of 89 adds ≈0.112, or ≈0.0112 with Shift held.
        f_ = std::clamp(f_ + k * d / travel, 0.0, 1.0);
        written_.reset();
    }
    Q_EMIT OnChange(Value());
    lastPos_ = pos;
    update(GrooveRect());
    Assist().Refresh();
}

void NXDWSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    update(GrooveRect());
    const bool inside = rect().contains(event->position().toPoint());
    Assist().SetHovered(inside);
    Assist().SetDragging(false);
    // OnClick fires only when the button is released over the control.
    if (inside) Q_EMIT OnClick();
}

void NXDWSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Ends the drag that the preceding press started before the entry box opens.
    pressed_ = false;
    update(GrooveRect());
    Assist().SetDragging(false);
    BeginValueEntry();
}

void NXDWSlider::wheelEvent(QWheelEvent* event) {
    // Taken even at the end of the range: the pane around must not scroll instead.
    event->accept();
    const double notches = NXWheelNotches(event);
    if (notches == 0.0) return;
    const double k = (event->modifiers() & Qt::ShiftModifier) ? NXFineWheelFactor : 1.0;
    // Shift, not Ctrl, gives the fine wheel step on this control.
    f_ = std::clamp(f_ + notches * NXWheelStep * k, 0.0, 1.0);
    written_.reset();
    update(GrooveRect());
    Q_EMIT OnChange(Value());
    Assist().Refresh();
}

void NXDWSlider::keyPressEvent(QKeyEvent* event) {
    // Enter opens entry only with no modifier other than the keypad one; Shift+Enter and other
    // keys pass to the base class.
    if (IsEnter(event) && (event->modifiers() & ~Qt::KeypadModifier) == 0) {
        BeginValueEntry();
        return;
    }
    NXDWSliderBase::keyPressEvent(event);
}

void NXDWSlider::BeginValueEntry() {
    Assist().BeginEntry(ValueText(), [this](const QString& text) { return TakeTypedValue(text); });
}

QString NXDWSlider::TakeTypedValue(const QString& text) {
    const std::optional<double> value = Assist().Parse(text, ValueText());
    // Text that is not a number, or a number outside either order of the bounds, is refused and
    // changes nothing.
    if (!value || !InRange(*value)) return RangeRefusal(value.has_value());
    f_ = PositionOf(*value);
    written_ = *value;
    update(GrooveRect());
    Assist().Refresh();
    // Reported as typed: the property gets the exact number.
    Q_EMIT OnChange(*value);
    return {};
}

// The rotary knob of the editor windows: a value inside [Min, Max] shown as a
// pointer on a 270-degree clockwise sweep from the lower left (position 0) over
// the top to the lower right (position 1), turned by dragging vertically or by
// the mouse wheel (Shift for fine steps). While the pointer is over it or drags
// it, a readout shows the value as the editor's formatter writes it; a double
// click or Enter opens a box to type an exact value into.
#pragma once

#include <QPointF>
#include <QWidget>
#include <array>
#include <vector>

#include "controls/nxdwscale.h"
#include "controls/valueentry.h"

enum NXDWKnobScale { ksLinear, ksLogarithmic };

class NXDWKnob : public QWidget {
    Q_OBJECT
public:
    explicit NXDWKnob(QWidget* parent = nullptr);

    double Min() const { return min_; }
    double Max() const { return max_; }
    // Changing a bound keeps the value where the new range allows and clamps it
    // otherwise (through SetValue, so OnChange may follow).
    void SetMin(double min);
    void SetMax(double max);
    // The value under Scale of the stored position.
    double Value() const;
    // Stores the position of value (clamped to 0..1) and redraws the pointer. When
    // the position changed, OnChange follows with the value written, unless the
    // knob is loading.
    void SetValue(double value);
    double Position() const { return f_; }  // normalised 0..1
    // Moves to a normalised position as a turn by the user does (a MIDI
    // controller's, say): OnChange follows when the position changed.
    void MoveTo(double position);
    double Frequency() const { return frequency_; }
    void SetFrequency(double frequency);  // spacing of automatic ticks
    NXDWTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(NXDWTickStyle style);
    NXDWKnobScale Scale() const { return scale_; }
    void SetScale(NXDWKnobScale scale);
    // Manual ticks: AddTick puts a value at the front of the list.
    void AddTick(double value);
    void ClearTicks();
    const std::vector<double>& Ticks() const { return ticks_; }
    // While loading, value writes set the position without raising OnChange.
    bool Loading() const { return loading_; }
    void SetLoading(bool loading) { loading_ = loading; }

    // Geometry in client pixels: the knob face (the pointer's square) and the
    // pointer's four corners as last computed.
    QRect FaceRect() const;
    std::array<QPoint, 4> PointerCorners() const;

    QSize sizeHint() const override { return QSize(32, 32); }

    // How the readout and the typed entry write a value ("440.00 Hz"); a plain
    // number without one.
    void SetValueFormatter(NXValueFormatter formatter) { assist_.SetFormatter(std::move(formatter)); }
    // How typed text is read, when the formatter shows another unit than the value's.
    void SetValueParser(NXValueParser parser) { assist_.SetParser(std::move(parser)); }
    // The value as the readout writes it: the one last written or typed while the
    // knob has not been turned since (a property outside the range shows as it
    // is, not as the end the pointer stops at), else the pointer's.
    QString ValueText() const { return assist_.Text(written_.value_or(Value())); }
    // Opens the box to type a value into. A number inside [Min, Max] (with or
    // without the formatter's unit) becomes the value and is reported through
    // OnChange; anything else is refused and changes nothing.
    void BeginValueEntry();

Q_SIGNALS:
    void OnChange(double value);
    void OnClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // A typed text applied, or why it was refused.
    QString TakeTypedValue(const QString& text);
    QRect OuterSquare() const;
    void SetPosition(double f);  // clamps, repaints the pointer when it moves
    QRect PointerBounds() const;

    double min_ = 0.0, max_ = 1.0, f_ = 0.0, frequency_ = 1.0;
    NXDWTickStyle tickStyle_ = tsNone;
    NXDWKnobScale scale_ = ksLinear;
    std::vector<double> ticks_;
    bool loading_ = false;
    bool dragging_ = false;
    QPoint lastPos_;
    bool keyboardFocus_ = false;  // shows the focus frame: the focus came by the keyboard
    std::optional<double> written_;
    NXValueAssist assist_{this, [this] { return ValueText(); }};
};

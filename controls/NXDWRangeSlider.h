// The two-thumb range slider: Value0 is the low end (its thumb toward the
// minimum), Value1 the high end. Dragging moves both ends together; Shift moves
// only the high end, Alt only the low end, Shift+Alt widens or narrows the range
// about its centre; Ctrl makes every step a tenth as large. The mouse wheel moves
// the ends as a drag does, under the same keys.
#pragma once

#include <optional>

#include "controls/NXDWSlider.h"

enum NXDWRangeSliderOrientation { rsHorizontal, rsVertical };
enum NXDWRangeSliderScale { rscLinear, rscLogarithmic, rscOctave };

class NXDWRangeSlider : public NXDWSliderBase {
    Q_OBJECT
public:
    explicit NXDWRangeSlider(QWidget* parent = nullptr);

    double Value0() const { return ValueOf(f0_); }
    double Value1() const { return ValueOf(f1_); }
    // Store the position of the value (clamped) and move the thumb; raise nothing.
    void SetValue0(double value);
    void SetValue1(double value);
    // Moves one end (0 the low end, 1 the high end) to a normalised position as
    // a drag does, never past the other end: OnChange follows when it moved.
    void MoveEndTo(int end, double position);
    // The end whose thumb lies nearer a point of the control.
    int EndNear(QPoint pos) const;
    double Position0() const { return f0_; }
    double Position1() const { return f1_; }
    NXDWRangeSliderOrientation Orientation() const { return Vertical() ? rsVertical : rsHorizontal; }
    void SetOrientation(NXDWRangeSliderOrientation orientation) { SetVertical(orientation == rsVertical); }
    NXDWRangeSliderScale Scale() const;
    void SetScale(NXDWRangeSliderScale scale);
    // Which thumbs show pressed (those the held keys would move) during a drag.
    bool Pressed0() const { return dragging_ && pressed0_; }
    bool Pressed1() const { return dragging_ && pressed1_; }

    // How one drag step of h (in positions) changes f0 and f1 under the held
    // keys, with the limits applied: neither end leaves 0..1 and they never cross.
    struct Step {
        double f0, f1;
    };
    static Step DragStep(double f0, double f1, double h, Qt::KeyboardModifiers modifiers);

    QSize sizeHint() const override;

    // The readout shows both ends: "20.00 Hz – 4000.00 Hz".
    QString ValueText() const;
    // Opens the box to type one end into (0 the low end, 1 the high end): a
    // number inside [Min, Max] that does not pass the other end becomes that end
    // and is reported through OnChange; anything else is refused and changes
    // nothing. A double click opens the end nearer the pointer; Enter the low
    // end, Shift+Enter the high end.
    void BeginValueEntry(int end);

Q_SIGNALS:
    void OnChange(double value0, double value1);

protected:
    std::vector<double> CurrentValues() const override { return {Value0(), Value1()}; }
    void RestoreValues(const std::vector<double>& values) override;
    std::vector<ThumbView> Thumbs() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    QString ReadoutText() const override { return ValueText(); }

private:
    void ShowPressed(Qt::KeyboardModifiers modifiers);
    QString TakeTypedValue(int end, const QString& text);
    // The values as last written or typed while their ends have not moved since,
    // so that reporting one end does not round the other through its position.
    double Exact0() const { return exact0_.value_or(Value0()); }
    double Exact1() const { return exact1_.value_or(Value1()); }
    void Report();

    double f0_ = 0.0, f1_ = 0.0;
    bool dragging_ = false;
    bool pressed0_ = false, pressed1_ = false;
    QPoint lastPos_;
    std::optional<double> exact0_, exact1_;
};

// The two-thumb range slider: Value0 is the low end (its thumb toward the
// minimum), Value1 the high end. Dragging moves both ends together; Shift moves
// only the high end, Alt only the low end, Shift+Alt widens or narrows the range
// about its centre; Ctrl makes every step a tenth as large.
#pragma once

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

private:
    void ShowPressed(Qt::KeyboardModifiers modifiers);

    double f0_ = 0.0, f1_ = 0.0;
    bool dragging_ = false;
    bool pressed0_ = false, pressed1_ = false;
    QPoint lastPos_;
};

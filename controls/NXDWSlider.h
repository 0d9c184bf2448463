// The single-thumb slider of the editor windows, and the base it shares with the
// two-thumb range slider: a sunken groove with raised thumbs, optional tick
// margins across the track, and relative dragging. The groove with one thumb in
// the middle is pre-rendered into strip images about twice the control's length
// (one normal, one pressed); showing a thumb anywhere is one copy of a window of
// the strip.
//
// The mouse wheel moves a thumb as a drag does (Shift for fine steps; the range
// slider takes its drag keys). While the pointer is over a slider or drags it, a
// readout shows the value as the editor's formatter writes it; a double click or
// Enter opens a box to type an exact value into.
#pragma once

#include <QImage>
#include <QWidget>
#include <vector>

#include "controls/nxdwscale.h"
#include "controls/valueentry.h"

class NXDWSliderBase : public QWidget {
    Q_OBJECT
public:
    double Min() const { return min_; }
    double Max() const { return max_; }
    // Changing a bound rewrites the value(s), so they stay where the new range
    // allows and are clamped otherwise.
    void SetMin(double min);
    void SetMax(double max);
    double Frequency() const { return frequency_; }
    void SetFrequency(double frequency);  // spacing of automatic ticks
    NXDWTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(NXDWTickStyle style);
    bool EndTicks() const { return endTicks_; }
    void SetEndTicks(bool endTicks);
    // Manual ticks: AddTick puts a value at the front of the list.
    void AddTick(double value);
    void ClearTicks();
    const std::vector<double>& Ticks() const { return ticks_; }

    // Pixels along the track, and the thumb travel within them.
    int TrackLength() const;
    int Travel() const { return TrackLength() - travelLoss_; }
    // The groove (the track without the tick margins), in client pixels.
    QRect GrooveRect() const;

    // How the readout and the typed entry write a value ("440.00 Hz"); a plain
    // number without one.
    void SetValueFormatter(NXValueFormatter formatter) { assist_.SetFormatter(std::move(formatter)); }
    // How typed text is read, when the formatter shows another unit than the value's.
    void SetValueParser(NXValueParser parser) { assist_.SetParser(std::move(parser)); }
    QString FormatValue(double value) const { return assist_.Text(value); }

Q_SIGNALS:
    void OnClick();

protected:
    // thumbLength: pixels of one thumb along the track; travelLoss: track length
    // minus travel; tickLine: offset from a thumb's start to its tick's first line.
    NXDWSliderBase(QWidget* parent, int thumbLength, int travelLoss, int tickLine);

    bool Vertical() const { return vertical_; }
    void SetVertical(bool vertical);
    NXDWScaleKind ScaleKind() const { return scale_; }
    void SetScaleKind(NXDWScaleKind scale);
    double PositionOf(double value) const;
    double ValueOf(double f) const;
    int OffsetOf(double f) const;  // thumb offset from the minimum end

    // The values as the subclass keeps them, for range changes.
    virtual std::vector<double> CurrentValues() const = 0;
    virtual void RestoreValues(const std::vector<double>& values) = 0;

    // A thumb whose start lies offset pixels from the minimum end.
    struct ThumbView {
        int offset;
        bool pressed;
    };
    // Copies the strip windows for the thumbs, the highest first, then draws the
    // groove ends where no thumb covers them, and the ticks.
    void PaintSlider(QPainter& p, const std::vector<ThumbView>& thumbs);
    void paintEvent(QPaintEvent* event) override;
    virtual std::vector<ThumbView> Thumbs() const = 0;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // The readout's text for the value(s) now.
    virtual QString ReadoutText() const = 0;
    NXValueAssist& Assist() { return assist_; }
    // Whether a typed value lies inside the range (either way round).
    bool InRange(double value) const;
    // Why a typed value was refused, naming the range.
    QString RangeRefusal(bool number) const;
    static bool IsEnter(const QKeyEvent* event);

private:
    void EnsureStrips();
    void BuildStrip(QImage& strip, bool pressed) const;
    void DrawTick(QPainter& p, int offset, bool end) const;

    int thumbLength_, travelLoss_, tickLine_;
    double min_ = 0.0, max_ = 1.0, frequency_ = 1.0;
    NXDWTickStyle tickStyle_ = tsNone;
    bool endTicks_ = true;
    bool vertical_ = true;
    NXDWScaleKind scale_ = skLinear;
    std::vector<double> ticks_;
    QImage strips_[2];  // normal, pressed
    QSize stripsFor_;   // control size the strips were built for
    bool keyboardFocus_ = false;  // shows the focus frame: the focus came by the keyboard
    NXValueAssist assist_{this, [this] { return ReadoutText(); }};
};

enum NXDWSliderOrientation { soHorizontal, soVertical };
enum NXDWSliderScale { scLinear, scLogarithmic, scOctave };

class NXDWSlider : public NXDWSliderBase {
    Q_OBJECT
public:
    explicit NXDWSlider(QWidget* parent = nullptr);

    // The value under Scale of the stored position.
    double Value() const { return ValueOf(f_); }
    // Stores the position of value (clamped) and moves the thumb; raises nothing.
    void SetValue(double value);
    double Position() const { return f_; }  // normalised 0..1
    // Moves to a normalised position as a drag does: OnChange follows when the
    // thumb moved.
    void MoveTo(double position);
    NXDWSliderOrientation Orientation() const { return Vertical() ? soVertical : soHorizontal; }
    void SetOrientation(NXDWSliderOrientation orientation) { SetVertical(orientation == soVertical); }
    NXDWSliderScale Scale() const;
    void SetScale(NXDWSliderScale scale);
    bool Pressed() const { return pressed_; }

    QSize sizeHint() const override;

    // The value as the readout writes it: the one last written or typed while the
    // thumb has not moved since (a property outside the range shows as it is),
    // else the thumb's.
    QString ValueText() const { return FormatValue(written_.value_or(Value())); }
    // Opens the box to type a value into. A number inside [Min, Max] (with or
    // without the formatter's unit) becomes the value and is reported through
    // OnChange; anything else is refused and changes nothing.
    void BeginValueEntry();

Q_SIGNALS:
    void OnChange(double value);

protected:
    std::vector<double> CurrentValues() const override { return {Value()}; }
    void RestoreValues(const std::vector<double>& values) override;
    std::vector<ThumbView> Thumbs() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QString ReadoutText() const override { return ValueText(); }

private:
    QString TakeTypedValue(const QString& text);

    double f_ = 0.0;
    std::optional<double> written_;
    bool pressed_ = false;
    QPoint lastPos_;
};

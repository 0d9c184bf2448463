// The path editor: a closed loop of control points (x, y in -1..1, y upward)
// joined by a smooth trigonometric spline, exchanged as comma-separated text.
// A press picks a point (and drags it), inserts a point where it hits the curve,
// or starts moving the whole path; Shift makes a point the first of the text,
// Ctrl deletes one (never below 3 points).
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <vector>

enum NXTrigSplineEditMode { emEdit, emMove };

struct NXSplinePoint {
    float X = 0.0f, Y = 0.0f;
    bool operator==(const NXSplinePoint&) const = default;
};

// Text form of a path: the points from the given one on, wrapping around, each
// as x "," y, separated by ", ", numbers with "." and 6 significant digits.
std::string FormatSplinePoints(const std::vector<NXSplinePoint>& points, int first);
// Reads pairs "x,y, x,y, ..." (blanks around numbers allowed); no value when
// the text is not made of complete pairs of finite numbers.
std::optional<std::vector<NXSplinePoint>> ParseSplinePoints(const std::string& text);

class NXTrigSplineEdit : public QWidget {
    Q_OBJECT
public:
    static constexpr int TableSize = 256;
    static constexpr float PointLimit = 0.98f;  // dragging never takes a point beyond this
    static constexpr int MinPoints = 3;

    explicit NXTrigSplineEdit(QWidget* parent = nullptr);

    NXTrigSplineEditMode EditMode() const { return editMode_; }
    void SetEditMode(NXTrigSplineEditMode mode);
    int SegmentCount() const { return int(points_.size()); }
    // The points from CurrentPoint on, wrapping around.
    QString CommaText() const;
    // Replaces every point and makes the first one current. A text that is not
    // complete pairs of numbers, or holds fewer than 3 points, is refused (false)
    // and the path stays as it was.
    bool SetCommaText(const QString& text);
    int CurrentPoint() const { return current_; }
    const std::vector<NXSplinePoint>& Points() const { return points_; }

    // Pixel of a point and point of a pixel at the current size.
    QPoint PixelOf(const NXSplinePoint& point) const;
    NXSplinePoint PointOf(const QPoint& pixel) const;
    // The pixel rectangle holding every point, widened by 5 on each side.
    QRect BoundingBox() const { return box_; }
    // The blending weights of one segment: B0..B3 at t = i/256 of a quarter turn.
    const std::array<float, TableSize>& Blend(int which) const { return blend_[size_t(which & 3)]; }
    // The curve of segment k (from point k-1 towards point k-2) as pixels.
    std::vector<QPoint> SegmentPixels(int k) const;
    const QImage& Bitmap() const { return bitmap_; }

    QSize sizeHint() const override { return QSize(121, 121); }

Q_SIGNALS:
    void OnChange();  // after every mouse release

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Scale and centre for the current size (a control resized while hidden
    // gets no resize event until it is shown).
    void ComputeScale() const;
    void Render();
    void RenderAndShow();
    void ComputeBoundingBox();
    int PickAt(int x, int y) const;
    bool SegmentHit(int k, int x, int y) const;

    std::array<std::array<float, TableSize>, 4> blend_{};
    std::vector<NXSplinePoint> points_;
    int current_ = 0;
    int picked_ = -1;
    bool dragging_ = false;
    NXTrigSplineEditMode editMode_ = emEdit;
    QPoint lastPos_;
    QRect box_;
    QImage bitmap_;
    mutable QSize scaleFor_;
    mutable float sx_ = 1.0f, sy_ = 1.0f;
    mutable int cx_ = 0, cy_ = 0;
};

/*
 * Converts a closed path of control points to and from comma text, draws its trigonometric spline
 * into an offscreen image, and edits it with the mouse. The constructor fills four blending tables
 * once. SegmentPixels mixes four neighbouring points with those tables and maps the result through
 * PixelOf; Render, PickAt and SegmentHit all work from these pixels. Scale and centre are cached
 * in mutable members and recomputed whenever the size differs from scaleFor_. A press chooses
 * between deleting a point, making one current, inserting on the curve, dragging a point and
 * moving the whole path; moves apply the drag, and the release ends it and emits OnChange.
 */
#include "controls/trigsplineedit.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "controls/nxdraw.h"

namespace {

// Teal draws the frame and the curve, bright green outlines each point, red fills the current
// point and blue draws the centre cross.
const QColor Teal(0, 128, 128);
const QColor BrightGreen(0, 255, 0);
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);

// Three points, the fewest SetCommaText accepts. The constructor uses this parse result without
// checking it, so the text must stay complete pairs of numbers.
const char* const DefaultPath = "0,0.5, -0.5,-0.2, 0.5,-0.2";

// Curve samples joined by the chords the hit test tries: i = 0, 4, ..., 252.
constexpr int ChordStep = 4;
// Half the side of the square around the pointer whose diagonals a chord must cross.
constexpr int HitHalfSide = 4;

// Trailing blanks also include carriage returns and line feeds, so text that ends in a line break
// still parses.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

std::optional<float> ParseNumber(std::string_view token) {
    std::string t = Trim(token);
    // std::from_chars accepts no leading plus sign, so it is dropped here. An empty token, as in
    // "1,,2" or after a trailing comma, is refused.
    if (!t.empty() && t.front() == '+') t.erase(0, 1);
    if (t.empty()) return std::nullopt;
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    // Leftover characters fail the end check, and the finiteness check refuses the "inf" and "nan"
    // forms that from_chars can read.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string FormatNumber(float value) {
    // -0.0f compares equal to 0.0f, so this assignment turns a negative zero into a positive one.
    if (value == 0.0f) value = 0.0f;  // no "-0"
    char buffer[32];
    // to_chars does not use the locale, so the decimal point is "."; 6 significant digits turn
    // 0.1234567 into 0.123457.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Orientation of the turn a -> b -> c: positive counter-clockwise, 0 collinear.
long long Cross(QPoint a, QPoint b, QPoint c) {
    // Each product of two int differences is computed in long long, so large coordinates cannot
    // overflow.
    return (long long)(b.x() - a.x()) * (c.y() - a.y()) - (long long)(b.y() - a.y()) * (c.x() - a.x());
}

bool OnSegment(QPoint a, QPoint b, QPoint p) {
    return std::min(a.x(), b.x()) <= p.x() && p.x() <= std::max(a.x(), b.x()) && std::min(a.y(), b.y()) <= p.y() &&
           p.y() <= std::max(a.y(), b.y());
}

int Sign(long long v) { return (v > 0) - (v < 0); }

// Segments p1-p2 and q1-q2 intersect; touching and collinear overlap count.
bool SegmentsCross(QPoint p1, QPoint p2, QPoint q1, QPoint q2) {
    const int d1 = Sign(Cross(q1, q2, p1)), d2 = Sign(Cross(q1, q2, p2));
    const int d3 = Sign(Cross(p1, p2, q1)), d4 = Sign(Cross(p1, p2, q2));
    // A proper crossing has each segment's ends strictly on opposite sides of the other. The
    // checks below catch an end point that is collinear with the other segment and inside its
    // bounding box.
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    if (d1 == 0 && OnSegment(q1, q2, p1)) return true;
    if (d2 == 0 && OnSegment(q1, q2, p2)) return true;
    if (d3 == 0 && OnSegment(p1, p2, q1)) return true;
    if (d4 == 0 && OnSegment(p1, p2, q2)) return true;
    return false;
}

}  // namespace

std::string FormatSplinePoints(const std::vector<NXSplinePoint>& points, int first) {
    std::string text;
    const int n = int(points.size());
    for (int i = 0; i < n; ++i) {
        // The double modulo wraps any value of first: with n = 3 and first = -1 the text starts at
        // point 2. An empty list skips the loop, so there is no modulo by zero.
        const NXSplinePoint& p = points[size_t(((first + i) % n + n) % n)];
        if (i > 0) text += ", ";
        text += FormatNumber(p.X);
        text += ',';
        text += FormatNumber(p.Y);
    }
    return text;
}

std::optional<std::vector<NXSplinePoint>> ParseSplinePoints(const std::string& text) {
    std::vector<float> numbers;
    size_t start = 0;
    while (true) {
        // Every comma splits the text, and each token must be a number, so empty text gives one
        // empty token and is refused.
        const size_t comma = text.find(',', start);
        const std::string_view token =
            std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::optional<float> value = ParseNumber(token);
        if (!value) return std::nullopt;
        numbers.push_back(*value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // An odd count leaves an x without its y.
    if (numbers.size() % 2 != 0) return std::nullopt;
    std::vector<NXSplinePoint> points;
    for (size_t i = 0; i < numbers.size(); i += 2) points.push_back({numbers[i], numbers[i + 1]});
    return points;
}

NXTrigSplineEdit::NXTrigSplineEdit(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 0; i < TableSize; ++i) {
        // t runs from 0 towards a quarter turn without reaching it. At i = 0, c = 1 and s = 0 give
        // the weights 0, 0, 1, 0, so the curve starts at p2; near a quarter turn B1 tends to 1.
        // The four weights sum to c² + s² = 1, so moving every point by the same amount moves the
        // curve by that amount.
        const float t = (float(i) / 256.0f) * 1.5707963f;
        const float c = std::cos(t), s = std::sin(t);
        blend_[0][size_t(i)] = c * 0.5f * (c - 1.0f);
        blend_[1][size_t(i)] = s * 0.5f * (s + 1.0f);
        blend_[2][size_t(i)] = c * 0.5f * (c + 1.0f);
        blend_[3][size_t(i)] = s * 0.5f * (s - 1.0f);
    }
    points_ = *ParseSplinePoints(DefaultPath);
    resize(sizeHint());
    ComputeScale();
    ComputeBoundingBox();
}

void NXTrigSplineEdit::SetEditMode(NXTrigSplineEditMode mode) {
    editMode_ = mode;
    if (mode == emMove) ComputeBoundingBox();
}

QString NXTrigSplineEdit::CommaText() const { return QString::fromStdString(FormatSplinePoints(points_, current_)); }

bool NXTrigSplineEdit::SetCommaText(const QString& text) {
    std::optional<std::vector<NXSplinePoint>> points = ParseSplinePoints(text.toStdString());
    if (!points || int(points->size()) < MinPoints) return false;
    points_ = std::move(*points);
    current_ = 0;
    picked_ = -1;
    RenderAndShow();
    ComputeBoundingBox();
    return true;
}

void NXTrigSplineEdit::ComputeScale() const {
    scaleFor_ = size();
    // Maps -1..1 onto the client with a small margin: a width of 121 gives sx = 59 and cx = 60, so
    // x = -1 lands on pixel 1 and x = 1 on pixel 119.
    sx_ = float(width() - 3) / 2.0f;
    sy_ = float(height() - 3) / 2.0f;
    cx_ = width() / 2;
    cy_ = height() / 2;
}

QPoint NXTrigSplineEdit::PixelOf(const NXSplinePoint& point) const {
    if (scaleFor_ != size()) ComputeScale();
    // Y is negated because pixel rows grow downward; int() truncates toward zero.
    return {int(float(cx_) + point.X * sx_), int(float(cy_) - point.Y * sy_)};
}

NXSplinePoint NXTrigSplineEdit::PointOf(const QPoint& pixel) const {
    if (scaleFor_ != size()) ComputeScale();
    // A width or height of 3 gives a zero scale, and the guard returns 0 instead of dividing by
    // it.
    return {sx_ != 0 ? float(pixel.x() - cx_) / sx_ : 0.0f, sy_ != 0 ? -float(pixel.y() - cy_) / sy_ : 0.0f};
}

void NXTrigSplineEdit::ComputeBoundingBox() {
    if (points_.empty()) {
        box_ = QRect();
        return;
    }
    QPoint lo = PixelOf(points_.front()), hi = lo;
    for (const NXSplinePoint& p : points_) {
        const QPoint px = PixelOf(p);
        lo = QPoint(std::min(lo.x(), px.x()), std::min(lo.y(), px.y()));
        hi = QPoint(std::max(hi.x(), px.x()), std::max(hi.y(), px.y()));
    }
    // The box is kept in pixels, so it must be rebuilt after a resize or a change to the points;
    // the move drag clamps against it.
    box_ = NXRectLTRB(lo.x() - 5, lo.y() - 5, hi.x() + 5, hi.y() + 5);
}

std::vector<QPoint> NXTrigSplineEdit::SegmentPixels(int k) const {
    std::vector<QPoint> pixels;
    const int n = int(points_.size());
    if (n == 0) return pixels;
    auto at = [&](int i) { return points_[size_t(((i % n) + n) % n)]; };
    // Indexes wrap, so k = 0 uses points n-3, n-2, n-1 and 0, and segments 0..n-1 together close
    // the loop.
    const NXSplinePoint p0 = at(k - 3), p1 = at(k - 2), p2 = at(k - 1), p3 = at(k);
    pixels.reserve(TableSize);
    for (int i = 0; i < TableSize; ++i) {
        const size_t j = size_t(i);
        const float x = blend_[0][j] * p0.X + blend_[1][j] * p1.X + blend_[2][j] * p2.X + blend_[3][j] * p3.X;
        const float y = blend_[0][j] * p0.Y + blend_[1][j] * p1.Y + blend_[2][j] * p2.Y + blend_[3][j] * p3.Y;
        pixels.push_back(PixelOf({x, y}));
    }
    return pixels;
}

void NXTrigSplineEdit::Render() {
    if (scaleFor_ != size()) ComputeScale();
    const QSize client = size().expandedTo(QSize(1, 1));
    // The image is reused while it is at least the client size at the same device pixel ratio, so
    // shrinking never reallocates it; a larger size or a new ratio makes a new one.
    if (bitmap_.isNull() || bitmap_.deviceIndependentSize().width() < client.width() ||
        bitmap_.deviceIndependentSize().height() < client.height() || bitmap_.devicePixelRatio() != devicePixelRatioF())
        bitmap_ = NXMakeCanvasImage(client, devicePixelRatioF(), Qt::black);
    QPainter p(&bitmap_);
    NXFill(p, 0, 0, width(), height(), Qt::black);
    NXOutline(p, 0, 0, width(), height(), Teal);
    p.setPen(QPen(Teal, 1));
    for (int k = 0; k < SegmentCount(); ++k) {
        const std::vector<QPoint> curve = SegmentPixels(k);
        p.drawPolyline(curve.data(), int(curve.size()));
    }
    // Points are drawn after all the curves, so their squares sit on top.
    for (int i = 0; i < SegmentCount(); ++i) {
        const QPoint px = PixelOf(points_[size_t(i)]);
        NXFill(p, px.x() - 1, px.y() - 1, px.x() + 2, px.y() + 2, i == current_ ? Red : QColor(Qt::black));
        NXOutline(p, px.x() - 2, px.y() - 2, px.x() + 3, px.y() + 3, BrightGreen);
    }
    NXHLine(p, cx_ - 4, cx_ + 5, cy_, Blue);
    NXVLine(p, cx_, cy_ - 4, cy_ + 5, Blue);
}

void NXTrigSplineEdit::RenderAndShow() {
    Render();
    update();
}

void NXTrigSplineEdit::paintEvent(QPaintEvent* event) {
    // A size or ratio change while the widget is hidden sends no resize event, so a stale image is
    // rebuilt before it is shown.
    if (bitmap_.isNull() || bitmap_.devicePixelRatio() != devicePixelRatioF() || scaleFor_ != size()) {
        ComputeScale();
        Render();
    }
    QPainter p(this);
    p.setClipRegion(event->region());
    p.drawImage(0, 0, bitmap_);
}

void NXTrigSplineEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ComputeScale();
    RenderAndShow();
    ComputeBoundingBox();
}

int NXTrigSplineEdit::PickAt(int x, int y) const {
    for (int i = 0; i < SegmentCount(); ++i) {
        const QPoint px = PixelOf(points_[size_t(i)]);
        // This square matches the one Render draws. Where squares overlap, the lowest index wins.
        if (px.x() - 2 <= x && x <= px.x() + 3 && px.y() - 2 <= y && y <= px.y() + 3) return i;
    }
    return -1;
}

bool NXTrigSplineEdit::SegmentHit(int k, int x, int y) const {
    const std::vector<QPoint> curve = SegmentPixels(k);
    const QPoint a1(x - HitHalfSide, y - HitHalfSide), a2(x + HitHalfSide, y + HitHalfSide);
    const QPoint b1(x - HitHalfSide, y + HitHalfSide), b2(x + HitHalfSide, y - HitHalfSide);
    for (int i = 0; i + ChordStep < TableSize; i += ChordStep) {
        const QPoint c1 = curve[size_t(i)], c2 = curve[size_t(i + ChordStep)];
        if (SegmentsCross(c1, c2, a1, a2) || SegmentsCross(c1, c2, b1, b2)) return true;
    }
    return false;
}

void NXTrigSplineEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const int x = pos.x(), y = pos.y();
    lastPos_ = pos;
    dragging_ = true;
    picked_ = PickAt(x, y);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers & Qt::ControlModifier) {
        // A point is deleted only while more than 3 remain. current_ drops by one when the deleted
        // point is at or before it: with 4 points and current 2, deleting point 1 or point 2
        // leaves current 1.
        if (picked_ >= 0 && SegmentCount() > MinPoints) {
            points_.erase(points_.begin() + picked_);
            if (current_ >= picked_) current_ = std::max(0, current_ - 1);
        }
        // Clearing picked_ sends the press into move mode below, so dragging after a Ctrl or Shift
        // click moves the whole path.
        picked_ = -1;
        RenderAndShow();
    } else if (modifiers & Qt::ShiftModifier) {
        if (picked_ >= 0) current_ = picked_;
        picked_ = -1;
        RenderAndShow();
    } else if (picked_ < 0) {
        const int n = SegmentCount();
        for (int k = 0; k < n; ++k) {
            if (!SegmentHit(k, x, y)) continue;
            // Segment k joins points k-2 and k-1; the new point goes between them.
            const int index = k >= 2 ? k - 1 : k + n - 1;
            points_.insert(points_.begin() + index, PointOf(pos));
            picked_ = index;
            // Shifting current_ keeps it on the same point. The new point becomes picked, so the
            // same press goes on to drag it.
            if (current_ >= index) ++current_;
            RenderAndShow();
            break;
        }
    }
    if (picked_ >= 0) {
        editMode_ = emEdit;
    } else {
        ComputeBoundingBox();
        editMode_ = emMove;
    }
}

void NXTrigSplineEdit::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const QPoint pos = event->position().toPoint();
    // Deltas are measured from the previous move, not from the press.
    int dx = pos.x() - lastPos_.x();
    int dy = lastPos_.y() - pos.y();  // upward positive
    if (editMode_ == emEdit && picked_ >= 0 && picked_ < SegmentCount()) {
        NXSplinePoint& p = points_[size_t(picked_)];
        float ddx = sx_ != 0 ? float(dx) / sx_ : 0.0f;
        float ddy = sy_ != 0 ? float(dy) / sy_ : 0.0f;
        // The step is shortened so the point stops at the limit: X = 0.95 with a step of 0.1 moves
        // only 0.03.
        if (p.X + ddx > PointLimit) ddx = PointLimit - p.X;
        if (p.X + ddx < -PointLimit) ddx = -PointLimit - p.X;
        if (p.Y + ddy > PointLimit) ddy = PointLimit - p.Y;
        if (p.Y + ddy < -PointLimit) ddy = -PointLimit - p.Y;
        p.X += ddx;
        p.Y += ddy;
        RenderAndShow();
    } else if (editMode_ == emMove) {
        const int left = box_.left(), right = box_.left() + box_.width();
        const int top = box_.top(), bottom = box_.top() + box_.height();
        // The pixel step is clamped so the box stays inside the widget; in y the box moves by -dy,
        // since dy counts upward. Any clamped part is lost, because lastPos_ still follows the
        // pointer.
        if (left + dx < 0)
            dx = -left;
        else if (right + dx > width())
            dx = width() - right;
        if (top - dy < 0)
            dy = top;
        else if (bottom - dy > height())
            dy = bottom - height();
        const float ddx = sx_ != 0 ? float(dx) / sx_ : 0.0f;
        const float ddy = sy_ != 0 ? float(dy) / sy_ : 0.0f;
        for (NXSplinePoint& p : points_) {
            p.X += ddx;
            p.Y += ddy;
        }
        // Moving the box with the points keeps it current without recomputing it.
        box_.translate(dx, -dy);
        RenderAndShow();
    }
    lastPos_ = pos;
}

void NXTrigSplineEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Once dragging_ is cleared, later moves are ignored until the next left press.
    dragging_ = false;
    Q_EMIT OnChange();
}

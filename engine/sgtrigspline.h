// Closed two-dimensional paths through control points, joined by a smooth
// trigonometric spline, and the comma text the path is exchanged in. The
// spatializer moves its source along one; its editor and the path editor
// control draw the same curve from the same text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct SGPathPoint {
    float x = 0.0f;  // -1 (left) .. 1 (right)
    float y = 0.0f;  // -1 (the loudspeaker line) .. 1 (far)
};

// A path holds at most this many control points.
inline constexpr int SGMaxPathPoints = 100;
// The path a new spatializer and a new path editor start with.
inline constexpr std::string_view SGDefaultPathText = "0,0.5, -0.5,-0.2, 0.5,-0.2";

// Reads "x,y, x,y, ..." into points and returns how many it read, or 0 when
// the text is unusable. Numbers use "." as the decimal separator whatever the
// locale, with blanks allowed around them. A text must hold complete pairs of
// finite numbers: an odd count, or a field that is not a finite number (empty,
// "abc", "nan", "0.5x"), makes it unusable, as the path editor control refuses
// it too. Pairs after the first maxPoints are dropped. Coordinates are limited
// to -1..1, the area a path is drawn in. Never allocates, so the audio thread
// may call it.
int SGParsePathText(std::string_view text, SGPathPoint* points, int maxPoints = SGMaxPathPoints);
// The points as "x,y, x,y, ...", each number with six significant digits.
std::string SGFormatPathText(const SGPathPoint* points, int count);

// The curve sampled into tables at equal parameter steps, one segment per
// control point, and a rotation, scale and translation applied on evaluation.
class SGTrigSplinePath {
public:
    // capacity: table samples for the whole loop (the spatializer uses 2048).
    explicit SGTrigSplinePath(int capacity);
    SGTrigSplinePath(const SGTrigSplinePath&) = delete;
    SGTrigSplinePath& operator=(const SGTrigSplinePath&) = delete;

    // Parses the text (SGParsePathText) and samples the curve. An unusable text
    // leaves the path as it was and returns false. Never allocates.
    bool Parse(std::string_view text);
    // Samples the curve through count points (limited to 1..SGMaxPathPoints and
    // to the capacity). Segment q runs from point q - 2 towards point q - 1,
    // indices taken round the loop; with fewer than three points the missing
    // earlier ones are (0, 0).
    void SetPoints(const SGPathPoint* points, int count);

    int Count() const { return count_; }  // control points; 1 before the first parse
    int Capacity() const { return capacity_; }
    int UsableLength() const { return usable_; }  // count * (capacity div count)
    const SGPathPoint& Point(int i) const { return points_[i]; }
    // The untransformed table samples, UsableLength() + 1 of each (the last repeats the first).
    const float* TableX() const { return x_.get(); }
    const float* TableY() const { return y_.get(); }

    void SetOrigin(float x, float y) {
        originX_ = x;
        originY_ = y;
    }
    void SetRotation(double radians) { rotation_ = radians; }
    void SetScale(double scale) { scale_ = scale; }
    float OriginX() const { return originX_; }
    float OriginY() const { return originY_; }
    double Rotation() const { return rotation_; }
    double Scale() const { return scale_; }

    // The point at a position along the loop, 0 .. Count() (one unit per
    // segment; any other value wraps round), rotated about (0, 0), scaled and
    // moved to the origin. Non-finite positions read position 0.
    void Evaluate(double position, float& x, float& y) const;

private:
    int capacity_;
    int usable_;
    int count_ = 1;
    std::unique_ptr<float[]> x_, y_;  // capacity + 1 each
    SGPathPoint points_[SGMaxPathPoints];
    float originX_ = 0.0f, originY_ = 0.0f;
    double rotation_ = 0.0;
    double scale_ = 1.0;
};

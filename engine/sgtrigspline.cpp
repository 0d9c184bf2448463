#include "engine/sgtrigspline.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
// Blending weights over a quarter turn, 1025 points: at i the spline mixes four
// consecutive control points with B0..B3, which sum to cos^2 + sin^2 = 1. At
// i = 1024 the weights are (0, 1, 0, 0), at i = 0 (0, 0, 1, 0).
struct SplineBlend {
    float b[4][1025];
    SplineBlend() {
        for (int i = 0; i <= 1024; ++i) {
            const float t = static_cast<float>(i) * 0.0009765625f;
            const float s = static_cast<float>(std::sin(t * 1.5707963));
            const float c = static_cast<float>(std::cos(t * 1.5707963));
            b[0][i] = c * 0.5f * (c - 1.0f);
            b[1][i] = s * 0.5f * (s + 1.0f);
            b[2][i] = c * 0.5f * (c + 1.0f);
            b[3][i] = s * 0.5f * (s - 1.0f);
        }
    }
};

const SplineBlend& Blend() {
    static const SplineBlend blend;
    return blend;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One field of the comma text: a finite number with blanks around it.
bool ReadField(std::string_view field, double& value) {
    std::size_t b = 0, e = field.size();
    while (b < e && IsBlank(field[b])) ++b;
    while (e > b && IsBlank(field[e - 1])) --e;
    if (b < e && field[b] == '+') ++b;  // from_chars takes no plus sign
    if (b == e) return false;
    const char* first = field.data() + b;
    const char* last = field.data() + e;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    return error == std::errc() && end == last && std::isfinite(value);
}

float Chop(float v, float limit) { return (v > -limit && v < limit) ? 0.0f : v; }
}  // namespace

int SGParsePathText(std::string_view text, SGPathPoint* points, int maxPoints) {
    int count = 0;
    double pair[2];
    int half = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view field =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        double v;
        if (!ReadField(field, v)) return 0;
        pair[half++] = std::clamp(v, -1.0, 1.0);
        if (half == 2) {
            if (count < maxPoints) points[count++] = {static_cast<float>(pair[0]), static_cast<float>(pair[1])};
            half = 0;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return half == 0 ? count : 0;
}

std::string SGFormatPathText(const SGPathPoint* points, int count) {
    std::string text;
    const auto put = [&text](float v) {
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
        text.append(buffer, r.ptr);
    };
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        put(points[i].x);
        text += ',';
        put(points[i].y);
    }
    return text;
}

SGTrigSplinePath::SGTrigSplinePath(int capacity)
    : capacity_(std::max(capacity, 1)),
      usable_(capacity_),
      x_(std::make_unique<float[]>(static_cast<std::size_t>(capacity_) + 1)),
      y_(std::make_unique<float[]>(static_cast<std::size_t>(capacity_) + 1)) {
    Blend();  // builds the shared weights here, not on the audio thread
}

bool SGTrigSplinePath::Parse(std::string_view text) {
    SGPathPoint points[SGMaxPathPoints];
    const int count = SGParsePathText(text, points, SGMaxPathPoints);
    if (count == 0) return false;
    SetPoints(points, count);
    return true;
}

void SGTrigSplinePath::SetPoints(const SGPathPoint* points, int count) {
    count = std::clamp(count, 1, std::min(SGMaxPathPoints, capacity_));
    std::copy(points, points + count, points_);
    count_ = count;
    const int spp = capacity_ / count;  // table samples per segment
    usable_ = count * spp;

    const SplineBlend& w = Blend();
    const SGPathPoint none;
    // The window slides round the loop: segment q blends points q-3 .. q.
    SGPathPoint p0 = count >= 3 ? points_[count - 3] : none;
    SGPathPoint p1 = count >= 2 ? points_[count - 2] : none;
    SGPathPoint p2 = points_[count - 1];
    float* tx = x_.get();
    float* ty = y_.get();
    for (int q = 0; q < count; ++q) {
        const SGPathPoint p3 = points_[q];
        for (int l = 0; l < spp; ++l) {
            // From weight index 1024 (point q-2) down towards 0 (point q-1).
            const int i = static_cast<int>(1024.0 - (static_cast<double>(l) / spp) * 1024.0);
            const int k = q * spp + l;
            tx[k] = w.b[0][i] * p0.x + w.b[1][i] * p1.x + w.b[2][i] * p2.x + w.b[3][i] * p3.x;
            ty[k] = w.b[0][i] * p0.y + w.b[1][i] * p1.y + w.b[2][i] * p2.y + w.b[3][i] * p3.y;
        }
        p0 = p1;
        p1 = p2;
        p2 = p3;
    }
    tx[usable_] = tx[0];
    ty[usable_] = ty[0];
}

void SGTrigSplinePath::Evaluate(double position, float& x, float& y) const {
    const double n = count_;
    double u = std::isfinite(position) ? position : 0.0;
    if (u < 0.0 || u >= n) {
        u -= std::floor(u / n) * n;
        if (!(u >= 0.0 && u < n)) u = 0.0;  // rounding at the very end of the loop
    }
    const float v = static_cast<float>(u / n * usable_);
    const int i = std::min(static_cast<int>(v), usable_ - 1);
    const float f = v - static_cast<float>(i);
    const float* tx = x_.get();
    const float* ty = y_.get();
    float px = tx[i] + (tx[i + 1] - tx[i]) * f;
    float py = ty[i] + (ty[i + 1] - ty[i]) * f;
    px = Chop(px, 0.001f);
    py = Chop(py, 0.001f);

    // Polar form: the angle from atan with the radius negated for x <= 0 covers
    // every quadrant; rotating adds to the angle, scaling multiplies the radius.
    double angle;
    if (px != 0.0f)
        angle = std::atan(static_cast<double>(py) / px);
    else
        angle = py > 0.0f ? 1.5 * 3.1415926 : 0.5 * 3.1415926;
    double r = std::sqrt(static_cast<double>(px) * px + static_cast<double>(py) * py);
    if (px <= 0.0f) r = -r;
    const float rs = static_cast<float>(scale_ * r);
    const float m = static_cast<float>(angle + rotation_);
    x = Chop(static_cast<float>(originX_ + std::cos(m) * rs), 1e-6f);
    y = Chop(static_cast<float>(originY_ + std::sin(m) * rs), 1e-6f);
}

/*
 * Tests the text form of path points, a comma-separated list of x,y pairs that is read and written
 * the same way under any locale. Each text is either taken whole or refused whole. It also tests a
 * closed spline path built from those points. The spline must pass through each control point and
 * join smoothly where the position wraps. It must apply rotation, scale and origin, and keep its
 * old points when given unusable text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>
#include <vector>

#include "engine/sgtrigspline.h"

namespace {
// A numeric punctuation with "," as the decimal point, as many desktops have.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// One slot beyond maxPoints is allocated, then the vector is cut to the returned count, so an
// empty result means the text was refused.
std::vector<SGPathPoint> Parse(const std::string& text, int maxPoints = SGMaxPathPoints) {
    std::vector<SGPathPoint> points(static_cast<std::size_t>(maxPoints) + 1);
    const int count = SGParsePathText(text, points.data(), maxPoints);
    points.resize(static_cast<std::size_t>(count));
    return points;
}

std::string Repeat(const std::string& pair, int n) {
    std::string text;
    // Separates copies with ", " and adds no trailing separator: Repeat("a", 3) gives "a, a, a".
    for (int i = 0; i < n; ++i) text += (i ? ", " : "") + pair;
    return text;
}
}  // namespace

TEST(PathText, ReadsPairsAndRefusesWhatIsNotANumber) {
    struct Case {
        std::string text;
        std::vector<std::pair<float, float>> points;  // none: unusable
    };
    // An empty expected list means the whole text is refused; no case is accepted in part.
    const Case cases[] = {
        {"0,0.5, -0.5,-0.2, 0.5,-0.2", {{0.0f, 0.5f}, {-0.5f, -0.2f}, {0.5f, -0.2f}}},
        {"  0.25 ,\t-0.5,1,1 ", {{0.25f, -0.5f}, {1.0f, 1.0f}}},
        {"+1e-1,-.5", {{0.1f, -0.5f}}},
        {"5,-7, 0.5,2", {{1.0f, -1.0f}, {0.5f, 1.0f}}},             // kept within -1..1
        {"0,0.5, -0.5,-0.2, 0.5", {}},  // a lone x
        {"0.5", {}},
        {"", {}},
        {"   ", {}},
        {"0,abc", {}},
        {"0,0.5,", {}},     // an empty field
        {"0,0.5x", {}},     // trailing garbage in a field
        {"0,,0.5,1", {}},
        {"nan,0", {}},
        {"0,inf", {}},
        {"0,1e999", {}},    // beyond any float
        {"0;0.5", {}},
        {"0 0.5,1", {}},    // blanks inside a number
        {"1,2,3,", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto points = Parse(c.text);
        // Sizes are compared first, so a bad text that yields even one point fails here.
        ASSERT_EQ(points.size(), c.points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_FLOAT_EQ(points[i].x, c.points[i].first) << i;
            EXPECT_FLOAT_EQ(points[i].y, c.points[i].second) << i;
        }
    }
}

TEST(PathText, KeepsTheFirstHundredPoints) {
    EXPECT_EQ(Parse(Repeat("0.1,0.2", 100)).size(), 100u);
    // Pairs past the hundredth are dropped rather than refused, and the last kept point is still
    // 0.1,0.2.
    const auto points = Parse(Repeat("0.1,0.2", 100) + ", 0.9,0.9, 0.8,0.8");
    ASSERT_EQ(points.size(), 100u);
    EXPECT_FLOAT_EQ(points.back().x, 0.1f);
    // The lone x is detected even when it lies beyond the points that would be kept.
    EXPECT_TRUE(Parse(Repeat("0.1,0.2", 101) + ", 0.5").empty());  // still refused for a lone x
    // A smaller maxPoints caps the count below SGMaxPathPoints.
    EXPECT_EQ(Parse("0.1,0.2, 0.3,0.4, 0.5,0.6", 2).size(), 2u);
}

// Documents always use "." whatever the desktop's locale says.
TEST(PathText, IgnoresTheLocale) {
    // Installs a global C++ locale whose decimal point is a comma. Both locales are restored
    // before any assertion, so a failed check cannot leave them changed.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const char* cLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where installed
    const auto points = Parse("0.5,0.25, -0.75,1");
    const SGPathPoint written[] = {{0.5f, -0.125f}, {1e-5f, 0.333333f}};
    const std::string text = SGFormatPathText(written, 2);
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(saved);
    (void)cLocale;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[0].x, 0.5f);
    EXPECT_FLOAT_EQ(points[0].y, 0.25f);
    EXPECT_FLOAT_EQ(points[1].x, -0.75f);
    // The writer uses six significant digits in general notation, which is why 1e-5 appears as
    // 1e-05.
    EXPECT_EQ(text, "0.5,-0.125, 1e-05,0.333333");
}

TEST(PathText, WritesWhatItReads) {
    SGPathPoint points[SGMaxPathPoints];
    const int count = SGParsePathText(SGDefaultPathText, points);
    // A round trip reproduces the default text exactly, so that text is already in the form the
    // writer produces.
    EXPECT_EQ(SGFormatPathText(points, count), SGDefaultPathText);
}

// The spline passes through every control point, one segment per point: at
// position q it is at point q - 2, counting round the loop.
TEST(TrigSplinePath, PassesThroughItsPointsAndClosesTheLoop) {
    for (const char* text : {"0,0.5, -0.5,-0.2, 0.5,-0.2", "0.1,0.9, -0.8,0.3, -0.4,-0.7, 0.6,-0.6, 0.9,0.2",
                             "0.5,0.5, -0.5,-0.25"}) {
        SCOPED_TRACE(text);
        SGTrigSplinePath path(2048);
        ASSERT_TRUE(path.Parse(text));
        const int n = path.Count();
        // The table length is divided evenly among segments: 2048 over 3 points gives 682 each
        // (2046 usable), and over 5 points gives 409 each (2045 usable).
        EXPECT_EQ(path.UsableLength(), n * (2048 / n));
        for (int q = 0; q < n; ++q) {
            float x, y;
            path.Evaluate(q, x, y);
            // Position q lands on point q - 2 wrapped round the loop; with 3 points, q = 0 gives
            // ((0 - 2) % 3 + 3) % 3 = 1.
            const SGPathPoint& p = path.Point(((q - 2) % n + n) % n);
            EXPECT_NEAR(x, p.x, 1e-5) << q;
            EXPECT_NEAR(y, p.y, 1e-5) << q;
        }
        // Closed and smooth: no jump across the end, whichever way the position wraps.
        float a, b, c, d, e, f;
        path.Evaluate(n - 1e-4, a, b);
        path.Evaluate(0.0, c, d);
        path.Evaluate(-1e-4, e, f);
        EXPECT_NEAR(a, c, 1e-3);
        EXPECT_NEAR(b, d, 1e-3);
        // A slightly negative position wraps to the end of the loop, matching n - 1e-4 closely.
        EXPECT_NEAR(e, a, 1e-5);
        EXPECT_NEAR(f, b, 1e-5);
        float far1, far2;
        path.Evaluate(1e6 * n + 0.5, far1, far2);  // wraps without looping
        path.Evaluate(0.5, a, b);
        EXPECT_NEAR(far1, a, 1e-4);
        EXPECT_NEAR(far2, b, 1e-4);
    }
}

TEST(TrigSplinePath, RotatesScalesAndMovesAboutTheCentre) {
    struct Case {
        double rotation, scale;
        float ox, oy;
        float x, y;  // where the point (0.5, -0.2) lands
    };
    // A positive rotation turns counter-clockwise: a quarter turn takes (0.5, -0.2) to (0.2, 0.5).
    // The scale is then applied and the origin added; for example -pi/2 at scale 0.5 with origin
    // 0.1,0.1 gives (-0.1, -0.25) + (0.1, 0.1) = (0, -0.15).
    const Case cases[] = {
        {0.0, 1.0, 0.0f, 0.0f, 0.5f, -0.2f},
        {M_PI / 2, 1.0, 0.0f, 0.0f, 0.2f, 0.5f},
        {M_PI, 1.0, 0.0f, 0.0f, -0.5f, 0.2f},
        {0.0, 2.0, 0.0f, 0.0f, 1.0f, -0.4f},
        {0.0, 1.0, 0.25f, -0.5f, 0.75f, -0.7f},
        {-M_PI / 2, 0.5, 0.1f, 0.1f, 0.0f, -0.15f},
        {0.0, 0.0, -1.0f, -1.0f, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " " << c.scale << " " << c.ox << "," << c.oy);
        SGTrigSplinePath path(2048);
        path.Parse(SGDefaultPathText);
        path.SetRotation(c.rotation);
        path.SetScale(c.scale);
        path.SetOrigin(c.ox, c.oy);
        float x, y;
        // With the three default points, position 1 maps to point (1 - 2) wrapped over 3, which is
        // index 2.
        path.Evaluate(1.0, x, y);  // the third point, (0.5, -0.2)
        EXPECT_NEAR(x, c.x, 1e-5);
        EXPECT_NEAR(y, c.y, 1e-5);
    }
}

TEST(TrigSplinePath, UnusableTextLeavesThePathAsItWas) {
    SGTrigSplinePath path(2048);
    ASSERT_TRUE(path.Parse("0.1,0.9, -0.8,0.3, -0.4,-0.7, 0.6,-0.6"));
    EXPECT_FALSE(path.Parse("0,abc"));
    EXPECT_FALSE(path.Parse(""));
    // The count is still 4 after both refused parses.
    EXPECT_EQ(path.Count(), 4);
    float x, y;
    // Position 2 maps to point 0, (0.1, 0.9), showing the earlier points survived.
    path.Evaluate(2.0, x, y);
    EXPECT_NEAR(x, 0.1f, 1e-5);
    EXPECT_NEAR(y, 0.9f, 1e-5);
}

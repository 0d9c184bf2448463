// The path editor: the curve, its text form, and picking, inserting, deleting
// and moving points with the mouse.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "controls/trigsplineedit.h"
#include "widget_test_support.h"

namespace {

const char* const DefaultText = "0,0.5, -0.5,-0.2, 0.5,-0.2";

// A 121 x 121 editor: 59 pixels per unit, centre (60, 60). The default points
// sit at (60, 30), (30, 71) and (89, 71).
class SplineTest : public testing::Test {
protected:
    // The first point (0, 0.5) maps to x = 60 and y = 60 - 0.5 * 59 = 30.5, which lands on row 30,
    // so fractions are dropped.
    void SetUp() override {
        edit.resize(121, 121);
        ASSERT_EQ(edit.CommaText(), DefaultText);
    }
    // The index must name an existing point.
    QPoint PixelOfPoint(int i) const { return edit.PixelOf(edit.Points()[size_t(i)]); }
    NXTrigSplineEdit edit;
};

}  // namespace

TEST_F(SplineTest, ANewEditorHoldsTheDefaultTriangle) {
    NXTrigSplineEdit fresh;
    EXPECT_EQ(fresh.CommaText(), DefaultText);
    EXPECT_EQ(fresh.SegmentCount(), 3);
    EXPECT_EQ(fresh.CurrentPoint(), 0);
    EXPECT_EQ(fresh.EditMode(), emEdit);
    // The fixture's editor is measured here, because the fresh one was never sized.
    EXPECT_EQ(PixelOfPoint(1), QPoint(30, 71));
}

TEST_F(SplineTest, BlendingWeightsSumToOneAndEachSegmentStartsOnAPoint) {
    // In every row of the table the four weights sum to 1, so each curve pixel is a weighted
    // average of four points. In row 0 the whole weight is on weight 2, so a segment starts
    // exactly on a point.
    for (int i = 0; i < NXTrigSplineEdit::TableSize; ++i) {
        const float sum = edit.Blend(0)[size_t(i)] + edit.Blend(1)[size_t(i)] + edit.Blend(2)[size_t(i)] +
                          edit.Blend(3)[size_t(i)];
        ASSERT_NEAR(sum, 1.0f, 1e-6f) << i;
    }
    EXPECT_FLOAT_EQ(edit.Blend(2)[0], 1.0f);
    EXPECT_FLOAT_EQ(edit.Blend(0)[0], 0.0f);
    // Segment k runs from point k-1 toward point k-2, so the loop passes every point.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // With three points, k-1 wraps to (k+2) % 3: segment 0 starts on point 2 and ends within
        // three pixels of point 1.
        EXPECT_EQ(edit.SegmentPixels(k).front(), PixelOfPoint((k + 2) % 3));
        const QPoint end = edit.SegmentPixels(k).back(), toward = PixelOfPoint((k + 1) % 3);
        EXPECT_LE((end - toward).manhattanLength(), 3);
    }
}

TEST_F(SplineTest, ShiftClickMakesAPointTheFirstOfTheText) {
    QSignalSpy changes(&edit, &NXTrigSplineEdit::OnChange);
    // Shift-click makes point 1 current and rotates the text to start there. The loop is cyclic,
    // so the curve stays the same.
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::ShiftModifier, PixelOfPoint(1));
    EXPECT_EQ(edit.CurrentPoint(), 1);
    EXPECT_EQ(edit.CommaText(), "-0.5,-0.2, 0.5,-0.2, 0,0.5");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(edit.SegmentCount(), 3);
}

TEST_F(SplineTest, CtrlClickDeletesAPointButNeverBelowThree) {
    QSignalSpy changes(&edit, &NXTrigSplineEdit::OnChange);
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::ControlModifier, PixelOfPoint(1));
    EXPECT_EQ(edit.CommaText(), DefaultText);
    EXPECT_EQ(changes.count(), 1);  // every release reports

    // Points 0..3 are (0,0.5), (-0.5,0), (0,-0.5) and (0.5,0). Deleting point 1 moves the current
    // point from index 3 to index 2, and the text still starts at the current point (0.5,0).
    ASSERT_TRUE(edit.SetCommaText("0,0.5, -0.5,0, 0,-0.5, 0.5,0"));
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::ShiftModifier, PixelOfPoint(3));
    ASSERT_EQ(edit.CurrentPoint(), 3);
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::ControlModifier, PixelOfPoint(1));
    EXPECT_EQ(edit.SegmentCount(), 3);
    EXPECT_EQ(edit.CurrentPoint(), 2);  // still the same point
    EXPECT_EQ(edit.CommaText(), "0.5,0, 0,0.5, 0,-0.5");
}

TEST_F(SplineTest, ClickOnTheCurveInsertsAPointAndDragsIt) {
    // Segment 2 joins points 0 and 1; its middle is far from both.
    const QPoint onCurve = edit.SegmentPixels(2)[128];
    const QPoint start = onCurve;
    twtest::Drag(&edit, start, {start + QPoint(5, -5), start + QPoint(10, -10)});
    ASSERT_EQ(edit.SegmentCount(), 4);
    EXPECT_EQ(edit.EditMode(), emEdit);
    const NXSplinePoint inserted = edit.Points()[1];
    const NXSplinePoint clicked = edit.PointOf(onCurve);
    // The drag goes 10 pixels right and 10 up, and up is +Y, so both coordinates gain 10/59.
    EXPECT_NEAR(inserted.X, clicked.X + 10.0f / 59, 1e-5);
    EXPECT_NEAR(inserted.Y, clicked.Y + 10.0f / 59, 1e-5);
    EXPECT_EQ(edit.Points()[0], (NXSplinePoint{0.0f, 0.5f}));
    EXPECT_EQ(edit.Points()[2], (NXSplinePoint{-0.5f, -0.2f}));
    EXPECT_EQ(edit.CurrentPoint(), 0);  // before the insertion: unchanged
}

TEST_F(SplineTest, ADraggedPointStopsShortOfTheEdges) {
    const QPoint p = PixelOfPoint(2);
    // The dragged point is clamped to ±0.98, short of the ±1 edges.
    twtest::Drag(&edit, p, {p + QPoint(200, 0), p + QPoint(200, 300)});
    EXPECT_FLOAT_EQ(edit.Points()[2].X, 0.98f);
    EXPECT_FLOAT_EQ(edit.Points()[2].Y, -0.98f);
    EXPECT_EQ(edit.Points()[0], (NXSplinePoint{0.0f, 0.5f}));  // the others stay
}

TEST_F(SplineTest, AClickOnEmptySpaceMovesTheWholePathUpToTheEdges) {
    const std::vector<NXSplinePoint> before = edit.Points();
    const QPoint empty(110, 110);
    // A press away from the curve and its points moves every point by the same amount. The box may
    // move no further than the widget's edge.
    twtest::Drag(&edit, empty, {empty + QPoint(100, 0)});
    EXPECT_EQ(edit.EditMode(), emMove);
    EXPECT_EQ(edit.SegmentCount(), 3);
    const QRect box = edit.BoundingBox();
    EXPECT_EQ(box.left() + box.width(), 121);  // stopped at the right edge
    const float dx = edit.Points()[0].X - before[0].X;
    EXPECT_NEAR(dx, 27.0f / 59, 1e-5);  // the box's right edge was at 94
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(edit.Points()[i].X - before[i].X, dx, 1e-5) << i;
        EXPECT_NEAR(edit.Points()[i].Y, before[i].Y, 1e-6) << i;
    }
    // The second drag starts from the shifted path. It changes only Y, and the box top was at row
    // 25, so the path rises 25/59.
    twtest::Drag(&edit, empty, {empty + QPoint(0, -200)});  // up, until the box meets the top
    EXPECT_EQ(edit.BoundingBox().top(), 0);
    EXPECT_NEAR(edit.Points()[0].Y - before[0].Y, 25.0f / 59, 1e-5);
}

TEST_F(SplineTest, TextWritesReplaceThePathOrAreRefusedWhole) {
    // Spaces around the numbers, a leading "+" and exponents are all accepted. The stored text is
    // rewritten as "x,y" pairs joined by ", ", and the current point goes back to 0.
    ASSERT_TRUE(edit.SetCommaText("0.25,0.5, -0.75, -0.5 ,0.1,0.2, +0.3,4e-1"));
    EXPECT_EQ(edit.SegmentCount(), 4);
    EXPECT_EQ(edit.CurrentPoint(), 0);
    EXPECT_EQ(edit.CommaText(), "0.25,0.5, -0.75,-0.5, 0.1,0.2, 0.3,0.4");
    const char* const refused[] = {
        "1,2,3",                     // not complete pairs
        "0,0, 1,1",                  // fewer than three points
        "a,b, c,d, e,f",             // not numbers
        "0,0, 1,x1, 2,2",
        "0,0,, 1,1, 2,2",
        "0.5;0.5, 1,1, 2,2",
        "nan,0, 0,0, 1,1",
        "",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(edit.SetCommaText(text));
        EXPECT_EQ(edit.CommaText(), "0.25,0.5, -0.75,-0.5, 0.1,0.2, 0.3,0.4");
    }
    // Six significant digits, "." whatever the locale.
    ASSERT_TRUE(edit.SetCommaText("0.123456789,-0.000012345, 0,0, 0.5,0.5"));
    // 0.123456789 is written as 0.123457, and the small value switches to exponent form.
    EXPECT_EQ(edit.CommaText(), "0.123457,-1.2345e-05, 0,0, 0.5,0.5");
}

TEST_F(SplineTest, PathIsPaintedInItsColours) {
    const QColor teal(0, 128, 128), green(0, 255, 0), red(255, 0, 0), blue(0, 0, 255), black(0, 0, 0);
    QImage image = twtest::Grab(&edit);
    EXPECT_EQ(twtest::Pixel(image, 0, 0), teal);
    EXPECT_EQ(twtest::Pixel(image, 120, 64), teal);
    EXPECT_EQ(twtest::Pixel(image, 5, 110), black);
    EXPECT_EQ(twtest::Pixel(image, 56, 60), blue);  // the centre cross
    EXPECT_EQ(twtest::Pixel(image, 60, 64), blue);
    EXPECT_EQ(twtest::Pixel(image, 60, 30), red);  // the current point
    EXPECT_EQ(twtest::Pixel(image, 30, 71), black);
    EXPECT_EQ(twtest::Pixel(image, 28, 71), green);
    const QPoint onCurve = edit.SegmentPixels(2)[128];
    EXPECT_EQ(twtest::Pixel(image, onCurve.x(), onCurve.y()), teal);

    // Shift-click on point 1 moves the red current marker there and turns the old current point
    // (60, 30) black.
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 71));
    image = twtest::Grab(&edit);
    EXPECT_EQ(twtest::Pixel(image, 30, 71), red);
    EXPECT_EQ(twtest::Pixel(image, 60, 30), black);
}

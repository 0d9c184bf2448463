// The range slider: which ends a drag moves under the held keys, the limits,
// Ctrl fine steps, pressed thumbs and ticks.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "controls/NXDWRangeSlider.h"
#include "widget_test_support.h"

namespace {

constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Alt = Qt::AltModifier;
const Qt::KeyboardModifiers ShiftAlt = Qt::ShiftModifier | Qt::AltModifier;

}  // namespace

// DragStep is static, so every case runs without a widget. f0 and f1 are the low and high
// positions in 0..1, h is the step in position units and e0, e1 are the expected ends.
TEST(RangeSlider, DragStepFollowsTheKeysAndTheLimits) {
    struct Case {
        const char* what;
        double f0, f1, h;
        Qt::KeyboardModifiers keys;
        double e0, e1;
    };
    // Widening and narrowing keep the centre, and the nearer edge limits both ends: 0.05..0.9
    // widened by 0.2 can drop only 0.05 at the bottom, so both ends move 0.05, to 0.0..0.95. A
    // slide keeps the width, so 0.7..0.95 up by 0.1 moves only 0.05, to 0.75..1.0. Narrowing
    // 0.4..0.6 by 0.3 would cross the ends, so both stop at the centre 0.5.
    const Case cases[] = {
        {"no keys slide the range", 0.2, 0.5, 0.1, None, 0.3, 0.6},
        {"Shift moves the high end", 0.2, 0.5, 0.1, Shift, 0.2, 0.6},
        {"Alt moves the low end", 0.2, 0.5, 0.1, Alt, 0.3, 0.5},
        {"Shift+Alt widens about the centre", 0.2, 0.5, 0.1, ShiftAlt, 0.1, 0.6},
        {"Shift+Alt narrows about the centre", 0.2, 0.5, -0.1, ShiftAlt, 0.3, 0.4},
        {"down with no keys at the bottom stays", 0.0, 0.5, -0.1, None, 0.0, 0.5},
        {"up with no keys at the top stays", 0.4, 1.0, 0.1, None, 0.4, 1.0},
        {"sliding stops at the top edge", 0.7, 0.95, 0.1, None, 0.75, 1.0},
        {"sliding stops at the bottom edge", 0.05, 0.3, -0.1, None, 0.0, 0.25},
        {"widening keeps both ends inside", 0.05, 0.9, 0.2, ShiftAlt, 0.0, 0.95},
        {"crossing ends meet halfway", 0.4, 0.6, -0.3, ShiftAlt, 0.5, 0.5},
        {"the low end stops at the high end", 0.2, 0.5, 0.4, Alt, 0.5, 0.5},
        {"the high end stops at the low end", 0.2, 0.5, -0.4, Shift, 0.2, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NXDWRangeSlider::Step s = NXDWRangeSlider::DragStep(c.f0, c.f1, c.h, c.keys);
        // The tolerance absorbs rounding in sums such as 0.2 + 0.1.
        EXPECT_NEAR(s.f0, c.e0, 1e-12);
        EXPECT_NEAR(s.f1, c.e1, 1e-12);
    }
}

// Each test starts from a vertical slider with 100 pixels of travel, so one pixel of pointer
// motion is 0.01 of position.
class RangeSliderDrag : public testing::Test {
protected:
    void SetUp() override {
        slider.resize(20, 114);  // 100 pixels of travel
        ASSERT_EQ(slider.Travel(), 100);
    }
    // Moving down goes toward the minimum. The pointer moves in steps equal parts, and the integer
    // division puts each part at pixels * i / steps: 50 pixels in 5 steps gives rows 30, 40, ...
    // 70 below the press. The release comes at the final point.
    void DragDown(int pixels, int steps, Qt::KeyboardModifiers keys) {
        const QPoint start(10, 20);
        QTest::mousePress(&slider, Qt::LeftButton, keys, start);
        for (int i = 1; i <= steps; ++i) twtest::SendMove(&slider, start + QPoint(0, pixels * i / steps), Qt::LeftButton, keys);
        QTest::mouseRelease(&slider, Qt::LeftButton, keys, start + QPoint(0, pixels));
    }
    NXDWRangeSlider slider;
};

TEST_F(RangeSliderDrag, DraggingDownWithNoKeysAtTheBottomDoesNotMoveButReports) {
    // Only the high end is written, so the low end is at the bottom when the drag begins.
    slider.SetValue1(0.5);
    QSignalSpy changes(&slider, &NXDWRangeSlider::OnChange);
    DragDown(10, 2, None);
    EXPECT_EQ(slider.Position0(), 0.0);
    EXPECT_EQ(slider.Position1(), 0.5);
    // Each of the two moves reports, even though neither changes the positions, and the release
    // adds no report.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(1).at(0).toDouble(), 0.0);
    EXPECT_EQ(changes.at(1).at(1).toDouble(), 0.5);
}

TEST_F(RangeSliderDrag, ShiftAltDraggingDownNarrowsUntilTheThumbsMeetAtTheCentre) {
    slider.SetValue1(0.8);
    slider.SetValue0(0.2);
    // Each 10-pixel move narrows by 0.1 at each end: 0.2..0.8 becomes 0.3..0.7, then 0.4..0.6,
    // then 0.5..0.5. The last two moves leave the ends together at the centre.
    DragDown(50, 5, ShiftAlt);
    EXPECT_NEAR(slider.Position0(), 0.5, 1e-12);
    EXPECT_NEAR(slider.Position1(), 0.5, 1e-12);
    EXPECT_NEAR(slider.Value0(), slider.Value1(), 1e-12);
}

TEST_F(RangeSliderDrag, CtrlMakesEveryStepATenth) {
    slider.SetValue1(0.5);
    slider.SetValue0(0.2);
    // Motion is measured from the previous pointer position, not from the press.
    const QPoint start(10, 50);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::ControlModifier, start);
    // With Ctrl held, one pixel up is 0.001 rather than 0.01, and with no other key both ends
    // slide.
    twtest::SendMove(&slider, start + QPoint(0, -1), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_NEAR(slider.Position0(), 0.201, 1e-12);
    EXPECT_NEAR(slider.Position1(), 0.501, 1e-12);
    // Two more pixels with Ctrl+Shift move only the high end, by 0.002, from 0.501 to 0.503.
    twtest::SendMove(&slider, start + QPoint(0, -3), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(slider.Position0(), 0.201, 1e-12);
    EXPECT_NEAR(slider.Position1(), 0.503, 1e-12);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, start);
}

TEST_F(RangeSliderDrag, HeldKeysChooseWhichThumbsShowPressed) {
    slider.SetValue1(0.5);  // high thumb rows 50..56
    slider.SetValue0(0.2);  // low thumb rows 87..93
    const QColor face = twtest::Rgb(slider.palette().color(QPalette::Button));
    const QColor lit = twtest::Rgb(slider.palette().color(QPalette::Light));
    // Each call grabs a new image, so the sample shows the current painting. Column 9 lies inside
    // the thumbs, at a row in the middle of each one.
    auto insideLow = [&] { return twtest::Pixel(twtest::Grab(&slider), 9, 90); };
    auto insideHigh = [&] { return twtest::Pixel(twtest::Grab(&slider), 9, 53); };

    // The press lands at row 60, between the thumbs, and with Shift held only the high thumb shows
    // pressed.
    QTest::mousePress(&slider, Qt::LeftButton, Shift, QPoint(10, 60));
    EXPECT_FALSE(slider.Pressed0());
    EXPECT_TRUE(slider.Pressed1());
    EXPECT_EQ(insideLow(), face);
    EXPECT_EQ(insideHigh(), lit);

    // A key event during the drag changes which thumbs show pressed, without any pointer motion.
    // The modifiers passed are the state after the key.
    twtest::SendKey(&slider, QEvent::KeyPress, Qt::Key_Alt, ShiftAlt);
    EXPECT_TRUE(slider.Pressed0());
    EXPECT_TRUE(slider.Pressed1());
    // Releasing Shift leaves Alt held, so only the low thumb stays pressed.
    twtest::SendKey(&slider, QEvent::KeyRelease, Qt::Key_Shift, Alt);
    EXPECT_TRUE(slider.Pressed0());
    EXPECT_FALSE(slider.Pressed1());
    EXPECT_EQ(insideLow(), lit);
    EXPECT_EQ(insideHigh(), face);

    QTest::mouseRelease(&slider, Qt::LeftButton, Alt, QPoint(10, 60));
    EXPECT_FALSE(slider.Pressed0());
    EXPECT_EQ(insideLow(), face);
}

TEST_F(RangeSliderDrag, TicksMarkWhereTheTwoThumbsMeet) {
    // The wider widget leaves room at column 2 for the ticks. A frequency of 0.5 gives ticks at
    // offsets 0, 50 and 100.
    slider.resize(24, 114);
    slider.SetTickStyle(tsAuto);
    slider.SetFrequency(0.5);
    const QColor dark = twtest::Rgb(slider.palette().color(QPalette::Dark));
    const QColor lit = twtest::Rgb(slider.palette().color(QPalette::Light));
    const QImage image = twtest::Grab(&slider);
    // A tick at offset a: rows 114 - a - 8 and the next.
    for (int a : {0, 50, 100}) {
        SCOPED_TRACE(a);
        // At offset 0 the high thumb's bottom row is 106 and the low thumb's top row is 107, by
        // the row ranges in HeldKeysChooseWhichThumbsShowPressed. The tick's dark row 106 and lit
        // row 107 sit on that seam.
        EXPECT_EQ(twtest::Pixel(image, 2, 114 - a - 8), dark);
        EXPECT_EQ(twtest::Pixel(image, 2, 114 - a - 7), lit);
    }
}

// The single-thumb slider: relative dragging with Shift fine steps, silent value
// writes, the thumb and ticks as painted.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "controls/NXDWSlider.h"
#include "widget_test_support.h"

namespace {

struct Colors {
    QColor face, light, dark, shadow;
};

Colors ColorsOf(const QWidget& w) {
    const QPalette& p = w.palette();
    return {twtest::Rgb(p.color(QPalette::Button)), twtest::Rgb(p.color(QPalette::Light)),
            twtest::Rgb(p.color(QPalette::Dark)), twtest::Rgb(p.color(QPalette::Shadow))};
}

}  // namespace

TEST(Slider, OnePixelMovesAHundredthAndAThousandthWithShift) {
    // 111 pixels along the track leave 100 pixels of thumb travel.
    struct Case {
        NXDWSliderOrientation orientation;
        Qt::KeyboardModifiers modifiers;
        double step;
    };
    const Case cases[] = {{soVertical, Qt::NoModifier, 0.01},
                          {soVertical, Qt::ShiftModifier, 0.001},
                          {soHorizontal, Qt::NoModifier, 0.01},
                          {soHorizontal, Qt::ShiftModifier, 0.001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.orientation == soVertical ? "vertical" : "horizontal") << ", step "
                                        << c.step);
        NXDWSlider slider;
        slider.SetOrientation(c.orientation);
        slider.resize(c.orientation == soVertical ? QSize(20, 111) : QSize(111, 20));
        ASSERT_EQ(slider.Travel(), 100);
        slider.SetValue(0.5);
        QSignalSpy changes(&slider, &NXDWSlider::OnChange);
        const QPoint start(50, 50);
        const QPoint forward = c.orientation == soVertical ? QPoint(0, -1) : QPoint(1, 0);  // toward the maximum
        QTest::mousePress(&slider, Qt::LeftButton, c.modifiers, start);
        twtest::SendMove(&slider, start + forward, Qt::LeftButton, c.modifiers);
        EXPECT_NEAR(slider.Value(), 0.5 + c.step, 1e-12);
        twtest::SendMove(&slider, start - 2 * forward, Qt::LeftButton, c.modifiers);
        EXPECT_NEAR(slider.Value(), 0.5 - 2 * c.step, 1e-12);
        QTest::mouseRelease(&slider, Qt::LeftButton, c.modifiers, start - 2 * forward);
        ASSERT_EQ(changes.count(), 2);
        EXPECT_NEAR(changes.at(1).at(0).toDouble(), 0.5 - 2 * c.step, 1e-12);
    }
}

TEST(Slider, ValueWritesClampAndRaiseNothing) {
    NXDWSlider slider;
    slider.SetMin(20);
    slider.SetMax(20480);  // ten octaves
    slider.SetScale(scOctave);
    QSignalSpy changes(&slider, &NXDWSlider::OnChange);
    slider.SetValue(640);
    EXPECT_NEAR(slider.Position(), 0.5, 1e-12);
    slider.SetValue(1e9);
    EXPECT_EQ(slider.Position(), 1.0);
    slider.SetValue(-3);
    EXPECT_EQ(slider.Position(), 0.0);
    EXPECT_EQ(changes.count(), 0);
    // A new range keeps the value where it can.
    slider.SetValue(1000);
    slider.SetMax(2000);
    EXPECT_NEAR(slider.Value(), 1000, 1e-9);
    slider.SetMin(1500);
    EXPECT_NEAR(slider.Value(), 1500, 1e-9);
}

TEST(Slider, ThumbIsPaintedAtItsOffsetAndLitWhilePressed) {
    NXDWSlider slider;
    slider.resize(20, 111);
    const Colors c = ColorsOf(slider);
    slider.SetValue(0.5);  // offset 50: rows 50..60 counted from the top
    QImage image = twtest::Grab(&slider);
    EXPECT_EQ(twtest::Pixel(image, 6, 49), c.face);
    EXPECT_EQ(twtest::Pixel(image, 6, 50), c.light);   // lit top edge
    EXPECT_EQ(twtest::Pixel(image, 6, 60), c.shadow);  // dark bottom edge
    EXPECT_EQ(twtest::Pixel(image, 6, 61), c.face);
    EXPECT_EQ(twtest::Pixel(image, 9, 55), c.face);
    EXPECT_EQ(twtest::Pixel(image, 0, 30), c.dark);  // the groove's shaded left side

    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(9, 55));
    EXPECT_EQ(twtest::Pixel(twtest::Grab(&slider), 9, 55), c.light);  // pressed
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(9, 55));
    EXPECT_EQ(twtest::Pixel(twtest::Grab(&slider), 9, 55), c.face);

    slider.resize(20, 211);  // new strips for the new length: offset 100
    image = twtest::Grab(&slider);
    EXPECT_EQ(twtest::Pixel(image, 6, 100), c.light);
    EXPECT_EQ(twtest::Pixel(image, 6, 110), c.shadow);

    QPalette red = slider.palette();  // a new theme rebuilds the strips
    red.setColor(QPalette::Light, QColor(255, 0, 0));
    slider.setPalette(red);
    EXPECT_EQ(twtest::Pixel(twtest::Grab(&slider), 6, 100), QColor(255, 0, 0));
    slider.setPalette(QPalette());

    slider.SetOrientation(soHorizontal);
    slider.resize(111, 20);
    slider.SetValue(0.25);  // columns 25..35
    image = twtest::Grab(&slider);
    EXPECT_EQ(twtest::Pixel(image, 25, 9), c.light);
    EXPECT_EQ(twtest::Pixel(image, 35, 9), c.shadow);
    EXPECT_EQ(twtest::Pixel(image, 36, 9), c.face);
}

TEST(Slider, TicksAreEngravedInBothMarginsAtTheirOffsets) {
    NXDWSlider slider;
    slider.resize(24, 111);
    const Colors c = ColorsOf(slider);
    slider.SetTickStyle(tsAuto);
    slider.SetFrequency(0.25);
    // A tick at offset a: shaded row 111 - 7 - a, lit row below; end ticks reach
    // the outer edge, the others start one pixel in.
    QImage image = twtest::Grab(&slider);
    for (int a : {25, 50, 75}) {
        SCOPED_TRACE(a);
        const int y = 111 - 7 - a;
        EXPECT_EQ(twtest::Pixel(image, 2, y), c.dark);
        EXPECT_EQ(twtest::Pixel(image, 2, y + 1), c.light);
        EXPECT_EQ(twtest::Pixel(image, 21, y), c.dark);
        EXPECT_EQ(twtest::Pixel(image, 0, y), c.face);
        EXPECT_EQ(twtest::Pixel(image, 2, y - 1), c.face);
    }
    EXPECT_EQ(twtest::Pixel(image, 0, 104), c.dark);  // end tick at offset 0
    EXPECT_EQ(twtest::Pixel(image, 0, 4), c.dark);    // end tick at offset 100
    EXPECT_EQ(twtest::Pixel(image, 23, 4), c.dark);

    slider.SetEndTicks(false);
    EXPECT_EQ(twtest::Pixel(twtest::Grab(&slider), 0, 104), c.face);

    // Ticks follow the scale: on 1..1000 by decades the tick for 101 sits at
    // offset 66, not at the linear 10.
    slider.SetScale(scLogarithmic);
    slider.SetMax(1000);
    slider.SetMin(1);
    slider.SetFrequency(100);
    image = twtest::Grab(&slider);
    EXPECT_EQ(twtest::Pixel(image, 2, 111 - 7 - 66), c.dark);
    EXPECT_EQ(twtest::Pixel(image, 2, 111 - 7 - 10), c.face);

    slider.SetTickStyle(tsManual);
    slider.AddTick(10);
    slider.AddTick(100);
    EXPECT_EQ(slider.Ticks(), (std::vector<double>{100, 10}));  // newest first
    image = twtest::Grab(&slider);
    EXPECT_EQ(twtest::Pixel(image, 2, 111 - 7 - 33), c.dark);
    EXPECT_EQ(twtest::Pixel(image, 2, 111 - 7 - 66), c.dark);
    EXPECT_EQ(twtest::Pixel(image, 2, 111 - 7 - 50), c.face);  // no automatic ticks now
    slider.ClearTicks();
    EXPECT_EQ(twtest::Pixel(twtest::Grab(&slider), 2, 111 - 7 - 33), c.face);
}

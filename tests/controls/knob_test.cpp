// The knob: relative vertical dragging, OnChange on drags and value writes,
// range changes, and where the pointer is painted.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "controls/nxdwknob.h"
#include "widget_test_support.h"

namespace {

std::vector<double> Values(const QSignalSpy& spy) {
    std::vector<double> values;
    for (const QList<QVariant>& args : spy) values.push_back(args.at(0).toDouble());
    return values;
}

}  // namespace

TEST(Knob, FiftyPixelsUpSweepHalfTheRangeAndEveryMoveReports) {
    NXDWKnob knob;
    knob.resize(40, 40);
    QSignalSpy changes(&knob, &NXDWKnob::OnChange);
    const QPoint start(20, 20);
    QTest::mousePress(&knob, Qt::LeftButton, Qt::NoModifier, start);
    twtest::SendMove(&knob, start + QPoint(30, -50));  // sideways movement is ignored
    EXPECT_DOUBLE_EQ(knob.Value(), 0.5);
    twtest::SendMove(&knob, start + QPoint(0, -130));  // 80 more: clamped at the end
    EXPECT_DOUBLE_EQ(knob.Value(), 1.0);
    twtest::SendMove(&knob, start + QPoint(0, -140));  // no change, still reported
    QTest::mouseRelease(&knob, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, -140));
    EXPECT_EQ(Values(changes), (std::vector<double>{0.5, 1.0, 1.0}));

    twtest::SendMove(&knob, start + QPoint(0, 100));  // released: moves do nothing
    EXPECT_DOUBLE_EQ(knob.Value(), 1.0);
    QTest::mouseClick(&knob, Qt::LeftButton, Qt::NoModifier, start);  // a click does not turn it
    EXPECT_DOUBLE_EQ(knob.Value(), 1.0);
    EXPECT_EQ(changes.count(), 3);
}

TEST(Knob, LogarithmicMidpointIsTheGeometricMean) {
    NXDWKnob knob;
    knob.resize(40, 40);
    knob.SetScale(ksLogarithmic);
    knob.SetMax(15000);
    knob.SetMin(50);
    QSignalSpy changes(&knob, &NXDWKnob::OnChange);
    twtest::Drag(&knob, QPoint(20, 60), {QPoint(20, 35), QPoint(20, 10)});
    EXPECT_NEAR(knob.Position(), 0.5, 1e-12);
    EXPECT_NEAR(knob.Value(), 866.03, 0.01);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_NEAR(changes.at(1).at(0).toDouble(), 866.03, 0.01);
}

TEST(Knob, ValueWritesReportTheWrittenValueWhenThePositionChanges) {
    NXDWKnob knob;
    QSignalSpy changes(&knob, &NXDWKnob::OnChange);
    knob.SetValue(2.0);  // above Max: position 1, reported as written
    EXPECT_EQ(knob.Position(), 1.0);
    knob.SetValue(3.0);  // still position 1: nothing
    knob.SetValue(0.25);
    knob.SetValue(0.25);
    knob.SetLoading(true);  // a window being loaded sets values silently
    knob.SetValue(0.75);
    knob.SetLoading(false);
    EXPECT_EQ(Values(changes), (std::vector<double>{2.0, 0.25}));
    EXPECT_DOUBLE_EQ(knob.Value(), 0.75);
}

TEST(Knob, ChangingTheRangeKeepsTheValueOrClampsIt) {
    NXDWKnob knob;
    knob.SetValue(0.5);
    knob.SetMax(2.0);
    EXPECT_DOUBLE_EQ(knob.Value(), 0.5);
    EXPECT_DOUBLE_EQ(knob.Position(), 0.25);
    knob.SetMin(0.6);
    EXPECT_DOUBLE_EQ(knob.Value(), 0.6);
    EXPECT_DOUBLE_EQ(knob.Position(), 0.0);
}

TEST(Knob, PointerIsPaintedWhereThePositionPoints) {
    // The pointer is a dark wedge: at 0 on the lower left, at 0.5 at the top, at 1
    // on the lower right.
    NXDWKnob knob;
    knob.resize(120, 120);  // large enough for the wedge to have an inside
    const QColor dark = twtest::Rgb(knob.palette().color(QPalette::Shadow));
    const QColor face = twtest::Rgb(knob.palette().color(QPalette::Button));
    auto centreOfPointer = [&] {
        const auto k = knob.PointerCorners();
        return (k[0] + k[1] + k[2] + k[3]) / 4;
    };
    struct Case {
        double position;
        bool left, top;
    };
    const Case cases[] = {{0.0, true, false}, {0.5, false, true}, {1.0, false, false}};
    QPoint previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        knob.SetValue(c.position);
        const QPoint p = centreOfPointer();
        const QPoint centre = knob.FaceRect().center();
        if (c.top) {
            EXPECT_LT(p.y(), centre.y() - 5);
            EXPECT_NEAR(p.x(), centre.x(), 1);
        } else {
            EXPECT_GT(p.y(), centre.y() + 2);
            EXPECT_EQ(p.x() < centre.x(), c.left);
        }
        const QImage image = twtest::Grab(&knob);
        EXPECT_EQ(twtest::Pixel(image, p.x(), p.y()), dark);
        if (!previous.isNull()) EXPECT_EQ(twtest::Pixel(image, previous.x(), previous.y()), face);  // erased
        previous = p;
    }
}

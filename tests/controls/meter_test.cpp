// The level meter: lit segment counts, colours and layout as painted, limits,
// and repaints that touch only the segments that change.
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QRegion>
#include <limits>

#include "controls/nxdwmeter.h"
#include "widget_test_support.h"

namespace {

// Exact RGB values, because each is compared with a pixel grabbed from the painted meter as well
// as with SegmentColor.
const QColor Green(0, 128, 0), BrightGreen(0, 255, 0), Yellow(255, 255, 0), Red(255, 0, 0);

// Collects the regions the meter repaints.
class PaintRecorder : public QObject {
public:
    QRegion painted;
    // Adds every paint region to painted until the test resets it; returning false still lets the
    // meter handle the paint event, so recording does not stop the painting.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

}  // namespace

TEST(Meter, EachSegmentBelowTheTopStandsForAHalving) {
    struct Case {
        int segments;
        float value;
        int lit;
    };
    const Case cases[] = {
        {10, 1.0f, 10}, {10, 0.999f, 9},  // trunc(0.999 * 511) = 510: 9 bits
        {10, 0.5f, 8},  {10, 0.0f, 0},    {10, 2.0f, 10},
        {13, 0.6f, 12}, {13, 0.5f, 11},   {13, 1.0f / 4096, 0}, {13, 1.0f / 4000, 1},
        {1, 0.99f, 0},  {1, 1.0f, 1},     {16, 0.9999f, 15},
        {10, -0.5f, 0}, {10, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        // The loop runs many cases, so each failure is labelled with its segment count and value.
        SCOPED_TRACE(testing::Message() << c.segments << " segments, " << c.value);
        EXPECT_EQ(NXDWMeter::LitCount(c.value, c.segments), c.lit);
    }
}

TEST(Meter, SegmentsArePaintedInTheirColoursFromTheBottom) {
    struct Case {
        int segments;
        std::vector<QColor> colors;
    };
    const std::vector<QColor> ten = {Green,       Green,       Green,  Green,  BrightGreen,
                                     BrightGreen, BrightGreen, Yellow, Yellow, Red};
    const std::vector<QColor> thirteen = {Green,       Green,       Green,       Green,  Green,  BrightGreen, BrightGreen,
                                          BrightGreen, BrightGreen, Yellow,      Yellow, Yellow, Red};
    for (const auto& colors : {ten, thirteen}) {
        const int n = int(colors.size());
        SCOPED_TRACE(n);
        NXDWMeter meter;
        meter.SetSegmentCount(n);
        // Leaves 8 pixels per segment after 4 for the border, the same split the layout test shows
        // with 104 = 4 + 10 × 10.
        meter.resize(16, 4 + 8 * n);
        // A value of 1.0 lights every segment, so each centre pixel shows its lit colour rather
        // than the face.
        meter.SetValues(0, 1.0f);
        ASSERT_EQ(meter.Lit(0), n);
        const QImage image = twtest::Grab(&meter);
        for (int s = 0; s < n; ++s) {
            const QRect r = meter.SegmentRect(0, s);
            EXPECT_EQ(meter.SegmentColor(s), colors[size_t(s)]) << "segment " << s;
            EXPECT_EQ(twtest::Pixel(image, r.center().x(), r.center().y()), colors[size_t(s)]) << "segment " << s;
        }
        // Segment 0 is the lowest, next to the bottom of the frame.
        EXPECT_GT(meter.SegmentRect(0, 0).top(), meter.SegmentRect(0, n - 1).top());
    }
}

TEST(Meter, UnlitSegmentsShowTheButtonFaceAndADisabledMeterOnlyItsFrame) {
    NXDWMeter meter;
    meter.resize(16, 84);
    // With the default ten segments, segment 7 is the top lit one (yellow) and segment 8 the
    // lowest unlit one.
    meter.SetValues(0, 0.5f);  // 8 of 10
    const QColor face = twtest::Rgb(meter.palette().color(QPalette::Button));
    QImage image = twtest::Grab(&meter);
    EXPECT_EQ(twtest::Pixel(image, meter.SegmentRect(0, 7).center().x(), meter.SegmentRect(0, 7).center().y()),
              Yellow);
    EXPECT_EQ(twtest::Pixel(image, meter.SegmentRect(0, 8).center().x(), meter.SegmentRect(0, 8).center().y()), face);
    // A one-pixel sunken frame.
    EXPECT_EQ(twtest::Pixel(image, 0, 40), twtest::Rgb(meter.palette().color(QPalette::Dark)));
    // Column 15 is the last column of the 16-pixel-wide widget.
    EXPECT_EQ(twtest::Pixel(image, 15, 40), twtest::Rgb(meter.palette().color(QPalette::Light)));

    // Disabled, even segment 0, which is lit at 0.5, shows only the button face.
    meter.setEnabled(false);
    image = twtest::Grab(&meter);
    EXPECT_EQ(twtest::Pixel(image, meter.SegmentRect(0, 0).center().x(), meter.SegmentRect(0, 0).center().y()), face);
}

TEST(Meter, LayoutPlacesSegmentsAndChannelsWithOnePixelGaps) {
    NXDWMeter meter;
    meter.resize(44, 104);  // vertical: channels 20 wide, segments 10 high
    meter.SetChannelCount(2);
    // Corner points are inclusive, so the segment is 19 × 9 pixels on a 20 × 10 pitch, which
    // leaves the one-pixel gap. Rows 100 to 103 stay below it for the frame.
    EXPECT_EQ(meter.SegmentRect(0, 0), QRect(QPoint(2, 104 - 10 - 3), QPoint(20, 104 - 5)));
    EXPECT_EQ(meter.SegmentRect(0, 1), meter.SegmentRect(0, 0).translated(0, -10));
    EXPECT_EQ(meter.SegmentRect(1, 0), meter.SegmentRect(0, 0).translated(20, 0));

    meter.SetOrientation(trHorizontal);
    meter.resize(104, 24);  // horizontal: segments 10 wide, channels 10 high
    // Horizontally the roles swap: segments advance along x with a pitch of 10, and channels stack
    // along y.
    EXPECT_EQ(meter.SegmentRect(0, 0), QRect(QPoint(3, 2), QPoint(11, 10)));
    EXPECT_EQ(meter.SegmentRect(0, 3), meter.SegmentRect(0, 0).translated(30, 0));
    EXPECT_EQ(meter.SegmentRect(1, 0), meter.SegmentRect(0, 0).translated(0, 10));
}

TEST(Meter, CountsAreLimitedAndBadChannelsIgnored) {
    NXDWMeter meter;
    meter.SetSegmentCount(20);
    // Both counts are held between 1 and 16.
    EXPECT_EQ(meter.SegmentCount(), 16);
    meter.SetSegmentCount(0);
    EXPECT_EQ(meter.SegmentCount(), 1);
    meter.SetChannelCount(17);
    EXPECT_EQ(meter.ChannelCount(), 16);
    meter.SetChannelCount(-3);
    EXPECT_EQ(meter.ChannelCount(), 1);

    meter.SetSegmentCount(10);
    // Writes to channels that do not exist are dropped, and reads of them give 0.
    meter.SetValues(1, 1.0f);  // only channel 0 exists
    meter.SetValues(-1, 1.0f);
    EXPECT_EQ(meter.Values(1), 0.0f);
    EXPECT_EQ(meter.Values(-1), 0.0f);
    EXPECT_EQ(meter.Lit(0), 0);

    // Changing the layout recomputes lit counts from the stored values.
    meter.SetValues(0, 0.5f);
    EXPECT_EQ(meter.Lit(0), 8);
    meter.SetSegmentCount(13);
    // The stored 0.5 is reinterpreted for 13 segments: trunc(0.5 × 4095) = 2047, so 11 lit.
    EXPECT_EQ(meter.Lit(0), 11);
    meter.ResetMeter();
    EXPECT_EQ(meter.Values(0), 0.0f);
    EXPECT_EQ(meter.Lit(0), 0);
}

TEST(Meter, WritingAValueRepaintsOnlyTheSegmentsThatChange) {
    QWidget window;
    window.resize(40, 120);
    auto* meter = new NXDWMeter(&window);
    meter->setGeometry(0, 0, 16, 104);
    ASSERT_TRUE(twtest::ShowActive(&window));
    // Lets the paints from showing the window finish before the recorder is installed, so it sees
    // only paints caused by SetValues.
    QTest::qWait(20);
    PaintRecorder recorder;
    meter->installEventFilter(&recorder);

    struct Case {
        float value;
        int from, to;  // segments repainted
    };
    const Case cases[] = {
        {0.01f, 0, 2},  // 0 -> 3 lit: from the bottom
        {0.5f, 2, 7},   // 3 -> 8: from the old top segment up
        {0.5f, -1, -1}, // unchanged: nothing
        {0.1f, 6, 7},   // 8 -> 6: the two that went out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        recorder.painted = QRegion();
        meter->SetValues(0, c.value);
        // Delivers the queued paint events before the region is checked.
        QApplication::processEvents();
        if (c.from < 0) {
            EXPECT_TRUE(recorder.painted.isEmpty());
            continue;
        }
        const QRegion expected = meter->SegmentRect(0, c.from).united(meter->SegmentRect(0, c.to));
        // Only the bounding rectangles are compared, which checks the span from segment from to
        // segment to without requiring the exact shape of the painted region.
        EXPECT_EQ(recorder.painted.boundingRect(), expected.boundingRect());
    }
}

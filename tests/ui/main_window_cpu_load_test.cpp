// The status bar's CPU load: a share of the buffer period with its unit at every
// buffer setting, red only while underruns are counted.
#include <QRegularExpression>
#include <QToolButton>
#include <chrono>
#include <thread>

#include "main_window_fixture.h"

namespace {

// Whether the panel shows red ink (the underrun colour).
bool ShowsRed(QWidget* panel) {
    const QImage image = twtest::Grab(panel);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = twtest::Pixel(image, x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90) return true;
        }
    return false;
}

}  // namespace

TEST(CpuLoadText, ShowsTheShareOfTheBufferPeriodInPercent) {
    struct Case {
        double load;
        const char* text;
    };
    const Case cases[] = {{0.0, "CPU Load: 0.00 %"},    {0.00021, "CPU Load: 0.02 %"}, {0.0093, "CPU Load: 0.93 %"},
                          {0.032, "CPU Load: 3.2 %"},   {0.5, "CPU Load: 50.0 %"},     {1.2, "CPU Load: 120.0 %"}};
    for (const Case& c : cases) EXPECT_EQ(CpuLoadText(c.load).toStdString(), c.text) << c.load;
}

TEST_F(MainWindowTest, CpuLoadMeansSomethingAtLargeBuffersAndTurnsRedOnlyWhileUnderrunsAreCounted) {
    NXPatcherNode* gen = Add("TestGen", 20, 20);
    NXPatcherNode* out = Add("SoundOut", 20, 150);
    ASSERT_TRUE(gen && out);
    Wire(gen, 0, out, 0);
    QWidget* panel = Widget<QWidget>("StatusPanel0");
    static const QRegularExpression format(QStringLiteral("^CPU Load: (\\d+\\.\\d+) %$"));

    // 4 buffers of 65536 bytes: 371 ms each, a light patch fills one in far less
    // than a tenth of a millisecond.
    engine->OutStream().SetBuffers(4, 65536);
    QTest::mouseClick(Widget<QToolButton>("StartClockButton"), Qt::LeftButton);
    ASSERT_TRUE(engine->DACsRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return format.match(panel->accessibleName()).hasMatch(); }, 5000))
        << panel->accessibleName().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->OutStream().CpuLoad() > 0.0; }, 5000))
        << "the fills' time did not register";
    EXPECT_FALSE(ShowsRed(panel));
    Action("StopDACsItem")->trigger();
    EXPECT_TRUE(panel->accessibleName().isEmpty());

    // Short buffers stalled by holding the audio lock for several rings: the
    // device runs dry, the panel turns red for a second, then back.
    engine->OutStream().SetBuffers(2, 2048);
    Action("StartDACsItem")->trigger();
    ASSERT_TRUE(engine->DACsRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->accessibleName().isEmpty(); }, 5000));
    EXPECT_EQ(engine->UnderrunCount(), 0);
    EXPECT_FALSE(ShowsRed(panel));
    engine->Lock();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // 6 rings of 23 ms
    engine->Unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->UnderrunCount() > 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsRed(panel); }, 3000)) << "underruns counted, panel not red";
    const long counted = engine->UnderrunCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ShowsRed(panel); }, 5000)) << "red after the underruns ended";
    EXPECT_EQ(engine->UnderrunCount(), counted);
    Action("StopDACsItem")->trigger();
}

// The transport keys of the main window: Space plays and stops audio out with
// the clock, but types a blank in a text box; Home goes back to the start;
// Ctrl+R records on SoundOut once it has a file.
#include <QLabel>
#include <QLineEdit>

#include "audio/SoundOut.h"
#include "main_window_fixture.h"

namespace {

class TransportKeysTest : public MainWindowTest {
protected:
    bool Playing() const { return engine->DACsRunning(); }
    bool ClockRuns() const { return engine->Context().ClockRunning(); }
};

}  // namespace

TEST_F(TransportKeysTest, SpaceStartsAndStopsAudioOutWithTheClockButNotWhileTyping) {
    ASSERT_TRUE(Add("SoundOut", 40, 40));
    patcher->setFocus();
    QTest::keyClick(patcher, Qt::Key_Space);
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(ClockRuns());
    EXPECT_FALSE(Action("StartDACsItem")->isEnabled());  // the controls follow
    QTest::keyClick(patcher, Qt::Key_Space);
    EXPECT_FALSE(Playing());
    EXPECT_FALSE(ClockRuns());
    EXPECT_TRUE(Action("StartDACsItem")->isEnabled());

    // The clock keeps its place when stopped; Home takes it back to 1:1.
    engine->Context().SetClockPosition(96.0 * 3);
    QTest::keyClick(patcher, Qt::Key_Home);
    EXPECT_EQ(engine->Context().ClockPosition(), 0.0);
    EXPECT_EQ(Widget<QLabel>("TimecodePanel")->text(), "000:0");

    // In a text box Space is a blank and Home moves the caret.
    QLineEdit* tempo = Widget<QLineEdit>("TempoEdit");
    tempo->setFocus();
    tempo->end(false);
    engine->Context().SetClockPosition(48.0);
    QTest::keyClick(tempo, Qt::Key_Space);
    EXPECT_FALSE(Playing());
    EXPECT_FALSE(ClockRuns());
    EXPECT_EQ(tempo->text(), "120 ");
    QTest::keyClick(tempo, Qt::Key_Home);
    EXPECT_EQ(tempo->cursorPosition(), 0);
    EXPECT_EQ(engine->Context().ClockPosition(), 48.0);
    EXPECT_TRUE(form->messages.empty());

    // Without a SoundOut, Space runs the clock alone.
    patcher->setFocus();
    patcher->SelectAll();
    QTest::keyClick(patcher, Qt::Key_Delete);
    ASSERT_EQ(patcher->NodeCount(), 0);
    QTest::keyClick(patcher, Qt::Key_Space);
    EXPECT_TRUE(ClockRuns());
    EXPECT_FALSE(Playing());
    QTest::keyClick(patcher, Qt::Key_Space);
    EXPECT_FALSE(ClockRuns());
}

TEST_F(TransportKeysTest, CtrlRRecordsOnSoundOutOnceItHasAFile) {
    NXPatcherNode* node = Add("SoundOut", 40, 40);
    ASSERT_TRUE(node);
    auto& out = *static_cast<QWSoundOut*>(Of(node)->Processor());
    patcher->setFocus();
    // No file yet: nothing records, nothing plays.
    QTest::keyClick(patcher, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(out.Action.Value(), QWSoundOut::saStop);
    EXPECT_FALSE(Playing());

    const std::string file = dir / "take.wav";
    out.OutputFile.SetValue(file);
    out.PropertiesChanged();
    ASSERT_EQ(out.State(), QWSoundOut::stReady);
    QTest::keyClick(patcher, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(out.Action.Value(), QWSoundOut::saRecord);
    EXPECT_TRUE(Playing());  // recording runs with the patch playing
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.State() == QWSoundOut::stRecording; }, 3000));
    QTest::keyClick(patcher, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(out.Action.Value(), QWSoundOut::saStop);
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.State() == QWSoundOut::stReady; }, 3000));
    QTest::keyClick(patcher, Qt::Key_Space);
    EXPECT_FALSE(Playing());
}

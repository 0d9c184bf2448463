// The toolbar's transport shows whether audio runs, also when audio stops
// without being asked: SoundOut deleted while playing, a document opened.
#include <QLineEdit>
#include <QToolButton>

#include <chrono>
#include <thread>

#include "audio/midiinfeed.h"
#include "engine/sgmidi.h"
#include "main_window_fixture.h"

namespace {

struct TTransport {
    bool dacsRunning, dacsDown, dacsEnabled, clockRunning;
    QString clockHint;
    bool stopClockEnabled;
};

std::ostream& operator<<(std::ostream& out, const TTransport& t) {
    return out << "audio out " << t.dacsRunning << ", button down " << t.dacsDown << " enabled " << t.dacsEnabled
               << ", clock " << t.clockRunning << " \"" << t.clockHint.toStdString() << "\", stop enabled "
               << t.stopClockEnabled;
}

}  // namespace

class MainWindowTransportTest : public MainWindowTest {
protected:
    TTransport Shown() const {
        auto* dacs = Widget<QToolButton>("DACsSpeedButton");
        return {engine->DACsRunning(),
                dacs->isChecked(),
                dacs->isEnabled(),
                engine->Context().ClockRunning(),
                Widget<QToolButton>("StartClockButton")->toolTip(),
                Widget<QToolButton>("StopClockButton")->isEnabled()};
    }
    // Playing: audio out runs and the clock advances, the transport says so.
    void ExpectPlaying() {
        const TTransport t = Shown();
        SCOPED_TRACE(testing::Message() << t);
        EXPECT_TRUE(t.dacsRunning && t.dacsDown && t.clockRunning && t.stopClockEnabled);
        EXPECT_EQ(t.clockHint, "Pause Clock");
    }
    // Silent: nothing runs and nothing claims to.
    void ExpectSilent(bool soundOut) {
        const TTransport t = Shown();
        SCOPED_TRACE(testing::Message() << t);
        EXPECT_FALSE(t.dacsRunning || t.dacsDown || t.clockRunning || t.stopClockEnabled);
        EXPECT_EQ(t.dacsEnabled, soundOut);
        EXPECT_EQ(t.clockHint, "Start Clock");
        EXPECT_EQ(Action("StartClockItem")->isEnabled(), true);
        EXPECT_EQ(Action("StartDACsItem")->isEnabled(), soundOut);
    }
    void Play() {
        QTest::mouseClick(Widget<QToolButton>("StartClockButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->Context().ClockPosition() > 0.5; }, 5000));
    }
};

TEST_F(MainWindowTransportTest, DeletingSoundOutWhilePlayingStopsTheTransport) {
    NXPatcherNode* gen = Add("TestGen", 20, 20);
    NXPatcherNode* out = Add("SoundOut", 20, 150);
    ASSERT_TRUE(gen && out);
    Wire(gen, 0, out, 0);
    ASSERT_NO_FATAL_FAILURE(Play());
    ExpectPlaying();

    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Body(out));
    QTest::keyClick(patcher, Qt::Key_Delete);
    ASSERT_EQ(patcher->NodeCount(), 1);
    ExpectSilent(false);
    // The position stays: playing again goes on from there.
    EXPECT_GT(engine->Context().ClockPosition(), 0.5);
}

TEST_F(MainWindowTransportTest, OpeningADocumentShowsWhetherAudioGoesOn) {
    const std::string withSoundOut = dir / "with.twp", without = dir / "without.twp";
    NXPatcherNode* gen = Add("TestGen", 20, 20);
    ASSERT_TRUE(gen);
    form->saveAnswer = without;
    Action("FileSaveItem")->trigger();
    NXPatcherNode* out = Add("SoundOut", 20, 150);
    ASSERT_TRUE(out);
    Wire(gen, 0, out, 0);
    form->saveAnswer = withSoundOut;
    Action("FileSaveAsItem")->trigger();

    ASSERT_NO_FATAL_FAILURE(Play());
    // The next song plays on.
    form->openAnswer = withSoundOut;
    Action("FileOpenItem")->trigger();
    ExpectPlaying();
    // One without SoundOut is silent, and the transport says so.
    form->openAnswer = without;
    Action("FileOpenItem")->trigger();
    ExpectSilent(false);
    form->openAnswer = withSoundOut;
    Action("FileOpenItem")->trigger();
    ExpectSilent(true);
}

// "Follow MIDI Clock" in the I / O menu starts audio out, which carries the
// clock. While following, the
// tempo box shows the master's tempo and takes no typing, and the transport
// shows the master starting and stopping; switched off, the document's tempo is
// back. The switch is remembered for the next start.
TEST_F(MainWindowTransportTest, FollowingAMidiClockShowsTheMastersTempoAndTransport) {
    ASSERT_TRUE(Add("SoundOut", 200, 200));
    QAction* follow = Action("FollowClockItem");
    auto* tempo = Widget<QLineEdit>("TempoEdit");
    auto* start = Widget<QToolButton>("StartClockButton");
    ASSERT_EQ(tempo->text(), "120");
    follow->trigger();
    EXPECT_TRUE(engine->MidiClockIn().Following());
    EXPECT_TRUE(follow->isChecked());
    EXPECT_TRUE(engine->DACsRunning());
    EXPECT_TRUE(tempo->isReadOnly());

    // A master at 100 bpm: Start, then a clock every 25 ms for three seconds,
    // received as a port's thread receives them, stamped with their times.
    std::thread master([this] {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point t0 = Clock::now();
        const auto stamp = [](Clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
        };
        const std::uint8_t startByte = MidiStart, clockByte = MidiClock;
        engine->MidiIn().Receive(0, &startByte, 1, stamp(t0));
        for (int k = 1; k <= 120; ++k) {
            const Clock::time_point t = t0 + std::chrono::microseconds(25000 * k);
            std::this_thread::sleep_until(t);
            engine->MidiIn().Receive(0, &clockByte, 1, stamp(t));
        }
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return start->toolTip() == "Pause Clock"; }, 10000)) << "the master's Start";
    EXPECT_TRUE(QTest::qWaitFor([&] { return tempo->text() == "100"; }, 10000)) << tempo->text().toStdString();
    master.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return start->toolTip() == "Start Clock"; }, 10000)) << "the clocks stopped coming";

    follow->trigger();
    EXPECT_FALSE(engine->MidiClockIn().Following());
    EXPECT_FALSE(follow->isChecked());
    EXPECT_EQ(tempo->text(), "120");
    EXPECT_FALSE(tempo->isReadOnly());
    EXPECT_EQ(engine->Context().SamplesPerTick(), SGSamplesPerTickForTempo(120));

    follow->trigger();
    CloseWindow();
    engine->MidiClockIn().SetFollowing(false);
    OpenWindow();
    EXPECT_TRUE(engine->MidiClockIn().Following());
    EXPECT_TRUE(Action("FollowClockItem")->isChecked());
}

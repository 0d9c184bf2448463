/*
 * Exercises the main window's audio controls through the MainWindowTest fixture: the tempo box and
 * its arrows and wheel, the clock and audio in/out actions and speed buttons, the SoundIn editor's
 * source switch, and how a device that fails to open is reported. Each test builds a patch with
 * Add and Wire, drives the widgets with QTest, and reads back the engine, the document and widgets
 * found by object name. The actions' enabled state follows whether a SoundOut or SoundIn is in the
 * patch and whether the engine is running. The device-error test swaps the fixture's engine for
 * one with a failing backend and opens a new window on it.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "contraptions/TestSignalGen.h"
#include "controls/nxdwmeter.h"
#include "controls/patternedscrollbox.h"
#include "app/ui/editorwindows.h"
#include "main_window_fixture.h"

TEST_F(MainWindowTest, TempoBoxTakesOneTo240AndGreysTheRest) {
    QLineEdit* tempo = Widget<QLineEdit>("TempoEdit");
    const QColor normal = form->palette().color(QPalette::Active, QPalette::Text);
    const QColor grey = form->palette().color(QPalette::Disabled, QPalette::Text);
    // The two text colours must differ, or every palette check below would pass whatever the box
    // shows.
    ASSERT_NE(normal, grey);
    // Each case starts from a text and types the rest: every key is a change of
    // its own, so "241" typed from empty would pass through the valid 2 and 24.
    struct Case {
        const char* start;
        const char* typed;
        bool grey;
        double samplesPerTick;  // 0: as before typing
    };
    // Each value is 44100 / (tempo * 24 / 60): "60" gives 44100 / 24 = 1837.5, "240" gives 459.375
    // and "1" gives 110250, while "0" and "241" fall outside 1..240 and grey.
    const Case cases[] = {
        {"", "0", true, 0.0},      {"24", "1", true, 0.0},       {"6", "0", false, 1837.5},
        {"24", "0", false, 459.375}, {"", "1", false, 110250.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + c.typed);
        tempo->setText(c.start);
        // Clearing the flag first makes Modified() below answer only for the keys of this case.
        form->Document().ClearModified();
        // A greyed text must leave the tick length exactly as it was, so the value before typing
        // is kept to compare against.
        const double before = engine->Context().SamplesPerTick();
        tempo->setFocus();
        // Moves the cursor to the end without selecting, so the typed keys append to the start
        // text instead of replacing it.
        tempo->end(false);
        QTest::keyClicks(tempo, c.typed);
        EXPECT_DOUBLE_EQ(engine->Context().SamplesPerTick(), c.grey ? before : c.samplesPerTick);
        EXPECT_EQ(tempo->palette().color(QPalette::Active, QPalette::Text), c.grey ? grey : normal);
        EXPECT_EQ(form->Document().Modified(), !c.grey);
    }
    // The arrows step the tempo within 1..240.
    tempo->selectAll();
    QTest::keyClicks(tempo, "239");
    QToolButton* up = Widget<QToolButton>("TempoUp");
    // From 239 the first click gives 240 and the second stays there, because the arrows clamp at
    // the top of the range.
    QTest::mouseClick(up, Qt::LeftButton);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(tempo->text(), "240");
    EXPECT_EQ(form->Document().Tempo(), 240);
    // A text that is no number changes nothing either, and asks nothing: the
    // box greys and its tooltip says why, until it holds a tempo again.
    form->messages.clear();
    tempo->selectAll();
    QTest::keyClicks(tempo, "x1");
    EXPECT_TRUE(form->messages.empty());
    EXPECT_EQ(form->Document().Tempo(), 240);
    EXPECT_EQ(tempo->palette().color(QPalette::Active, QPalette::Text), grey);
    // The tooltip names the bad text and the valid range; an out-of-range number gets a different
    // reason.
    EXPECT_EQ(tempo->toolTip(), "Tempo (bpm): 'x1' is not a whole number. Type a whole number from 1 to 240.");
    tempo->selectAll();
    QTest::keyClicks(tempo, "300");
    EXPECT_EQ(tempo->toolTip(), "Tempo (bpm): '300' is not in range. Type a whole number from 1 to 240.");
    tempo->selectAll();
    QTest::keyClicks(tempo, "90");
    EXPECT_EQ(form->Document().Tempo(), 90);
    // Once the text is a valid tempo again the tooltip is back to the plain caption.
    EXPECT_EQ(tempo->toolTip(), "Tempo (bpm)");
    EXPECT_EQ(tempo->palette().color(QPalette::Active, QPalette::Text), normal);
}

TEST_F(MainWindowTest, WheelOverTheTempoBoxStepsIt) {
    QLineEdit* tempo = Widget<QLineEdit>("TempoEdit");
    QWidget* arrows = Widget<QWidget>("TempoUpDown");
    const QPoint overBox = tempo->mapTo(form.get(), tempo->rect().center());
    const QPoint overArrows = arrows->mapTo(form.get(), arrows->rect().center());
    struct Case {
        QPoint at;
        double notches;
        int tempo;
    };
    // The cases run in order from tempo 120: +1 gives 121, +3 gives 124, -2 over the arrows gives
    // 122, a half notch leaves 122 and the second half makes a whole step to 123, +200 clamps at
    // 240 and -300 at 1.
    const Case cases[] = {{overBox, 1, 121}, {overBox, 3, 124}, {overArrows, -2, 122}, {overBox, 0.5, 122},
                          {overBox, 0.5, 123}, {overBox, 200, 240}, {overBox, -300, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.notches << " notches");
        twtest::Wheel(form.get(), c.at, c.notches);
        EXPECT_EQ(form->Document().Tempo(), c.tempo);
        EXPECT_EQ(tempo->text(), QString::number(c.tempo));
    }
    // Neither stepping nor clamping raises a message.
    EXPECT_TRUE(form->messages.empty());
}

TEST_F(MainWindowTest, AudioControlsMirrorSoundOutAndTheEngine) {
    QAction* start = Action("StartDACsItem");
    QAction* stop = Action("StopDACsItem");
    QToolButton* dacs = Widget<QToolButton>("DACsSpeedButton");
    QToolButton* clock = Widget<QToolButton>("StartClockButton");

    // Without SoundOut the clock runs alone.
    Action("StartClockItem")->trigger();
    EXPECT_TRUE(engine->Context().ClockRunning());
    EXPECT_FALSE(engine->DACsRunning());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(dacs->isEnabled());
    EXPECT_EQ(clock->toolTip(), "Pause Clock");
    // The clock button swaps its "image" property between PAUSE and PLAY together with its
    // tooltip.
    EXPECT_EQ(clock->property("image").toString(), "PAUSE");
    EXPECT_TRUE(Action("StopClockItem")->isEnabled());
    EXPECT_FALSE(Action("StartClockItem")->isEnabled());
    Action("StopClockItem")->trigger();
    EXPECT_FALSE(engine->Context().ClockRunning());
    EXPECT_EQ(clock->toolTip(), "Start Clock");
    EXPECT_EQ(clock->property("image").toString(), "PLAY");

    NXPatcherNode* gen = Add("TestGen", 20, 20);
    NXPatcherNode* out = Add("SoundOut", 20, 150);
    ASSERT_TRUE(gen && out);
    Wire(gen, 0, out, 0);
    Wire(gen, 0, out, 1);
    // A nonzero amplitude gives the output meters a level to show once audio runs.
    static_cast<QWTestSignalGenerator*>(Of(gen)->Processor())->Amplitude.SetValue(0.5);
    // Adding SoundOut is what enables the audio-out action and button.
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(dacs->isEnabled());
    EXPECT_FALSE(dacs->isChecked());
    EXPECT_EQ(dacs->toolTip(), "Start Audio Out");
    // Audio in needs a SoundIn that takes the device.
    EXPECT_FALSE(Action("StartADCsItem")->isEnabled());
    EXPECT_FALSE(Widget<QToolButton>("ADCsSpeedButton")->isEnabled());

    // Starting the clock starts audio out on the Null device; the meters and bar:beat follow.
    QTest::mouseClick(clock, Qt::LeftButton);
    ASSERT_TRUE(engine->DACsRunning());
    EXPECT_TRUE(engine->Context().ClockRunning());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(dacs->isChecked());
    EXPECT_EQ(dacs->toolTip(), "Stop Audio Out");
    EXPECT_TRUE(form->findChild<QTimer*>("MeterUpdateTimer")->isActive());
    EXPECT_TRUE(form->findChild<QTimer*>("UIUpdateTimer")->isActive());
    NXDWMeter* meter = Widget<NXDWMeter>("OutputMeter");
    QLabel* timecode = Widget<QLabel>("TimecodePanel");
    // The meters are refreshed by the timer checked above, so the level is waited for, up to ten
    // seconds, rather than read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return meter->Values(0) > 0.01f && meter->Values(1) > 0.01f; }, 10000))
        << meter->Values(0) << " " << meter->Values(1);
    // Waits until the timecode panel shows something other than either of its two starting texts.
    EXPECT_TRUE(QTest::qWaitFor([&] { return timecode->text() != "000:0" && timecode->text() != "0:1"; }, 15000))
        << timecode->text().toStdString();
    // The CPU load appears in status panel 0 within a second and a bit.
    QWidget* cpu = Widget<QWidget>("StatusPanel0");
    // Counts the pixels that differ from the top-left one, which is taken as the background; an
    // empty panel counts 0.
    const auto inked = [&] {
        const QImage image = twtest::Grab(cpu);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += twtest::Pixel(image, x, y) != twtest::Pixel(image, 0, 0);
        return count;
    };
    // More than 20 differing pixels counts as text being drawn in the panel.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inked() > 20; }, 3000));

    // Releasing the button stops audio out; the meter and status panel clear.
    QTest::mouseClick(dacs, Qt::LeftButton);
    EXPECT_FALSE(engine->DACsRunning());
    EXPECT_FALSE(dacs->isChecked());
    // The meter is zeroed at once on stopping, not left at its last level.
    EXPECT_EQ(meter->Values(0), 0.0f);
    EXPECT_FALSE(form->findChild<QTimer*>("MeterUpdateTimer")->isActive());
    EXPECT_FALSE(form->findChild<QTimer*>("UIUpdateTimer")->isActive());
    EXPECT_EQ(inked(), 0);  // not drawn while audio out is stopped
    // Stopping the clock then resets the timecode text and the clock position to zero.
    Action("StopClockItem")->trigger();
    EXPECT_EQ(timecode->text(), "000:0");
    EXPECT_EQ(engine->Context().ClockPosition(), 0.0);
}

TEST_F(MainWindowTest, UseInputFileFollowsSoundIn) {
    QAction* useFile = Action("UseInputFileItem");
    // Use Input File stays disabled until a SoundIn is in the patch.
    EXPECT_FALSE(useFile->isEnabled());
    ASSERT_TRUE(Add("SoundIn", 20, 20));
    EXPECT_TRUE(useFile->isEnabled());
    EXPECT_FALSE(useFile->isChecked());
    EXPECT_TRUE(Action("StartADCsItem")->isEnabled());
    EXPECT_EQ(Widget<QToolButton>("ADCsSpeedButton")->toolTip(), "Start Audio In");
    // While SoundIn takes a file, starting audio in from the device is disabled.
    useFile->trigger();
    EXPECT_TRUE(useFile->isChecked());
    EXPECT_TRUE(engine->SoundInTakesFile());
    EXPECT_FALSE(Action("StartADCsItem")->isEnabled());
    useFile->trigger();
    EXPECT_FALSE(engine->SoundInTakesFile());

    Action("StartADCsItem")->trigger();
    ASSERT_TRUE(engine->ADCsRunning());
    EXPECT_TRUE(Action("StopADCsItem")->isEnabled());
    EXPECT_EQ(Widget<QToolButton>("ADCsSpeedButton")->toolTip(), "Stop Audio In");
    // Audio in alone also keeps the meter timer running, and stopping it stops the timer.
    EXPECT_TRUE(form->findChild<QTimer*>("MeterUpdateTimer")->isActive());
    Action("StopADCsItem")->trigger();
    EXPECT_FALSE(engine->ADCsRunning());
    EXPECT_FALSE(form->findChild<QTimer*>("MeterUpdateTimer")->isActive());
}

TEST_F(MainWindowTest, SoundInEditorsSourceSwitchDrivesTheAudioControls) {
    NXPatcherNode* in = Add("SoundIn", 20, 20);
    ASSERT_TRUE(in);
    QWidget* editor = OpenEditor(in);
    ASSERT_TRUE(editor);
    auto* useFile = editor->findChild<QAbstractButton*>("UseInputFileCheckBox");
    ASSERT_TRUE(useFile);
    QAction* useFileItem = Action("UseInputFileItem");
    QToolButton* adcs = Widget<QToolButton>("ADCsSpeedButton");
    // Clicks near the left edge, where the box's indicator is, rather than at the widget's centre.
    const auto click = [&] { QTest::mouseClick(useFile, Qt::LeftButton, {}, QPoint(6, useFile->height() / 2)); };

    // Audio in runs; ticking the box stops it and the controls follow at once.
    Action("StartADCsItem")->trigger();
    ASSERT_TRUE(engine->ADCsRunning());
    // Switching the source to a file while audio in runs stops it, and every control follows
    // without waiting.
    click();
    EXPECT_FALSE(engine->ADCsRunning());
    EXPECT_TRUE(useFileItem->isChecked());
    EXPECT_FALSE(Action("StartADCsItem")->isEnabled());
    EXPECT_FALSE(Action("StopADCsItem")->isEnabled());
    EXPECT_FALSE(adcs->isEnabled());
    EXPECT_FALSE(adcs->isChecked());
    EXPECT_FALSE(form->findChild<QTimer*>("MeterUpdateTimer")->isActive());

    click();  // back to the device
    EXPECT_FALSE(useFileItem->isChecked());
    EXPECT_TRUE(Action("StartADCsItem")->isEnabled());
    EXPECT_TRUE(adcs->isEnabled());
    EXPECT_EQ(adcs->toolTip(), "Start Audio In");

    // The menu item moves the box; the window gone, the editor refreshes nothing.
    useFileItem->trigger();
    EXPECT_TRUE(static_cast<QAbstractButton*>(useFile)->isChecked());
    // With the window destroyed, a SoundIn editor is shown in a pane of its own; the check is that
    // UpdateControls returns with no window to refresh.
    form.reset();
    std::unique_ptr<TWeavingContraption> alone(TContraptionFactory::Instance().CreateByKind(engine.get(), "SoundIn", ""));
    TPatternedScrollBox pane;
    InstallEditorWindows(pane);
    alone->ShowEditor();
    ASSERT_TRUE(alone->EditorState().Editor());
    alone->EditorState().Editor()->UpdateControls();
    alone.reset();
    // Runs pending deferred deletions now, while the pane installed above still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {
// One output device that never opens.
class TBusyBackend : public NXAudioBackend {
public:
    // Lists a single output device for the window to offer.
    std::vector<NXAudioDeviceInfo> ListDevices(NXAudioDirection) override { return {{"Busy: device", true, 0}}; }
    // Every open fails, reporting a nonzero error code and no device.
    std::unique_ptr<NXAudioDevice> OpenDevice(int, NXAudioDirection, int, int, int& error) override {
        error = 7;
        return nullptr;
    }
    // The text the test expects to find in the reported message.
    std::string ErrorText(int) const override { return "the device is busy"; }
};
}  // namespace

TEST_F(MainWindowTest, ADeviceErrorIsShownAndEndsTheCommand) {
    // The window is destroyed before its engine is replaced, then reopened on the engine with the
    // failing backend.
    form.reset();
    engine = std::make_unique<TAudioEngineModule>(std::vector<std::shared_ptr<NXAudioBackend>>{
        std::make_shared<TBusyBackend>()});
    OpenWindow();
    ASSERT_TRUE(Add("SoundOut", 20, 20));
    QToolButton* dacs = Widget<QToolButton>("DACsSpeedButton");
    QTest::mouseClick(dacs, Qt::LeftButton);
    EXPECT_FALSE(engine->DACsRunning());
    EXPECT_FALSE(dacs->isChecked());
    // After the failure the start action is enabled again, so the command can be tried once more.
    EXPECT_TRUE(Action("StartDACsItem")->isEnabled());
    ASSERT_EQ(form->messages.size(), 1u);
    // rfind with position 0 checks that the message begins with the application prefix.
    EXPECT_EQ(form->messages[0].rfind("Tarnwave: ", 0), 0u);
    EXPECT_NE(form->messages[0].find("the device is busy"), std::string::npos);
    // The clock still starts; the failed audio start is reported once more.
    Action("StartClockItem")->trigger();
    EXPECT_TRUE(engine->Context().ClockRunning());
    EXPECT_EQ(form->messages.size(), 2u);
}

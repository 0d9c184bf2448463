// The main window playing a patch through a JACK server with its dummy driver
// (paced by the clock like a sound card) while the user edits: nothing the window
// does may hold the audio thread up long enough to run the device short. And a
// MIDI controller on the same server, learned and moving a control.
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/settings.h"
#include "audio/midiports.h"
#include "audio/ui/Settings.h"
#include "controls/nxdwmeter.h"
#include "dialog_test_support.h"
#include "main_window_fixture.h"
#include "tests/audio/jack_isolated_run.h"
#include "tests/audio/jack_midi_client.h"
#include "tests/audio/jack_test_server.h"

using namespace std::chrono_literals;

namespace {

// PortAudio connects to one JACK server per process, and this process's
// QApplication has seen other tests: each test body runs in a process of its own.
using namespace jacktest;

// The main window over an engine on the system's devices, its output on the
// JACK server at the program's default buffers: 4 of 16384 bytes (4096 frames,
// 93 ms each). Generous on purpose: a loaded two-core machine may keep any thread
// waiting for tens of milliseconds; a window that blocks the audio thread keeps it
// waiting far longer (holding the audio lock for 150 ms, a buffer and a half,
// already shows as underruns here). The server cycles in 256-frame periods, as
// musicians run it: the xruns a busy machine makes the server report to every
// client are counted apart from the engine's underruns.
constexpr int kServerPeriod = 256;

// What the window's JACK tests share, in the isolated run: settings of their own
// and a server they start.
class JackWindowTest : public MainWindowTest {
protected:
    void UseOwnSettings() {
        QApplication::setQuitOnLastWindowClosed(false);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    }
    void StartServer() { jacktest::StartServer(server_, kServerPeriod); }
    // The window over an engine whose output is on the server.
    void OpenWindowOnJack() {
        engine = std::make_unique<TAudioEngineModule>();
        const int device = streamtest::JackDeviceIndex(engine->OutStream().DeviceNames());
        if (device < 0) {
            std::fprintf(stderr, "the JACK device is not listed\n");
            std::fflush(stderr);
            std::_Exit(kNotReached);
        }
        engine->OutStream().SetDevice(device);
        ASSERT_EQ(engine->OutStream().Device(), device) << "the JACK output device does not open";
        engine->OutStream().SetBuffers(4, 16384);
        OpenWindow();
    }
    // TestGen into the first inlet of a contraption of this kind, its first outlet into
    // both of SoundOut's, the generator's volume turned up; nulls when any is missing.
    struct Chain {
        NXPatcherNode *gen = nullptr, *middle = nullptr, *out = nullptr;
        NXDWKnob* volume = nullptr;
    };
    Chain AddChain(const std::string& kind) {
        Chain c{Add("TestGen", 20, 20), Add(kind, 20, 110), Add("SoundOut", 20, 200)};
        if (!c.gen || !c.middle || !c.out) return {};
        Wire(c.gen, 0, c.middle, 0);
        Wire(c.middle, 0, c.out, 0);
        Wire(c.middle, 0, c.out, 1);
        if (TContraptionForm* editor = OpenEditor(c.gen)) c.volume = editor->findChild<NXDWKnob*>("VolumeKnob");
        if (c.volume) Turn(c.volume, 60);
        return c;
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        server_.reset();
    }
    std::unique_ptr<streamtest::JackTestServer> server_;
};

class MainWindowJackTest : public JackWindowTest {
protected:
    void SetUp() override {
        if (!InIsolatedRun()) return;
        UseOwnSettings();
        ASSERT_NO_FATAL_FAILURE(StartServer());
        ASSERT_NO_FATAL_FAILURE(OpenWindowOnJack());
    }
};

}  // namespace

TEST_F(MainWindowJackTest, EditingWhilePlayingNeverRunsTheDeviceShort) {
    if (!InIsolatedRun()) {
        RunIsolated(std::chrono::seconds(180));
        return;
    }
    const Chain chain = AddChain("RingAM");
    ASSERT_TRUE(chain.volume);
    NXPatcherNode* ring = chain.middle;
    NXDWKnob* volume = chain.volume;

    QTest::mouseClick(Widget<QToolButton>("StartClockButton"), Qt::LeftButton);
    ASSERT_TRUE(engine->DACsRunning());
    NXDWMeter* meter = Widget<NXDWMeter>("OutputMeter");
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter->Values(0) > 0.05f; }, 10000)) << "the patch is not heard";
    const double ticksBefore = engine->Context().ClockPosition();

    form->realDialogs = true;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Knobs in two editors.
        Turn(volume, round % 2 ? 30 : -30);
        TContraptionForm* ringEditor = OpenEditor(ring);
        ASSERT_TRUE(ringEditor);
        Turn(ringEditor->findChild<NXDWKnob*>("FrequencyKnob"), 40);
        QTest::qWait(100);
        // A node dragged about.
        const QPoint at = Body(ring);
        twtest::Drag(viewport, at, {at + QPoint(20, 5), at + QPoint(60, 10)});
        twtest::Drag(viewport, Body(ring), {at + QPoint(30, 5), at});
        // A second generator wired into RingAM's other inlet, then deleted with its wire.
        NXPatcherNode* extra = Add("TestGen", 220, 20);
        ASSERT_TRUE(extra);
        Wire(extra, 0, ring, 1);
        EXPECT_TRUE(Feeds(extra, 0, ring, 1));
        QTest::qWait(100);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Body(extra));
        QTest::keyClick(patcher, Qt::Key_Delete);
        EXPECT_FALSE(Of(ring)->Processor()->InletConnected(1));
        // An editor closed by its button.
        QTest::mouseClick(ringEditor->findChild<QAbstractButton*>("QWCloseButton"), Qt::LeftButton);
        // The settings dialog opened and cancelled.
        bool shown = false;
        dialogtest::WhenModal([&] {
            auto* settings = qobject_cast<TSettingsForm*>(QApplication::activeModalWidget());
            shown = settings != nullptr;
            QTest::qWait(200);
            if (settings) QTest::mouseClick(settings->CancelButton(), Qt::LeftButton);
        });
        Action("SettingsItem")->trigger();
        EXPECT_TRUE(shown);
        QTest::qWait(200);
    }
    // The last edits' blocks heard, then the count.
    QTest::qWait(1000);
    EXPECT_TRUE(engine->DACsRunning());
    EXPECT_FALSE(engine->OutStream().DeviceLost());
    EXPECT_GT(engine->Context().ClockPosition(), ticksBefore + 24.0) << "the clock ran: the server took buffers";
    EXPECT_EQ(engine->UnderrunCount(), 0);
    std::printf("[ JACK     ] %ld underruns, CPU load %.1f %%\n", engine->UnderrunCount(),
                engine->OutStream().CpuLoad() * 100.0);
    Action("StopDACsItem")->trigger();
    EXPECT_FALSE(engine->DACsRunning());
}

TEST_F(MainWindowJackTest, AHundredUndosAndRedosWhilePlayingNeverRunTheDeviceShort) {
    if (!InIsolatedRun()) {
        RunIsolated(std::chrono::seconds(180));
        return;
    }
    const Chain chain = AddChain("RingAM");
    ASSERT_TRUE(chain.volume);
    NXPatcherNode* ring = chain.middle;
    NXDWKnob* volume = chain.volume;
    QTest::mouseClick(Widget<QToolButton>("StartClockButton"), Qt::LeftButton);
    ASSERT_TRUE(engine->DACsRunning());
    NXDWMeter* meter = Widget<NXDWMeter>("OutputMeter");
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter->Values(0) > 0.05f; }, 10000)) << "the patch is not heard";

    // Edits of every weight: values, a generator added and wired, a node moved.
    const TDocumentHistory& history = form->Document().History();
    const std::size_t start = history.Position();
    for (int i = 0; i < 10; ++i) {
        Turn(volume, i % 2 ? 20 : -20);
        NXPatcherNode* extra = Add("TestGen", 220, 20 + 40 * i);
        ASSERT_TRUE(extra);
        QTest::qWait(0);
        if (i % 3 == 0) {
            Wire(extra, 0, ring, 1);
            QTest::qWait(0);
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Body(extra));
            QTest::keyClick(patcher, Qt::Key_Delete);
            QTest::qWait(700);
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.Position() >= start + 20; }, 5000));
    const std::size_t steps = history.Position() - start;
    const std::string edited = form->Document().Text();
    // Back and forth, a hundred steps in all, while the patch plays.
    int done = 0;
    while (done < 100) {
        for (std::size_t i = 0; i < steps && done < 100; ++i, ++done) Action("UndoItem")->trigger();
        for (std::size_t i = 0; i < steps && done < 100; ++i, ++done) Action("RedoItem")->trigger();
        QTest::qWait(50);
    }
    while (history.CanRedo()) Action("RedoItem")->trigger();
    EXPECT_EQ(form->Document().Text(), edited);
    QTest::qWait(1000);
    EXPECT_TRUE(engine->DACsRunning());
    EXPECT_FALSE(engine->OutStream().DeviceLost());
    EXPECT_EQ(engine->UnderrunCount(), 0);
    std::printf("[ JACK     ] %ld underruns over %d undos and redos\n", engine->UnderrunCount(), done);
    Action("StopDACsItem")->trigger();
}

// The server cycles once per 4096 frames while the program's buffers hold 1024:
// every cycle finishes four buffers at once, which is no underrun. The status
// bar shows a load that means something, in percent, and stays out of red.
TEST_F(MainWindowJackTest, CpuLoadShowsAShareAndStaysOutOfRedWhenTheServerTakesSeveralBuffersACycle) {
    if (!InIsolatedRun()) {
        RunIsolated(std::chrono::seconds(120));
        return;
    }
    engine->OutStream().SetBuffers(8, 4096);
    NXPatcherNode* gen = Add("TestGen", 20, 20);
    NXPatcherNode* out = Add("SoundOut", 20, 200);
    ASSERT_TRUE(gen && out);
    Wire(gen, 0, out, 0);
    Wire(gen, 0, out, 1);
    QTest::mouseClick(Widget<QToolButton>("StartClockButton"), Qt::LeftButton);
    ASSERT_TRUE(engine->DACsRunning());
    QWidget* panel = Widget<QWidget>("StatusPanel0");
    static const QRegularExpression format(QStringLiteral("^CPU Load: (\\d+\\.\\d+) %$"));
    // Three readings of the panel, a second apart.
    for (int reading = 0; reading < 3; ++reading) {
        SCOPED_TRACE(reading);
        panel->setAccessibleName(QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->accessibleName().isEmpty(); }, 5000));
        const QRegularExpressionMatch m = format.match(panel->accessibleName());
        ASSERT_TRUE(m.hasMatch()) << panel->accessibleName().toStdString();
        EXPECT_GT(m.captured(1).toDouble(), 0.0);
        const QImage image = twtest::Grab(panel);
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = twtest::Pixel(image, x, y);
                red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
            }
        EXPECT_EQ(red, 0) << "red without underruns";
    }
    EXPECT_GT(engine->Context().ClockPosition(), 24.0) << "the server took buffers";
    EXPECT_EQ(engine->UnderrunCount(), 0);
    Action("StopDACsItem")->trigger();
}

namespace {
// The program started while no JACK server ran: PortAudio's first listing has no
// JACK device. The test starts the server afterwards.
class MainWindowLateJackTest : public JackWindowTest {
protected:
    void SetUp() override {
        if (!InIsolatedRun()) return;
        UseOwnSettings();
        const std::string absent = "tarnwave-test-absent-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", absent.c_str(), 1);
        engine = std::make_unique<TAudioEngineModule>();
        ASSERT_LT(streamtest::JackDeviceIndex(engine->OutStream().DeviceNames()), 0) << "a JACK device before any server";
        OpenWindow();
    }
};
}  // namespace

TEST_F(MainWindowLateJackTest, ServerStartedAfterTheProgramIsChosenAfterRefresh) {
    if (!InIsolatedRun()) {
        RunIsolated(std::chrono::seconds(120));
        return;
    }
    NXPatcherNode* gen = Add("TestGen", 20, 20);
    NXPatcherNode* out = Add("SoundOut", 20, 200);
    ASSERT_TRUE(gen && out);
    Wire(gen, 0, out, 0);
    ASSERT_NO_FATAL_FAILURE(StartServer());

    form->realDialogs = true;
    bool listedBefore = true, listedAfter = false;
    dialogtest::WhenModal([&] {
        auto* settings = qobject_cast<TSettingsForm*>(QApplication::activeModalWidget());
        if (!settings) return;
        QComboBox* devices = settings->findChild<QComboBox*>("OutDeviceComboBox");
        listedBefore = devices->findText(streamtest::kJackDeviceName) >= 0;
        QTest::mouseClick(settings->OutRefreshButton(), Qt::LeftButton);
        listedAfter = dialogtest::Choose(devices, streamtest::kJackDeviceName);
        QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
    });
    Action("SettingsItem")->trigger();
    EXPECT_FALSE(listedBefore);
    ASSERT_TRUE(listedAfter) << "the JACK server is not listed after Refresh";
    const int jack = streamtest::JackDeviceIndex(engine->OutStream().DeviceNames());
    ASSERT_GE(jack, 0);
    EXPECT_EQ(engine->OutStream().Device(), jack);

    // It plays: the server takes the buffers and the clock goes on.
    QTest::mouseClick(Widget<QToolButton>("StartClockButton"), Qt::LeftButton);
    ASSERT_TRUE(engine->DACsRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine->Context().ClockPosition() > 24.0; }, 10000));
    EXPECT_FALSE(engine->OutStream().DeviceLost());
    Action("StopDACsItem")->trigger();
}

namespace {

// A controller of the user's on the server: a JACK client of the test's own whose MIDI
// output the program remembers as its input port, as the settings dialog leaves it.
class MainWindowJackControllerTest : public JackWindowTest {
protected:
    static constexpr const char* Port = "JACK: tarnwave-test-cc:out";

    void SetUp() override {
        if (!InIsolatedRun()) return;
        UseOwnSettings();
        ASSERT_NO_FATAL_FAILURE(StartServer());
        controller_ = std::make_unique<TestMidiClient>("tarnwave-test-cc");
        ASSERT_TRUE(controller_->Ok());
        {
            TSettingsStore settings;
            SaveMidiPortChoice(settings, {{Port}, ""});
        }
        ASSERT_NO_FATAL_FAILURE(OpenWindowOnJack());
    }
    void TearDown() override {
        MainWindowTest::TearDown();  // the window's ports leave the server first
        controller_.reset();
        server_.reset();
    }
    // A control change, sent in the client's next cycle.
    void Control(int channel, int controller, int value) {
        controller_->SendAt(controller_->Now(), {static_cast<std::uint8_t>(0xB0 | (channel - 1)),
                                                 static_cast<std::uint8_t>(controller),
                                                 static_cast<std::uint8_t>(value), 3});
    }
    // Waits until the mixer's first gain is the controller's value over its range, 0..127 to 0..1.
    static bool GainFollows(const NXPatcherNode* mixer, int value) {
        return QTest::qWaitFor(
            [&] { return std::fabs(Mixer(mixer).GainProperty(0).Value() - value / 127.0) < 1e-9; }, 10000);
    }

    std::unique_ptr<TestMidiClient> controller_;
};

}  // namespace

// Learned through the knob's context menu, a controller on the server binds with its
// channel and number, moves a mixer's gain over its range (and the level heard with
// it), and comes back with the saved patch and the remembered port.
TEST_F(MainWindowJackControllerTest, ALearnedControllerMovesAMixersGainAndComesBackWithThePatch) {
    if (!InIsolatedRun()) {
        RunIsolated(std::chrono::seconds(180));
        return;
    }
    ASSERT_EQ(form->MidiPorts().OpenInputs(), std::vector<std::string>{Port});
    const Chain chain = AddChain("M2Mixer");
    ASSERT_TRUE(chain.volume);
    NXPatcherNode* mixer = chain.middle;
    TContraptionForm* editor = OpenEditor(mixer);
    ASSERT_TRUE(editor);
    auto* knob = editor->findChild<NXDWKnob*>(QStringLiteral("Knob1"));
    auto* master = editor->findChild<NXDWKnob*>(QStringLiteral("MasterKnob"));
    ASSERT_TRUE(knob && master);
    Turn(master, 200);  // a new mixer is silent
    ASSERT_GT(Mixer(mixer).MasterGain.Value(), 0.5);
    QTest::mouseClick(Widget<QToolButton>("StartClockButton"), Qt::LeftButton);
    ASSERT_TRUE(engine->DACsRunning());
    NXDWMeter* meter = Widget<NXDWMeter>("OutputMeter");

    ChooseFromMenu(knob, "LearnControllerItem");
    ASSERT_TRUE(form->LearningController());
    const double before = Mixer(mixer).GainProperty(0).Value();
    Control(3, 21, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->LearningController(); }, 10000)) << "nothing learned";
    ASSERT_EQ(form->Document().ControllerBindings(), (std::vector<TControllerBinding>{{3, 21, "M2Mixer_1", "Knob1"}}));
    EXPECT_EQ(Mixer(mixer).GainProperty(0).Value(), before);  // the learning change moves nothing

    for (int value : {127, 0, 64, 127}) {
        SCOPED_TRACE(value);
        Control(3, 21, value);
        ASSERT_TRUE(GainFollows(mixer, value));
        EXPECT_NEAR(knob->Value(), value / 127.0, 1e-9);
        if (value == 0) EXPECT_TRUE(QTest::qWaitFor([&] { return meter->Values(0) < 0.01f; }, 10000)) << "still heard";
        if (value == 127) EXPECT_TRUE(QTest::qWaitFor([&] { return meter->Values(0) > 0.05f; }, 10000)) << "not heard";
    }
    Control(3, 21, 32);  // saved with the patch
    ASSERT_TRUE(GainFollows(mixer, 32));

    const std::string path = dir / "bound.twp";
    form->saveAnswer = path;
    form->FileSave();
    CloseWindow();
    OpenWindow(TWindowCommandLine{.document = path});
    ASSERT_EQ(form->MidiPorts().OpenInputs(), std::vector<std::string>{Port});
    ASSERT_EQ(form->Document().ControllerBindings(), (std::vector<TControllerBinding>{{3, 21, "M2Mixer_1", "Knob1"}}));
    NXPatcherNode* reopened = NodeNamed("M2Mixer_1");
    ASSERT_TRUE(reopened);
    EXPECT_NEAR(Mixer(reopened).GainProperty(0).Value(), 32 / 127.0, 1e-6);  // written to six places
    for (int value : {127, 0}) {
        SCOPED_TRACE(value);
        Control(3, 21, value);
        ASSERT_TRUE(GainFollows(reopened, value));
    }
}

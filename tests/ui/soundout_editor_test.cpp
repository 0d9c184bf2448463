/*
 * Tests the SoundOut contraption's editor on an engine with Null audio devices. A fixture opens
 * the editor, scripts the save-file dialog and reads button states, images and labels by object
 * name. Some tests start the engine's DACs, so the audio thread records into and plays back a WAV
 * file. Because the processor acts on the audio thread, tests poll with WaitFor and then call
 * TimerTick, which brings the form up to date. CapturedMessages stands in for the global message
 * sink, so error messages can be checked.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/soundfilepaths.h"
#include "audio/AudioEngine.h"
#include "audio/SoundOut.h"
#include "audio/audio_test_support.h"
#include "audio/ui/SoundOutFrm.h"
#include "contraptions/TestSignalGen.h"
#include "controls/widget_test_support.h"
#include "editor_test_support.h"
#include "app/ui/editorwindows.h"
#include "framework/usermessages.h"

namespace {

// Registers itself as the global message sink for its lifetime and keeps the texts. It unregisters
// on destruction, so later code never reaches a dead object.
class CapturedMessages : public TUserMessages {
public:
    CapturedMessages() { TUserMessages::Install(this); }
    ~CapturedMessages() override { TUserMessages::Install(nullptr); }
    void ShowMessage(const std::string& text, const std::string&, TUserMessageIcon) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Waits, for at most ten seconds, until the audio thread has made done() true.
bool WaitFor(const std::function<bool()>& done) {
    // Polls every 5 ms. It returns false once the deadline passes, so a stalled audio thread fails
    // the assertion instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The SoundOut contraption of an engine on the Null device, with its editor
// open and a file dialog that answers what the test says.
struct SoundOutEditor {
    audiotest::TempDir dir;
    TAudioEngineModule engine{audiotest::NullDevices()};
    TPatternedScrollBox pane;
    std::unique_ptr<TWeavingContraption> contraption;
    QWSoundOut& out = *engine.SoundOut();
    TSoundOutForm* form = nullptr;
    std::optional<std::string> answer;           // what the dialog returns
    std::vector<TFileDialogRequest> requests;    // what it was asked

    // Unlike the SoundIn fixture, this one installs no refresher and no beep; only the file
    // chooser is replaced.
    SoundOutEditor() {
        pane.resize(400, 300);
        pane.show();
        InstallEditorWindows(pane);
        contraption.reset(TContraptionFactory::Instance().CreateByKind(&engine, "SoundOut", ""));
        contraption->ShowEditor();
        form = dynamic_cast<TSoundOutForm*>(contraption->EditorState().Editor());
        form->SetFileChooser([this](const TFileDialogRequest& request) {
            requests.push_back(request);
            return answer;
        });
    }
    ~SoundOutEditor() {
        // The DACs are stopped first, so the audio thread no longer drives SoundOut while the
        // contraption is destroyed.
        if (engine.DACsRunning()) engine.StopDACs();
        contraption.reset();
        twtest::FlushDeletes();
    }
    template <class W>
    W* Control(const char* name) const {
        return form->findChild<W*>(QString::fromLatin1(name));
    }
    QToolButton* Button(const char* name) const { return Control<QToolButton>(name); }
    // Clicks at the button's centre, which QTest uses when no point is given.
    void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
    void Choose(const std::optional<std::string>& path) {
        answer = path;
        Click("OpenButton");
    }
    // Enabled state of play, record, record mode, punch mode.
    std::vector<bool> Four() const {
        return {Button("PlayStopButton")->isEnabled(), Button("RecordStopButton")->isEnabled(),
                Control<QComboBox>("RecModeComboBox")->isEnabled(), Control<QComboBox>("PunchModeComboBox")->isEnabled()};
    }
    QString Image(const char* name) const { return TSoundOutForm::ImageOf(Button(name)); }
    QString Text(const char* name) const { return Control<QLabel>(name)->text(); }
};

const std::vector<bool> AllOn{true, true, true, true};
const std::vector<bool> AllOff{false, false, false, false};

}  // namespace

TEST(SoundOutEditor, ChoosingAFileOpensItOrRefusesIt) {
    SoundOutEditor e;
    ASSERT_NE(e.form, nullptr);
    EXPECT_EQ(e.form->HelpTopic(), 1001);
    // With no file, play, record and both mode boxes are all disabled.
    EXPECT_EQ(e.Four(), AllOff);  // no file yet
    EXPECT_EQ(e.Button("OpenButton")->toolTip(), "Select Destination File");

    SoundFilePaths().SetOutputDialogDirectory(e.dir.File("x.wav"));
    const std::string fresh = e.dir.File("fresh.wav");
    // Choosing a new name creates the file and readies SoundOut. The request shows a save dialog
    // that starts at "Untitled.wav" in the dialog directory and does not ask about overwriting.
    e.Choose(fresh);
    ASSERT_EQ(e.requests.size(), 1u);
    const TFileDialogRequest& asked = e.requests[0];
    EXPECT_EQ(asked.title, "Save Soundfile as...");
    EXPECT_EQ(asked.initialName, e.dir.Path() + "/Untitled.wav");
    EXPECT_EQ(asked.defaultExtension, ".wav");
    EXPECT_EQ(asked.filter, "Wave file (*.wav)|*.wav");
    EXPECT_FALSE(asked.confirmOverwrite);
    EXPECT_EQ(e.out.State(), QWSoundOut::stReady);
    EXPECT_EQ(e.Text("FileNamePanel").toStdString(), fresh);
    EXPECT_EQ(e.Text("DurationLabel"), "duration: 0.00 (sec)");
    EXPECT_EQ(e.Four(), AllOn);
    // 44 bytes is a bare WAV header with no sample data.
    EXPECT_EQ(audiotest::ReadWav(fresh).fileSize, 44u);  // created with a bare header

    // The next dialog starts at the file; a cancelled one changes nothing.
    e.Choose(std::nullopt);
    EXPECT_EQ(e.requests.back().initialName, fresh);
    EXPECT_EQ(e.out.OutputFile.String(), fresh);
    EXPECT_EQ(e.Four(), AllOn);

    // A mono file cannot take SoundOut's stereo: refused, and the window says so.
    const std::string mono = e.dir.Path() + "/sub/mono.wav";
    // The folder must exist before the mono file can be written into it.
    std::filesystem::create_directory(e.dir.Path() + "/sub");
    audiotest::WriteWav(mono, 44100, 1, std::vector<std::int16_t>(100, 7));
    e.Choose(mono);
    // The refusal clears the state, both labels and all four controls.
    EXPECT_EQ(e.out.State(), QWSoundOut::stNoFile);
    EXPECT_EQ(e.Text("FileNamePanel"), "");
    EXPECT_EQ(e.Text("DurationLabel"), "");
    EXPECT_EQ(e.Four(), AllOff);
    // The dialog directory still moves to the refused file's folder.
    EXPECT_EQ(SoundFilePaths().OutputDialogDirectory(), e.dir.Path() + "/sub");
}

TEST(SoundOutEditor, RecordsToAWavFileAndPlaysItBackOnTheNullDevice) {
    SoundOutEditor e;
    // A tone generator feeds SoundOut so that recording captures a known signal.
    std::unique_ptr<TWeavingContraption> tone(TContraptionFactory::Instance().CreateByKind(&e.engine, "TestGen", ""));
    e.engine.AddToGraph(tone.get());
    static_cast<QWTestSignalGenerator*>(tone->Processor())->Amplitude.SetValue(0.5);
    // Tone outlet 0 goes to SoundOut inlet 0, the left channel; the right inlet stays unconnected.
    ASSERT_TRUE(e.engine.ConnectPipes(tone.get(), 0, e.contraption.get(), 0));
    const std::string path = e.dir.File("take.wav");
    e.Choose(path);

    // Recording disables play and the record-mode box but leaves Stop and the punch mode usable,
    // and it starts the timer.
    e.Click("RecordStopButton");
    EXPECT_EQ(e.out.Action.Value(), QWSoundOut::saRecord);
    EXPECT_EQ(e.Image("RecordStopButton"), "STOP");
    EXPECT_EQ(e.Four(), (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(e.form->TimerActive());

    // From here the audio thread runs the graph, so state changes arrive asynchronously.
    e.engine.StartDACs();
    // The file grows by one transfer of 16384 frames at a time.
    ASSERT_TRUE(WaitFor([&] { return e.out.State() == QWSoundOut::stRecording && e.out.Duration() > 0.0; }));
    // The tick refreshes the labels from SoundOut; while recording, the bar sits at the end of the
    // file.
    e.form->TimerTick();
    EXPECT_NE(e.Text("DurationLabel"), "duration: 0.00 (sec)");
    EXPECT_EQ(e.Control<QSlider>("TrackBar1")->value(), 10000);  // recording: at the end of the file

    // Action changes at once, but the state reaches stReady only after the audio thread acts on
    // it, hence the wait and the tick that follows.
    e.Click("RecordStopButton");
    EXPECT_EQ(e.out.Action.Value(), QWSoundOut::saStop);
    ASSERT_TRUE(WaitFor([&] { return e.out.State() == QWSoundOut::stReady; }));
    e.form->TimerTick();
    EXPECT_EQ(e.Image("RecordStopButton"), "RECORD");
    EXPECT_EQ(e.Four(), AllOn);
    EXPECT_FALSE(e.form->TimerActive());

    const audiotest::WavContents wav = audiotest::ReadWav(path);
    ASSERT_TRUE(wav.ok);
    // A standard 44-byte header: the data chunk is everything after the header, and the RIFF size
    // excludes its own 8-byte chunk header.
    EXPECT_EQ(wav.dataSize, wav.fileSize - 44);
    EXPECT_EQ(wav.riffSize, wav.fileSize - 8);
    // At least one transfer of 16384 frames, each 4 bytes: 2 channels × 16 bits.
    EXPECT_GE(wav.dataSize, 16384u * 4);
    EXPECT_EQ(wav.dataSize % (BlockLength * 4), 0u);  // whole blocks
    std::int16_t peakLeft = 0, peakRight = 0;
    // Steps over interleaved left/right pairs; i + 1 < size guards against an odd sample count.
    for (std::size_t i = 0; i + 1 < wav.samples.size(); i += 2) {
        peakLeft = std::max<std::int16_t>(peakLeft, wav.samples[i]);
        peakRight = std::max<std::int16_t>(peakRight, wav.samples[i + 1]);
    }
    // Amplitude 0.5 of the 16-bit full scale is about 16383.
    EXPECT_NEAR(peakLeft, 16383, 100);  // the tone on the left inlet at half scale
    EXPECT_EQ(peakRight, 0);

    // Playback disables recording until it stops.
    e.Click("PlayStopButton");
    EXPECT_EQ(e.Image("PlayStopButton"), "STOP");
    EXPECT_FALSE(e.Button("RecordStopButton")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return e.out.State() == QWSoundOut::stPlaying; }));
    e.Click("PlayStopButton");
    EXPECT_EQ(e.out.Action.Value(), QWSoundOut::saStop);
    EXPECT_EQ(e.Image("PlayStopButton"), "PLAY");
    EXPECT_TRUE(e.Button("RecordStopButton")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return e.out.State() == QWSoundOut::stReady; }));
    // The DACs are stopped and the tone disconnected before tone is destroyed, because tone goes
    // out of scope before the fixture.
    e.engine.StopDACs();
    e.engine.DisconnectAll(tone->Processor());
}

TEST(SoundOutEditor, SoundInSyncShowsTheWaitingImageUntilRecordingBegins) {
    SoundOutEditor e;
    e.Choose(e.dir.File("sync.wav"));
    // One step down the punch list from the default entry selects pmSoundInSync.
    QTest::keyClick(e.Control<QComboBox>("PunchModeComboBox"), Qt::Key_Down);
    ASSERT_EQ(e.out.PunchMode.Value(), QWSoundOut::pmSoundInSync);
    e.Click("RecordStopButton");
    // Armed in SoundIn-sync mode, the button shows the waiting image until recording really
    // begins.
    EXPECT_EQ(e.Image("RecordStopButton"), "REC_PAUSED");
    e.Click("RecordStopButton");  // not yet acted on: the processor still waits for audio
    EXPECT_EQ(e.out.Action.Value(), QWSoundOut::saRecord);
}

TEST(SoundOutEditor, PunchModeAndDurationBox) {
    SoundOutEditor e;
    // Installed after the fixture, so it is removed before the editor is destroyed.
    CapturedMessages messages;
    auto* punch = e.Control<QComboBox>("PunchModeComboBox");
    auto* edit = e.Control<QLineEdit>("RecDurationEdit");
    auto* secs = e.Control<QLabel>("SecsLabel");
    // The mode box is disabled without a file, so the key is ignored and FileMode stays fmAppend.
    QTest::keyClick(e.Control<QComboBox>("RecModeComboBox"), Qt::Key_Down);  // disabled without a file
    EXPECT_EQ(e.out.FileMode.Value(), QWSoundOut::fmAppend);
    e.Choose(e.dir.File("timed.wav"));

    QTest::keyClick(e.Control<QComboBox>("RecModeComboBox"), Qt::Key_Down);
    EXPECT_EQ(e.out.FileMode.Value(), QWSoundOut::fmOverwrite);
    const int expectedEnabled[] = {0, 0, 1};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        // Another index is selected first, so that setting the target index is always a change the
        // form reacts to.
        punch->setCurrentIndex(index == 0 ? 1 : 0);
        punch->setCurrentIndex(index);
        EXPECT_EQ(e.out.PunchMode.Value(), index);
        // Only the third punch mode, index 2, enables the duration box and its label.
        EXPECT_EQ(edit->isEnabled(), expectedEnabled[index] == 1);
        EXPECT_EQ(secs->isEnabled(), expectedEnabled[index] == 1);
    }

    const QColor normal = twtest::Rgb(edit->palette().color(QPalette::Text));
    const QColor grey = twtest::Rgb(e.form->palette().color(QPalette::Disabled, QPalette::Text));
    ASSERT_NE(normal, grey);
    struct Case {
        const char* typed;
        bool grey;
        int stored;
    };
    // Typed key by key: "-5" is greyed and keeps 30, while "0" is accepted and stored. Each
    // intermediate text of "12" and "30" is also applied.
    const Case cases[] = {{"30", false, 30}, {"-5", true, 30}, {"0", false, 0}, {"12", false, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(twtest::Rgb(edit->palette().color(QPalette::Text)), c.grey ? grey : normal);
        EXPECT_EQ(e.out.RecordDuration.Value(), c.stored);
    }
    // Typing produces no message. Inserting "1x" in one go reports it once and keeps 12.
    EXPECT_TRUE(messages.texts.empty());
    edit->selectAll();
    edit->insert(QStringLiteral("1x"));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "'1x' is not a valid integer value");
    EXPECT_EQ(e.out.RecordDuration.Value(), 12);

    // Without a usable file the mode boxes are off, and with them the duration box.
    e.Choose(e.dir.File("no/such/dir/x.wav"));
    EXPECT_FALSE(edit->isEnabled());
}

TEST(SoundOutEditor, RecalledPresetMovesTheControlsWithoutSettingAnything) {
    SoundOutEditor e;
    e.Choose(e.dir.File("preset.wav"));
    e.out.FileMode.SetValue(QWSoundOut::fmOverwrite);
    e.out.PunchMode.SetValue(QWSoundOut::pmTimed);
    e.out.RecordDuration.SetValue(42);
    e.contraption->StorePreset(7);
    e.out.FileMode.SetValue(QWSoundOut::fmAppend);
    e.out.PunchMode.SetValue(QWSoundOut::pmManual);
    e.out.RecordDuration.SetValue(1);
    e.contraption->RecallPreset(7);
    e.out.PropertiesChanged();
    // Flags are cleared after the recall, so any Changed() seen below would come from
    // UpdateControls.
    for (SGProperty* p : {static_cast<SGProperty*>(&e.out.FileMode), static_cast<SGProperty*>(&e.out.PunchMode),
                          static_cast<SGProperty*>(&e.out.RecordDuration)})
        p->ClearChanged();

    e.form->UpdateControls();
    EXPECT_EQ(e.Control<QComboBox>("RecModeComboBox")->currentText(), "Overwrite");
    EXPECT_EQ(e.Control<QComboBox>("PunchModeComboBox")->currentText(), "Timed");
    EXPECT_EQ(e.Control<QLineEdit>("RecDurationEdit")->text(), "42");
    // Enabled because the recalled punch mode is pmTimed.
    EXPECT_TRUE(e.Control<QLineEdit>("RecDurationEdit")->isEnabled());
    EXPECT_FALSE(e.out.FileMode.Changed());
    EXPECT_FALSE(e.out.PunchMode.Changed());
    EXPECT_FALSE(e.out.RecordDuration.Changed());
    EXPECT_EQ(e.contraption->CurrentPreset(), 7);
}

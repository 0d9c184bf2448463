/*
 * Tests the SoundIn contraption's editor against an engine on Null audio devices. A fixture opens
 * the editor in a shown pane and swaps the form's file dialog for a recorder that returns a
 * scripted answer. It also counts beeps and audio-control refreshes. Tests find widgets by object
 * name, drive them with simulated clicks, keys and drags, and then check both the QWSoundIn
 * properties and the widget states. The fixture's constructor and destructor fix the order of
 * setup and teardown that every test relies on.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/soundfilepaths.h"
#include "audio/AudioEngine.h"
#include "audio/SoundIn.h"
#include "audio/audio_test_support.h"
#include "audio/ui/SoundInFrm.h"
#include "controls/NXDWSlider.h"
#include "controls/widget_test_support.h"
#include "editor_test_support.h"
#include "app/ui/editorwindows.h"

namespace {

// The SoundIn contraption of an engine on the Null device, with its editor open,
// a file dialog that answers what the test says and a counted beep.
struct SoundInEditor {
    // Scratch directory that holds the WAV and text files the tests write.
    audiotest::TempDir dir;
    TAudioEngineModule engine{audiotest::NullDevices()};
    TPatternedScrollBox pane;
    std::unique_ptr<TWeavingContraption> contraption;
    // Bound from engine during member initialisation, so it must stay declared after engine.
    QWSoundIn& in = *engine.SoundIn();
    TSoundInForm* form = nullptr;
    // What the scripted file dialog returns; std::nullopt acts as a cancelled dialog and leaves
    // InputFile unchanged.
    std::optional<std::string> answer;
    // Every request the form made of the dialog, in order, so tests can check its title, filter
    // and starting name.
    std::vector<TFileDialogRequest> requests;
    int beeps = 0;
    // Incremented by the static refresher the form calls when the main window's audio menus should
    // follow a change.
    int refreshes = 0;

    // The pane is shown and installed as the editor host before ShowEditor, so the editor has a
    // window to open in. The static refresher is set first so that changes made while the editor
    // opens are counted.
    SoundInEditor() {
        pane.resize(400, 300);
        pane.show();
        InstallEditorWindows(pane);
        TSoundInForm::SetAudioControlsRefresher([this] { ++refreshes; });
        contraption.reset(TContraptionFactory::Instance().CreateByKind(&engine, "SoundIn", ""));
        contraption->ShowEditor();
        // Null if the editor is not a TSoundInForm; the first test asserts it is not.
        form = dynamic_cast<TSoundInForm*>(contraption->EditorState().Editor());
        // Replaces the real file dialog: the request is recorded and the current answer is
        // returned at once.
        form->SetFileChooser([this](const TFileDialogRequest& request) {
            requests.push_back(request);
            return answer;
        });
        form->SetBeep([this] { ++beeps; });
    }
    // Destroys the contraption, which closes its editor, then processes deferred deletions. Only
    // then is the static refresher cleared, because its lambda captures this fixture.
    ~SoundInEditor() {
        contraption.reset();
        twtest::FlushDeletes();
        TSoundInForm::SetAudioControlsRefresher({});
    }
    // Looks a widget up by object name; returns null if no child has that name and type.
    template <class W>
    W* Control(const char* name) const {
        return form->findChild<W*>(QString::fromLatin1(name));
    }
    // Clicks near the left edge at half height rather than at the widget's centre.
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2)); }
    void Click(const char* name) { Click(Control<QAbstractButton>(name)); }
    // The answer must be set before the click, because the form calls the chooser while handling
    // the Open button.
    void Choose(const std::optional<std::string>& path) {
        answer = path;
        Click("OpenButton");
    }
    // The play/stop button carries its current image name in the "image" property; tests compare
    // it with "PLAY" and "PAUSE".
    QString PlayImage() const { return Control<QToolButton>("PlayStopButton")->property("image").toString(); }
    // A one-second stereo file.
    std::string GoodFile(const std::string& name = "one.wav") {
        const std::string path = dir.File(name);
        // 2 × 44100 interleaved samples give 44100 frames per channel, which is one second at
        // 44100 Hz. Every sample is 1000, so the file is not silent.
        audiotest::WriteWav(path, 44100, 2, std::vector<std::int16_t>(2 * 44100, 1000));
        return path;
    }
};

// Widgets that are enabled exactly when input comes from a file. PlayStopButton is left out
// because it also needs a playable file.
const char* const FileControls[] = {"Label1",       "TrackBar1",   "DurationLabel", "RewindCheckBox",
                                    "LoopCheckBox", "DelaySlider", "Label4",        "FileNamePanel",
                                    "OpenButton",   "DelayLabel"};

}  // namespace

TEST(SoundInEditor, UseInputFileSwitchesTheFileControlsAndTheSource) {
    SoundInEditor e;
    ASSERT_NE(e.form, nullptr);
    EXPECT_EQ(e.form->HelpTopic(), 1000);
    // The engine keeps a pointer to the open editor, so main-window commands can reach it.
    EXPECT_EQ(e.engine.SoundInEditor(), static_cast<TContraptionEditor*>(e.form));
    auto* useFile = e.Control<QCheckBox>("UseInputFileCheckBox");
    EXPECT_FALSE(useFile->isChecked());  // the device, at first
    for (const char* name : FileControls) EXPECT_FALSE(e.Control<QWidget>(name)->isEnabled()) << name;

    // Snapshot of the count, so the check below sees only refreshes caused by the click.
    const int refreshes = e.refreshes;
    e.Click(useFile);
    // A checked box means file input, so UseADC becomes false.
    EXPECT_FALSE(e.in.UseADC.Value());
    EXPECT_GT(e.refreshes, refreshes);  // the main window's audio menus follow
    for (const char* name : FileControls) EXPECT_TRUE(e.Control<QWidget>(name)->isEnabled()) << name;
    EXPECT_FALSE(e.Control<QWidget>("PlayStopButton")->isEnabled());  // nothing to play yet

    // Only after a good file is chosen can Play be pressed; starting playback also starts the
    // form's timer.
    e.Choose(e.GoodFile());
    e.Click("PlayStopButton");
    EXPECT_TRUE(e.in.Active.Value());
    EXPECT_EQ(e.PlayImage(), "PAUSE");
    EXPECT_TRUE(e.form->TimerActive());

    // Unchecking returns to the device, which also clears Active and resets the button image.
    e.Click(useFile);  // back to the device: the file stops
    EXPECT_TRUE(e.in.UseADC.Value());
    EXPECT_FALSE(e.in.Active.Value());
    EXPECT_EQ(e.PlayImage(), "PLAY");
    for (const char* name : FileControls) EXPECT_FALSE(e.Control<QWidget>(name)->isEnabled()) << name;

    // The main window's "Use Input &File" reaches the open editor through the engine.
    e.engine.UseInputFile(true);
    // The engine updates the checkbox and re-enables Play, because the file chosen earlier is
    // still good.
    EXPECT_TRUE(useFile->isChecked());
    EXPECT_TRUE(e.Control<QWidget>("PlayStopButton")->isEnabled());
    // Closing the editor clears the engine's pointer, so the UseInputFile call that follows must
    // not touch the destroyed form.
    e.contraption->EditorState().CloseEditor();
    EXPECT_EQ(e.engine.SoundInEditor(), nullptr);
    e.engine.UseInputFile(false);  // no editor to refresh any more
}

TEST(SoundInEditor, ChoosingAFileEnablesPlayOnlyForAWavFile) {
    SoundInEditor e;
    e.Click("UseInputFileCheckBox");
    SoundFilePaths().SetSoundFileDialogDirectory(e.dir.File("x.wav"));
    // A cancelled dialog still counts as one request but leaves InputFile empty.
    e.Choose(std::nullopt);
    ASSERT_EQ(e.requests.size(), 1u);
    EXPECT_EQ(e.requests[0].title, "Select a Soundfile...");
    EXPECT_EQ(e.requests[0].initialName, e.dir.Path() + "/*.wav");
    EXPECT_EQ(e.requests[0].filter, SGSoundFileFilter);
    EXPECT_TRUE(e.requests[0].mustExist);
    EXPECT_EQ(e.in.InputFile.String(), "");

    const std::string text = e.dir.File("notes.wav");
    // A file named .wav whose bytes are not a sound file, used as the refused case.
    std::ofstream(text) << "hello";
    struct Case {
        std::string path;
        bool good;
    };
    // Good, then bad, then good again: shows that Play turns back on after a refusal.
    const Case cases[] = {{e.GoodFile(), true}, {text, false}, {e.GoodFile("again.wav"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        e.Choose(c.path);
        EXPECT_EQ(e.in.FileIsGood.Value(), c.good);
        EXPECT_EQ(e.Control<QWidget>("PlayStopButton")->isEnabled(), c.good);
        EXPECT_EQ(e.Control<QLabel>("FileNamePanel")->text().toStdString(), c.path);
        // The tip tells why a file is refused, or what a playable one is.
        const std::string tip = e.Control<QLabel>("FileNamePanel")->toolTip().toStdString();
        if (c.good)
            EXPECT_EQ(tip, "WAV, 16-bit, 44100 Hz, 2 channels");
        else
            EXPECT_NE(tip.find("not a sound file"), std::string::npos) << tip;
        // Every chosen file, refused or not, moves the dialog directory to that file's folder.
        EXPECT_EQ(SoundFilePaths().SoundFileDialogDirectory(), e.dir.Path());
    }
    // Shows the duration of the last good file, the one-second GoodFile.
    EXPECT_EQ(e.Control<QLabel>("DurationLabel")->text(), "duration: 1.00 (sec)");
    // The last request was made while notes.wav was still the current file, so the dialog started
    // there.
    EXPECT_EQ(e.requests.back().initialName, text);  // the dialog starts at the current file
}

TEST(SoundInEditor, MovingThePositionBarSeeksOnceAndTheTimerDoesNot) {
    SoundInEditor e;
    e.Click("UseInputFileCheckBox");
    e.Choose(e.GoodFile());
    auto* bar = e.Control<QSlider>("TrackBar1");
    // Cleared so that Changed() below reports only the seek made by the key.
    e.in.Location.ClearChanged();
    // The bar runs at ten times Location: 500 steps give 50.0, and later 250.0 shows as 2500. Each
    // seek beeps once.
    QTest::keyClick(bar, Qt::Key_PageUp);  // 500 of 10000
    EXPECT_DOUBLE_EQ(e.in.Location.Value(), 50.0);
    EXPECT_TRUE(e.in.Location.Changed());
    EXPECT_EQ(e.beeps, 1);

    // Dragging the handle seeks where it is let go, once.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = option.sliderValue = bar->value();
    option.subControls = QStyle::SC_All;
    const QPoint handle = bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar).center();
    // Drags through two points and releases; only the release seeks, so the beep count rises by
    // exactly one.
    twtest::Drag(bar, handle, {handle + QPoint(20, 0), handle + QPoint(60, 0)});
    EXPECT_EQ(e.beeps, 2);
    EXPECT_GT(e.in.Location.Value(), 50.0);

    // The timer shows where playback is without seeking; it stops with playback.
    e.in.Location.ClearChanged();
    e.in.Location.SetValue(250.0);
    e.in.Location.ClearChanged();
    e.Click("PlayStopButton");
    // Clearing Active imitates the file running out during playback.
    e.in.Active.SetValue(false);  // the file ran out
    // The tick moves the bar to 2500 without seeking: no Changed flag and no beep. It also notices
    // playback stopped, resets the image and stops the timer.
    e.form->TimerTick();
    EXPECT_EQ(bar->value(), 2500);
    EXPECT_FALSE(e.in.Location.Changed());
    EXPECT_EQ(e.beeps, 2);
    EXPECT_EQ(e.PlayImage(), "PLAY");
    EXPECT_FALSE(e.form->TimerActive());
}

TEST(SoundInEditor, LoopDelaySliderAndCheckBoxesSetTheirProperties) {
    SoundInEditor e;
    e.Click("UseInputFileCheckBox");
    auto* slider = e.Control<NXDWSlider>("DelaySlider");
    // The label shows LoopDelay divided by 1000 with two decimals: 20000 gives "20.00".
    EXPECT_EQ(e.Control<QLabel>("DelayLabel")->text(), "0.00 (sec)");
    const int travel = slider->Travel();
    // Half the slider's travel in pixels gives the proportional share of the 0–20000 range; travel
    // / 2 is integer division, as in the expected value.
    twtest::Drag(slider, {5, 10}, {{5 + travel / 2, 10}});
    EXPECT_NEAR(e.in.LoopDelay.Value(), 20000.0 * (travel / 2) / travel, 1e-6);
    twtest::Drag(slider, {5, 10}, {{5 + travel, 10}});
    EXPECT_DOUBLE_EQ(e.in.LoopDelay.Value(), 20000.0);
    EXPECT_EQ(e.Control<QLabel>("DelayLabel")->text(), "20.00 (sec)");

    // Each click toggles one property; the second Loop click below turns it off again.
    e.Click("RewindCheckBox");
    e.Click("LoopCheckBox");
    EXPECT_TRUE(e.in.AutoRewind.Value());
    EXPECT_TRUE(e.in.Loop.Value());
    e.Click("LoopCheckBox");
    EXPECT_FALSE(e.in.Loop.Value());
}

TEST(SoundInEditor, RecalledPresetMovesTheControlsWithoutSettingAnything) {
    SoundInEditor e;
    // Values are stored in preset 19 and then overwritten, so the recall has something to restore.
    e.in.UseADC.SetValue(false);
    e.in.Loop.SetValue(true);
    e.in.AutoRewind.SetValue(true);
    e.in.LoopDelay.SetValue(2345.0);
    e.contraption->StorePreset(19);
    e.in.UseADC.SetValue(true);
    e.in.Loop.SetValue(false);
    e.in.AutoRewind.SetValue(false);
    e.in.LoopDelay.SetValue(0.0);
    e.contraption->RecallPreset(19);
    SGProperty* watched[] = {&e.in.UseADC, &e.in.Loop, &e.in.AutoRewind, &e.in.LoopDelay, &e.in.Active};
    // Flags are cleared after the recall, so any Changed() seen below comes from UpdateControls
    // writing back. Active is watched too, to show that nothing starts.
    for (SGProperty* p : watched) p->ClearChanged();

    // Must only move the widgets to the property values; the checks below require that no property
    // is set.
    e.form->UpdateControls();
    EXPECT_TRUE(e.Control<QCheckBox>("UseInputFileCheckBox")->isChecked());
    EXPECT_TRUE(e.Control<QCheckBox>("LoopCheckBox")->isChecked());
    EXPECT_TRUE(e.Control<QCheckBox>("RewindCheckBox")->isChecked());
    EXPECT_NEAR(e.Control<NXDWSlider>("DelaySlider")->Value(), 2345.0, 1e-9);
    EXPECT_EQ(e.Control<QLabel>("DelayLabel")->text(), "2.34 (sec)");
    // Enabled because the recalled UseADC is false, which means file input.
    EXPECT_TRUE(e.Control<QWidget>("LoopCheckBox")->isEnabled());
    for (SGProperty* p : watched) EXPECT_FALSE(p->Changed());
    EXPECT_EQ(e.contraption->CurrentPreset(), 19);
}

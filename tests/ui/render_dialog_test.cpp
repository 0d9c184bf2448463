/*
 * Tests the dialog that renders the pattern to a sound file, and its progress window. RenderRig
 * builds an engine on null devices, feeds a constant 0.5 into both inlets of SoundOut, and gives
 * the dialog a settings factory and a file chooser. The chooser records each proposed path and
 * returns a preset answer. Tests type bar counts, pick a format and rate, press OK, and then read
 * the file back to check the frame count and samples, along with the engine's clock, its DAC state
 * and the remembered directory. Each rig sets XDG_CONFIG_HOME to a directory of its own, so
 * settings remembered by one test do not reach the next.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <vector>

#include "framework/soundfilepaths.h"
#include <sndfile.h>

#include "audio/AudioEngine.h"
#include "audio/Pattern2Wave.h"
#include "audio/SoundOut.h"
#include "audio/audio_test_support.h"
#include "app/settings.h"
#include "audio/ui/Pattern2WaveFrm.h"
#include "audio/ui/ProgressFrm.h"
#include "controls/widget_test_support.h"
#include "dialog_test_support.h"

using dialogtest::Retype;

namespace {
// The settings of a test: a config directory of its own.
struct ConfigHome {
    audiotest::TempDir dir;
    // The third argument 1 makes setenv replace any value already set.
    ConfigHome() { setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1); }
    ~ConfigHome() { unsetenv("XDG_CONFIG_HOME"); }
};

// A patch on the Null device: a constant 0.5 into both of SoundOut's inlets.
struct RenderRig {
    // This member is declared first, so the config directory is set before any later member is
    // constructed.
    ConfigHome config;
    TAudioEngineModule engine{audiotest::NullDevices()};
    // Returns 0.5 for every call, whatever its arguments, so every rendered sample is known in
    // advance.
    audiotest::Source* source =
        new audiotest::Source(&engine.Context(), [](long, int, int) { return 0.5f; });
    TPattern2WaveForm form{engine};
    audiotest::TempDir temp;
    std::vector<QString> proposals;  // what the save dialog was offered
    QString answer;                  // what it gives back

    RenderRig() {
        // Each call to the factory makes a new store; a store reads from the config directory set
        // above.
        form.SetSettings([] { return std::unique_ptr<TSettingsStorage>(std::make_unique<TSettingsStore>()); });
        // Outlet 0 is wired to inlet 0 and outlet 1 to inlet 1, which gives two identical
        // channels.
        engine.Context().Connect(source, 0, engine.SoundOut(), 0, true);
        engine.Context().Connect(source, 1, engine.SoundOut(), 1, true);
        // Stands in for the save dialog: an empty answer acts as a cancelled save.
        form.SetFileChooser([this](QWidget*, const QString& proposed) {
            proposals.push_back(proposed);
            return answer;
        });
        form.show();
    }
    // An entry counts as invalid when its text is drawn in the palette's disabled text colour.
    bool IsGrey(QLineEdit* edit) {
        return edit->palette().color(QPalette::Text) == form.palette().color(QPalette::Disabled, QPalette::Text);
    }
};
}  // namespace

TEST(RenderDialog, EditsTakeOnlyNumbersInRange) {
    struct Case {
        bool preRoll;
        const char* text;
        bool grey;
        int bars;  // the up-down's position afterwards
    };
    // Typed key by key: "33" passes through a valid 3.
    const Case cases[] = {
        {true, "5", false, 5},  {true, "32", false, 32}, {true, "33", true, 3},   {true, "0", false, 0},
        {true, "", true, 0},    {false, "0", true, 1},   {false, "12", false, 12}, {false, "1", false, 1},
        {false, "40", true, 4},
    };
    RenderRig rig;
    EXPECT_EQ(rig.form.windowTitle(), "Save Pattern as Wave File...");
    EXPECT_EQ(rig.form.PreRollEdit()->text(), "0");
    EXPECT_EQ(rig.form.RecordEdit()->text(), "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preRoll ? "pre-roll " : "record ") + c.text);
        QLineEdit* edit = c.preRoll ? rig.form.PreRollEdit() : rig.form.RecordEdit();
        Retype(edit, c.text);
        EXPECT_EQ(rig.IsGrey(edit), c.grey);
        EXPECT_EQ(c.preRoll ? rig.form.PreRollBars() : rig.form.RecordBars(), c.bars);
    }

    // Text that is no number is a conversion error; the value stays.
    dialogtest::CapturedMessages messages;
    // "x" is rejected and the value stays at 4 from the last case. "-3" produces one more message,
    // about "-", and leaves 4 in place.
    Retype(rig.form.RecordEdit(), "x");
    Retype(rig.form.RecordEdit(), "-3");
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[0], "Tarnwave|'x' is not a valid integer value.");
    EXPECT_EQ(messages.texts[1], "Tarnwave|'-' is not a valid integer value.");
    EXPECT_TRUE(rig.IsGrey(rig.form.RecordEdit()));
    EXPECT_EQ(rig.form.RecordBars(), 4);
}

TEST(RenderDialog, UpDownStepsWithinItsRange) {
    RenderRig rig;
    TUpDown* upDown = rig.form.RecordUpDown();
    // The up-down stops at its bounds, 1 and 32, so the extra clicks change nothing.
    QTest::mouseClick(upDown->DownButton(), Qt::LeftButton);
    EXPECT_EQ(rig.form.RecordEdit()->text(), "1");  // already at the bottom
    for (int i = 0; i < 40; ++i) QTest::mouseClick(upDown->UpButton(), Qt::LeftButton);
    EXPECT_EQ(rig.form.RecordEdit()->text(), "32");
    EXPECT_EQ(rig.form.RecordBars(), 32);
    QTest::mouseClick(upDown->DownButton(), Qt::LeftButton);
    EXPECT_EQ(rig.form.RecordBars(), 31);
    EXPECT_FALSE(rig.IsGrey(rig.form.RecordEdit()));
}

TEST(RenderDialog, OkWritesTheBarsAndClosesTheDialog) {
    struct Case {
        int preRoll, bars, tempo;
        long frames;
    };
    // At 44100 Hz, one bar at 120 beats per minute is 88200 frames. Pre-roll bars are not written,
    // so 1 + 2 bars gives 2 × 88200. At 60 beats per minute one bar doubles to 176400.
    const Case cases[] = {{0, 1, 120, 88200}, {1, 2, 120, 176400}, {0, 1, 60, 176400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preRoll << " + " << c.bars << " bars at " << c.tempo);
        RenderRig rig;
        rig.engine.Context().SetSamplesPerTick(SGSamplesPerTickForTempo(c.tempo));
        const std::string file = rig.temp.File("pattern.wav");
        rig.answer = QString::fromStdString(file);
        Retype(rig.form.PreRollEdit(), QString::number(c.preRoll));
        Retype(rig.form.RecordEdit(), QString::number(c.bars));
        QTest::mouseClick(rig.form.OkButton(), Qt::LeftButton);

        EXPECT_EQ(rig.form.result(), QDialog::Accepted);
        EXPECT_FALSE(rig.form.isVisible());
        EXPECT_FALSE(rig.form.ProgressForm()->isVisible());
        EXPECT_EQ(rig.form.ProgressForm()->windowTitle(), "Saving Pattern as Wave File...");
        EXPECT_EQ(rig.form.ProgressForm()->Label2()->text().toStdString(), file);
        EXPECT_NEAR(rig.form.ProgressForm()->Value(), 1.0f, 1e-4f);
        const audiotest::WavContents wav = audiotest::ReadWav(file);
        ASSERT_TRUE(wav.ok);
        // The samples are interleaved stereo, so there are two per frame.
        EXPECT_EQ(wav.samples.size(), static_cast<std::size_t>(2 * c.frames));
        EXPECT_EQ(wav.samples.front(), 16383);  // trunc(0.5 × 32767)
        EXPECT_EQ(wav.samples.back(), 16383);
        // The clock was stopped before, so it is stopped at 0 after.
        EXPECT_FALSE(rig.engine.Context().ClockRunning());
        EXPECT_EQ(rig.engine.Context().ClockPosition(), 0.0);
        // The directory of the chosen file is remembered for the next save dialog.
        EXPECT_EQ(SoundFilePaths().OutputDialogDirectory(), rig.temp.Path());
    }
}

// The format and rate are offered in the dialog, used by OK, and remembered
// in the settings for the next time.
TEST(RenderDialog, FormatAndRateAreUsedAndRemembered) {
    RenderRig rig;
    QComboBox* format = rig.form.FormatComboBox();
    QComboBox* rate = rig.form.RateComboBox();
    EXPECT_EQ(format->currentText(), "WAV, 16-bit");
    EXPECT_EQ(rate->currentText(), "44100");
    QStringList formats;
    for (int i = 0; i < format->count(); ++i) formats << format->itemText(i);
    EXPECT_EQ(formats, QStringList({"WAV, 16-bit", "WAV, 24-bit", "WAV, 32-bit float", "FLAC, 24-bit"}));
    format->setCurrentIndex(format->findText("FLAC, 24-bit"));
    rate->setCurrentIndex(rate->findText("48000"));
    const std::string file = rig.temp.File("pattern.flac");
    rig.answer = QString::fromStdString(file);
    QTest::mouseClick(rig.form.OkButton(), Qt::LeftButton);
    EXPECT_EQ(rig.form.result(), QDialog::Accepted);
    // The proposed name is Untitled, with the extension of the chosen format.
    EXPECT_TRUE(rig.proposals.back().endsWith("/Untitled.flac")) << rig.proposals.back().toStdString();
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    sf_close(sf);
    // libsndfile reports the container and the sample encoding ORed together.
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.frames, 96000);  // one bar at 120 beats per minute: two seconds

    // A second dialog reads the same config directory, so it starts with the format and rate
    // chosen above.
    TPattern2WaveForm again(rig.engine);
    again.SetSettings([] { return std::unique_ptr<TSettingsStorage>(std::make_unique<TSettingsStore>()); });
    EXPECT_EQ(again.FormatComboBox()->currentText(), "FLAC, 24-bit");
    EXPECT_EQ(again.RateComboBox()->currentText(), "48000");
    EXPECT_EQ(again.RenderOptions().format, rfFlac);
    EXPECT_EQ(again.RenderOptions().rate, 48000);
}

TEST(RenderDialog, RunningAudioIsStoppedForTheRenderingAndStartedAgain) {
    RenderRig rig;
    rig.engine.StartDACs();
    ASSERT_TRUE(rig.engine.DACsRunning());
    const std::string file = rig.temp.File("while-playing.wav");
    rig.answer = QString::fromStdString(file);
    QTest::mouseClick(rig.form.OkButton(), Qt::LeftButton);
    EXPECT_EQ(rig.form.result(), QDialog::Accepted);
    // Rendering while audio plays writes the same one stereo bar as when audio is stopped.
    EXPECT_EQ(audiotest::ReadWav(file).samples.size(), 2u * 88200u);
    EXPECT_TRUE(rig.engine.DACsRunning());
    // The DACs are stopped before the rig goes out of scope.
    rig.engine.StopDACs();
}

TEST(RenderDialog, TheSaveDialogStartsInTheOutputDirectoryAndCancelKeepsTheDialogOpen) {
    RenderRig rig;
    // The directory is set from a file path, and the proposal is Untitled.wav in that file's
    // directory.
    SoundFilePaths().SetOutputDialogDirectory(rig.temp.File("earlier.wav"));
    rig.answer.clear();  // the save dialog is cancelled
    QTest::mouseClick(rig.form.OkButton(), Qt::LeftButton);
    ASSERT_EQ(rig.proposals.size(), 1u);
    EXPECT_EQ(rig.proposals[0].toStdString(), rig.temp.File("Untitled.wav"));
    EXPECT_TRUE(rig.form.isVisible());
    EXPECT_FALSE(rig.form.ProgressForm()->isVisible());

    // Cancel rejects the dialog and closes it.
    QTest::mouseClick(rig.form.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(rig.form.result(), QDialog::Rejected);
    EXPECT_FALSE(rig.form.isVisible());
}

TEST(RenderDialog, AFileThatCannotBeCreatedIsReportedAndTheDialogStaysOpen) {
    RenderRig rig;
    dialogtest::CapturedMessages messages;
    // The parent directories do not exist, so the file cannot be created.
    rig.answer = QString::fromStdString(rig.temp.File("missing/directory/pattern.wav"));
    QTest::mouseClick(rig.form.OkButton(), Qt::LeftButton);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Tarnwave|An error occurred while saving the file.\n");
    EXPECT_TRUE(rig.form.isVisible());
    EXPECT_FALSE(rig.form.ProgressForm()->isVisible());
}

TEST(ProgressWindow, BarDrawsCellsOfSevenPixelsAtAPitchOfEight) {
    struct Case {
        int width;
        float value;
        int cells;
    };
    // The expected counts fit this rule: width divided by eight and rounded down gives the full
    // count, which is multiplied by the value and rounded up, with values above 1 treated as full.
    // So 200 px gives 25 cells, a value of 0.5 gives 12.5, shown as 13, and 0.001 still shows one
    // cell. 7 px gives none.
    const Case cases[] = {{200, 0.0f, 0}, {200, 0.5f, 13}, {200, 1.0f, 25}, {205, 0.04f, 1},
                          {200, 0.001f, 1}, {7, 1.0f, 0},  {200, 1.5f, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px at " << c.value);
        EXPECT_EQ(TProgressBarBox::CellCount(c.width, c.value), c.cells);
    }

    TProgressBarBox box;
    box.resize(200, 14);
    box.SetValue(0.5f);
    const QImage image = twtest::Grab(&box);
    const QColor highlight = twtest::Rgb(box.palette().color(QPalette::Highlight));
    // Along the middle row: cell starts at 1, 9, 17 ... 97 (13 cells), gaps between.
    int cells = 0;
    for (int x = 0; x < image.width(); ++x) {
        const bool lit = twtest::Pixel(image, x, 6) == highlight;
        // Cells start at x 1, with seven lit pixels and then one gap in every eight, for 13 cells.
        const bool inCell = x >= 1 && (x - 1) % 8 < 7 && (x - 1) / 8 < 13;
        EXPECT_EQ(lit, inCell) << "x " << x;
        // Counts a cell at each lit pixel that starts a pitch of eight.
        if (lit && (x - 1) % 8 == 0) ++cells;
    }
    EXPECT_EQ(cells, 13);
    // In the 14-pixel-tall box the cells leave row 0 and row 13 unlit.
    EXPECT_NE(twtest::Pixel(image, 5, 0), highlight);   // inset at the top
    EXPECT_EQ(twtest::Pixel(image, 5, 12), highlight);
    EXPECT_NE(twtest::Pixel(image, 5, 13), highlight);  // and at the bottom
}

TEST(ProgressWindow, CannotBeClosedByTheUser) {
    TProgressForm progress;
    progress.ShowProgress("Working...", "first", "second");
    EXPECT_FALSE(progress.CancelButton()->isEnabled());
    EXPECT_EQ(progress.Value(), 0.0f);
    // close() returns false because the window refuses the close.
    EXPECT_FALSE(progress.close());
    // Escape does not hide it either; only HideProgress does.
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_TRUE(progress.isVisible());
    progress.SetValue(0.25f);
    EXPECT_EQ(progress.Value(), 0.25f);
    progress.HideProgress();
    EXPECT_FALSE(progress.isVisible());
}

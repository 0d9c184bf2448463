/*
 * Tests the settings dialog against an audio engine whose first backend is a scriptable test
 * backend. The checks cover showing the dialog, which copies the streams' buffer sizes, buffer
 * counts and devices into its combo boxes; the duration and latency labels following those boxes;
 * and Apply and OK writing the choices back while Cancel discards them. SettingsRig owns the
 * backend, engine, sound-file paths and form in that order, so each exists before the next is
 * built, and tests call Show before reading the form because showing is what loads it. MidiRig
 * adds test MIDI ports whose shared state lets a test set the port list, refuse ports and read
 * which are open.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <memory>

#include "app/settings.h"
#include "framework/soundfilepaths.h"
#include "audio/AudioEngine.h"
#include "audio/audio_test_support.h"
#include "audio/stream_test_devices.h"
#include "audio/ui/SelectDirectoryFrm.h"
#include "audio/ui/Settings.h"
#include "dialog_test_support.h"
#include "midi_test_ports.h"

using dialogtest::Choose;

namespace {
// An engine on two test devices and the Null device, and the dialog over it,
// shown as exec() would show it.
struct SettingsRig {
    // Kept as a member so tests can read how often devices were opened and inject start errors.
    std::shared_ptr<streamtest::TestBackend> backend = std::make_shared<streamtest::TestBackend>();
    // The test backend's devices come first in the device boxes and the Null device last, giving
    // three entries.
    TAudioEngineModule engine{{backend, NXNullAudioBackend()}};
    TSoundFilePaths paths;
    // Declared after engine and paths, so both exist when the form is constructed on them.
    TSettingsForm form{engine, paths};

    // Two directories, so removal tests have a first and a last entry to work with.
    SettingsRig() { paths.SetSoundFileDirectories({"/music/loops/", "/music/drums/"}); }
    ~SettingsRig() {
        // Both streams are stopped before the members are destroyed in reverse order, so no stream
        // runs while the form and engine go away.
        engine.StopADCs();
        engine.StopDACs();
    }
    void Show() {
        form.show();
        // Lets the work queued by showing finish before the test reads the widgets.
        QApplication::processEvents();
    }
    QComboBox* Box(const char* name) { return form.findChild<QComboBox*>(name); }
    // Dereferences findChild directly, so a wrong object name crashes rather than failing the
    // expectation.
    QString Label(const char* name) { return form.findChild<QLabel*>(name)->text(); }
};
}  // namespace

TEST(SettingsDialog, DurationAndLatencyTextsFollowTheBoxes) {
    struct Case {
        const char* size;
        const char* count;
        const char* duration;
        const char* latency;
    };
    // Labels truncate milliseconds at 44100 Hz and 4 bytes a frame, the arithmetic used in the
    // rate test below. For example, 16384 bytes are 4096 frames, or 92.9 ms, shown as 92, and four
    // buffers are 371.5 ms, shown as 371; 65536 x 8 gives 131072 frames, or 2972.1 ms.
    const Case cases[] = {
        {"16384", "4", "( 92 ms )", "( Total latency = 371 ms )"},
        {"2048", "2", "( 11 ms )", "( Total latency = 23 ms )"},
        {"65536", "8", "( 371 ms )", "( Total latency = 2972 ms )"},
        {"4096", "3", "( 23 ms )", "( Total latency = 69 ms )"},
    };
    SettingsRig rig;
    rig.Show();
    EXPECT_EQ(rig.form.windowTitle(), "Tarnwave Settings");
    // The output and input pages use the same object names apart from this prefix, so one table
    // checks both pages.
    for (const char* prefix : {"Out", "In"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(prefix) + " " + c.size + " x " + c.count);
            const std::string p(prefix);
            ASSERT_TRUE(Choose(rig.Box((p + "BufferSizeComboBox").c_str()), c.size));
            ASSERT_TRUE(Choose(rig.Box((p + "BufferCountComboBox").c_str()), c.count));
            EXPECT_EQ(rig.Label((p + "BufferDurationLabel").c_str()), c.duration);
            EXPECT_EQ(rig.Label((p + "LatencyLabel").c_str()), c.latency);
        }
    }
    // Any choice made in the boxes counts as a change to apply.
    EXPECT_TRUE(rig.form.ApplyButton()->isEnabled());
}

TEST(SettingsDialog, ShowingReadsTheStreamsAndStartsWithApplyDisabled) {
    SettingsRig rig;
    // Set before Show, because showing is when the dialog reads the streams.
    rig.engine.OutStream().SetBuffers(3, 8192);
    rig.engine.OutStream().SetDevice(1);
    rig.Show();
    EXPECT_EQ(rig.form.Pages()->currentIndex(), 0);
    EXPECT_EQ(rig.form.Pages()->tabText(0), "Audio Output");
    EXPECT_EQ(rig.form.Pages()->tabText(1), "Audio Input");
    EXPECT_EQ(rig.form.Pages()->tabText(2), "Directories");
    EXPECT_FALSE(rig.form.ApplyButton()->isEnabled());
    EXPECT_EQ(rig.Box("OutBufferSizeComboBox")->currentText(), "8192");
    EXPECT_EQ(rig.Box("OutBufferCountComboBox")->currentText(), "3");
    // 8192 bytes are 2048 frames; three buffers make 6144 frames, 139.3 ms at 44100 Hz, truncated
    // to 139.
    EXPECT_EQ(rig.Label("OutLatencyLabel"), "( Total latency = 139 ms )");
    QComboBox* devices = rig.Box("OutDeviceComboBox");
    ASSERT_EQ(devices->count(), 3);
    EXPECT_EQ(devices->itemText(0), "Test: first");
    EXPECT_EQ(devices->itemText(2), "Null (no audio device)");
    // The stream's device 1 is the second entry in the box.
    EXPECT_EQ(devices->currentIndex(), 1);
    ASSERT_EQ(rig.form.DirectoriesListBox()->count(), 2);
    EXPECT_EQ(rig.form.DirectoriesListBox()->item(1)->text(), "/music/drums/");

    // Each showing starts afresh: what was chosen and cancelled is gone.
    Choose(rig.Box("OutBufferCountComboBox"), "7");
    rig.form.Pages()->setCurrentIndex(2);
    QTest::mouseClick(rig.form.CancelButton(), Qt::LeftButton);
    // Cancel closes the dialog with QDialog's rejected result.
    EXPECT_EQ(rig.form.result(), QDialog::Rejected);
    rig.Show();
    EXPECT_EQ(rig.Box("OutBufferCountComboBox")->currentText(), "3");
    EXPECT_EQ(rig.form.Pages()->currentIndex(), 0);
    EXPECT_FALSE(rig.form.ApplyButton()->isEnabled());
}

TEST(SettingsDialog, ApplyOkAndCancel) {
    enum Press { prApply, prOk, prCancel };
    struct Case {
        Press press;
        bool changes;
        bool closes;
    };
    const Case cases[] = {{prApply, true, false}, {prOk, true, true}, {prCancel, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.press));
        // A fresh rig for each case, so one button's effect cannot leak into the next case.
        SettingsRig rig;
        rig.Show();
        Choose(rig.Box("OutBufferSizeComboBox"), "4096");
        Choose(rig.Box("OutBufferCountComboBox"), "6");
        Choose(rig.Box("OutDeviceComboBox"), "Test: second");
        Choose(rig.Box("InBufferSizeComboBox"), "32768");
        Choose(rig.Box("InBufferCountComboBox"), "5");
        rig.form.DirectoriesListBox()->setCurrentRow(0);
        QTest::mouseClick(rig.form.RemoveButton(), Qt::LeftButton);
        // The first row is removed, which leaves only "/music/drums/".
        ASSERT_EQ(rig.form.DirectoriesListBox()->count(), 1);

        // Chained conditional picks the button under test for this case.
        QPushButton* button = c.press == prApply ? rig.form.ApplyButton()
                              : c.press == prOk  ? rig.form.OkButton()
                                                 : rig.form.CancelButton();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(rig.form.isVisible(), !c.closes);
        if (c.closes) EXPECT_EQ(rig.form.result(), c.press == prOk ? QDialog::Accepted : QDialog::Rejected);
        // Apply leaves the dialog open and disables itself once the choices are written.
        if (c.press == prApply) EXPECT_FALSE(rig.form.ApplyButton()->isEnabled());

        NXWaveOutStream& out = rig.engine.OutStream();
        NXWaveInStream& in = rig.engine.InStream();
        if (c.changes) {
            EXPECT_EQ(out.BufferSize(), 4096);
            EXPECT_EQ(out.BufferCount(), 6);
            // Device 1 is "Test: second", the second entry in the box.
            EXPECT_EQ(out.Device(), 1);
            EXPECT_EQ(in.BufferSize(), 32768);
            EXPECT_EQ(in.BufferCount(), 5);
            EXPECT_EQ(rig.paths.SoundFileDirectories(), std::vector<std::string>{"/music/drums/"});
        } else {
            // These are the streams' values before any change: output 16384 x 4 on device 0, and
            // input 16384 x 1.
            EXPECT_EQ(out.BufferSize(), 16384);
            EXPECT_EQ(out.BufferCount(), 4);
            EXPECT_EQ(out.Device(), 0);
            EXPECT_EQ(in.BufferSize(), 16384);
            EXPECT_EQ(in.BufferCount(), 1);
            EXPECT_EQ(rig.paths.SoundFileDirectories().size(), 2u);
        }
    }
}

TEST(SettingsDialog, AStreamValueOutsideTheListsIsShownAndKept) {
    // The input stream starts with 1 buffer; the settings file can give the
    // output stream 12 buffers of 1024 bytes.
    SettingsRig rig;
    rig.engine.OutStream().SetBuffers(12, 1024);
    rig.Show();
    QComboBox* inCount = rig.Box("InBufferCountComboBox");
    // A stream value missing from the list selects no entry, and the placeholder text shows the
    // value instead.
    EXPECT_EQ(inCount->currentIndex(), -1);
    EXPECT_EQ(inCount->placeholderText(), "1");
    // One input buffer of 16384 bytes is 4096 frames, 92.9 ms at 44100 Hz, shown as 92.
    EXPECT_EQ(rig.Label("InLatencyLabel"), "( Total latency = 92 ms )");
    EXPECT_EQ(rig.Box("OutBufferSizeComboBox")->currentIndex(), -1);
    // 1024 bytes are 256 frames, 5.8 ms, shown as 5; twelve buffers are 3072 frames, 69.7 ms,
    // shown as 69.
    EXPECT_EQ(rig.Label("OutBufferDurationLabel"), "( 5 ms )");
    EXPECT_EQ(rig.Label("OutLatencyLabel"), "( Total latency = 69 ms )");

    // Changing one box applies that value and keeps the others as they were.
    Choose(rig.Box("OutBufferCountComboBox"), "2");
    // Two buffers of 256 frames are 512 frames, 11.6 ms, shown as 11.
    EXPECT_EQ(rig.Label("OutLatencyLabel"), "( Total latency = 11 ms )");
    QTest::mouseClick(rig.form.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(rig.engine.OutStream().BufferCount(), 2);
    // The size box still has no entry selected, yet Apply keeps the stream's 1024 instead of
    // taking a value from the list.
    EXPECT_EQ(rig.engine.OutStream().BufferSize(), 1024);
    EXPECT_EQ(rig.engine.InStream().BufferCount(), 1);
    EXPECT_EQ(rig.engine.InStream().BufferSize(), 16384);
}

TEST(SettingsDialog, RunningOutputRestartsOnceAndSwitchesDevice) {
    SettingsRig rig;
    rig.engine.StartDACs();
    ASSERT_TRUE(rig.engine.DACsRunning());
    // Opens counts device openings on the test backend; starting the output is the first one.
    ASSERT_EQ(rig.backend->Opens(), 1);

    rig.Show();
    Choose(rig.Box("OutBufferCountComboBox"), "3");
    QTest::mouseClick(rig.form.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(rig.backend->Opens(), 2);  // one restart for the count
    EXPECT_TRUE(rig.engine.DACsRunning());
    EXPECT_EQ(rig.engine.OutStream().BufferCount(), 3);

    // A new device with new buffers: stopped, buffers set, switched, started: one restart.
    Choose(rig.Box("OutDeviceComboBox"), "Test: second");
    Choose(rig.Box("OutBufferSizeComboBox"), "8192");
    // The device, the buffer size and the count all differ now, yet the expected count of openings
    // rises by only one.
    QTest::mouseClick(rig.form.OkButton(), Qt::LeftButton);
    EXPECT_EQ(rig.backend->Opens(), 3);
    // OpenedIndex is the backend's own index for the opened device, 2 for "Test: second", while
    // its position in the box is 1.
    EXPECT_EQ(rig.backend->OpenedIndex(), 2);
    // The opened device gets frames, not bytes: 8192 bytes at 4 bytes a frame give 2048.
    EXPECT_EQ(rig.backend->Last()->Frames(), 8192 / 4);
    EXPECT_TRUE(rig.engine.DACsRunning());
    // The failed restart case below shows OK does not close when a restart fails; here it closed
    // with an accepted result.
    EXPECT_EQ(rig.form.result(), QDialog::Accepted);

    // Nothing changed on the output page: nothing restarts.
    rig.Show();
    rig.form.DirectoriesListBox()->setCurrentRow(1);
    QTest::mouseClick(rig.form.RemoveButton(), Qt::LeftButton);
    QTest::mouseClick(rig.form.OkButton(), Qt::LeftButton);
    // Only the directory list changed, so the output keeps running without a reopen.
    EXPECT_EQ(rig.backend->Opens(), 3);
}

TEST(SettingsDialog, RunningInputIsStoppedAndStartedAgain) {
    SettingsRig rig;
    rig.engine.StartADCs();
    ASSERT_TRUE(rig.engine.ADCsRunning());
    rig.Show();
    Choose(rig.Box("InBufferCountComboBox"), "4");
    Choose(rig.Box("InDeviceComboBox"), "Test: second");
    QTest::mouseClick(rig.form.ApplyButton(), Qt::LeftButton);
    EXPECT_TRUE(rig.engine.ADCsRunning());
    EXPECT_EQ(rig.engine.InStream().BufferCount(), 4);
    EXPECT_EQ(rig.engine.InStream().Device(), 1);
    // The input likewise opens backend device 2 for the second entry in the box.
    EXPECT_EQ(rig.backend->OpenedIndex(), 2);
}

TEST(SettingsDialog, ADeviceThatFailsToRestartIsReportedAndTheDialogStaysOpen) {
    SettingsRig rig;
    rig.engine.StartDACs();
    rig.Show();
    // Captures the message boxes shown while it is alive, so the error text can be checked without
    // blocking the test.
    dialogtest::CapturedMessages messages;
    // Makes the next device start fail with this code, whose text the backend reports in the
    // message.
    rig.backend->StartError = -9999;
    Choose(rig.Box("OutBufferCountComboBox"), "5");
    QTest::mouseClick(rig.form.OkButton(), Qt::LeftButton);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("Test error -9999"), std::string::npos) << messages.texts[0];
    // The dialog stays open and Apply stays enabled, so the change can be tried again.
    EXPECT_TRUE(rig.form.isVisible());
    EXPECT_TRUE(rig.form.ApplyButton()->isEnabled());
    // Reset before the rig's destructor stops the streams.
    rig.backend->StartError = 0;
}

TEST(SettingsDialog, AddAppendsTheChosenDirectoryAndRemoveNeedsASelection) {
    audiotest::TempDir temp;
    const QString chosen = QString::fromStdString(temp.File("Samples"));
    // A single sub-directory under the chosen one, so Key_End below lands on it.
    QDir().mkpath(chosen + "/Kicks");
    SettingsRig rig;
    rig.Show();
    rig.form.Pages()->setCurrentIndex(2);

    // Cancelled: nothing is added.
    dialogtest::WhenModal([&] { rig.form.DirectorySelectionForm()->reject(); });
    QTest::mouseClick(rig.form.AddButton(), Qt::LeftButton);
    EXPECT_EQ(rig.form.DirectoriesListBox()->count(), 2);
    EXPECT_FALSE(rig.form.ApplyButton()->isEnabled());

    // Chosen in the directory list, then "OK".
    dialogtest::WhenModal([&] {
        TDirectorySelectionForm* chooser = rig.form.DirectorySelectionForm();
        chooser->SetDirectory(chosen);
        QListWidget* list = chooser->DirectoryListBox();
        // MatchEndsWith finds the entry whatever prefix the list shows before the name.
        const QList<QListWidgetItem*> kicks = list->findItems("Kicks", Qt::MatchEndsWith);
        EXPECT_EQ(kicks.size(), 1);
        // Keys are sent only when the entry was found, so a missing entry cannot make them act on
        // another row.
        if (kicks.size() == 1) {
            // The last entry (the one sub-directory), entered with the keyboard.
            QTest::keyClick(list, Qt::Key_End);
            QTest::keyClick(list, Qt::Key_Return);
            QApplication::processEvents();
            // Return enters the selected directory and leaves the chooser open; it does not
            // accept.
            EXPECT_TRUE(chooser->isVisible());
        }
        EXPECT_EQ(chooser->Directory().toStdString(), (chosen + "/Kicks").toStdString());
        const QList<QPushButton*> buttons = chooser->findChildren<QPushButton*>();
        // The chooser's OK button is found by its text and clicked to accept.
        for (QPushButton* button : buttons)
            if (button->text() == "OK") QTest::mouseClick(button, Qt::LeftButton);
    });
    QTest::mouseClick(rig.form.AddButton(), Qt::LeftButton);
    ASSERT_EQ(rig.form.DirectoriesListBox()->count(), 3);
    // The added entry is appended last and gains a trailing "/".
    EXPECT_EQ(rig.form.DirectoriesListBox()->item(2)->text().toStdString(), (chosen + "/Kicks/").toStdString());
    EXPECT_TRUE(rig.form.ApplyButton()->isEnabled());

    // Remove without a selection does nothing.
    QTest::mouseClick(rig.form.ApplyButton(), Qt::LeftButton);
    rig.form.DirectoriesListBox()->clearSelection();
    QTest::mouseClick(rig.form.RemoveButton(), Qt::LeftButton);
    EXPECT_EQ(rig.form.DirectoriesListBox()->count(), 3);
    EXPECT_FALSE(rig.form.ApplyButton()->isEnabled());
    // The stored list ends with the added directory, which shows the earlier Apply wrote it.
    EXPECT_EQ(rig.paths.SoundFileDirectories().back(), (chosen + "/Kicks/").toStdString());
}

TEST(DirectoryChooser, FollowsTheDriveBoxAndIgnoresPathsThatAreNoDirectory) {
    audiotest::TempDir temp;
    TDirectorySelectionForm chooser;
    EXPECT_EQ(chooser.windowTitle(), "Select A Directory...");
    chooser.SetDirectory(QString::fromStdString(temp.Path()));
    EXPECT_EQ(chooser.Directory().toStdString(), temp.Path());
    EXPECT_EQ(chooser.PathPanel()->text().toStdString(), temp.Path());
    // A path that does not exist and an empty string are both ignored, leaving the directory where
    // it was.
    for (const std::string& bad : {temp.File("missing"), std::string()}) {
        chooser.SetDirectory(QString::fromStdString(bad));
        EXPECT_EQ(chooser.Directory().toStdString(), temp.Path()) << bad;
    }

    // Choosing the root in the drive box moves there; its list starts with "/".
    chooser.show();
    QComboBox* drives = chooser.DriveComboBox();
    // findData finds the entry by its data, not by its shown text.
    const int root = drives->findData(QStringLiteral("/"));
    ASSERT_GE(root, 0);
    drives->setFocus();
    QTest::keyClick(drives, Qt::Key_Home);
    // Home then Down keys walk to the root's entry, so the box changes the way it would under a
    // user's keyboard.
    for (int i = 0; i < root; ++i) QTest::keyClick(drives, Qt::Key_Down);
    EXPECT_EQ(chooser.Directory(), QStringLiteral("/"));
    EXPECT_EQ(chooser.DirectoryListBox()->item(0)->text(), QStringLiteral("/"));
}

// A device that runs at another rate is listed with it, and its conversion's
// delay is part of the total latency shown.
TEST(SettingsDialog, DevicesAtOtherRatesShowTheirRateAndTheConversionsDelay) {
    struct ServerBackend : NXAudioBackend {
        // Device "Test: server" runs at 48000 Hz and "Test: card" at 44100 Hz.
        std::vector<NXAudioDeviceInfo> ListDevices(NXAudioDirection) override {
            return {{"Test: server", true, 0, 48000}, {"Test: card", true, 1, 44100}};
        }
        std::unique_ptr<NXAudioDevice> OpenDevice(int, NXAudioDirection, int, int, int& error) override {
            error = 0;
            // Never called here: no stream is started in this test.
            return nullptr;
        }
        std::string ErrorText(int) const override { return "none"; }
    };
    TAudioEngineModule engine{{std::make_shared<ServerBackend>()}};
    TSoundFilePaths paths;
    TSettingsForm form{engine, paths};
    engine.OutStream().SetBuffers(4, 16384);
    form.show();
    QApplication::processEvents();
    QComboBox* devices = form.findChild<QComboBox*>("OutDeviceComboBox");
    ASSERT_EQ(devices->count(), 2);
    // Only the device at another rate carries its rate in its text; the tooltip carries the rate
    // for both.
    EXPECT_EQ(devices->itemText(0), "Test: server (48000 Hz)");
    EXPECT_EQ(devices->itemText(1), "Test: card");
    EXPECT_EQ(devices->itemData(0, Qt::ToolTipRole).toString(), "48000 Hz");
    EXPECT_EQ(devices->itemData(1, Qt::ToolTipRole).toString(), "44100 Hz");
    const int delay = NXConversionDelay(adOutput, 48000);
    EXPECT_GT(delay, 0);
    QLabel* latency = form.findChild<QLabel*>("OutLatencyLabel");
    // Four buffers of 16384 bytes are 16384 frames; the conversion delay is added to them before
    // dividing by 44100 and truncating.
    EXPECT_EQ(latency->text(), QStringLiteral("( Total latency = %1 ms )").arg(static_cast<int>((4 * 4096 + delay) / 44100.0 * 1000.0)));
    Choose(devices, "Test: card");
    // Choosing the 44100 Hz card drops the delay, leaving the 371 ms of 16384 frames.
    EXPECT_EQ(latency->text(), "( Total latency = 371 ms )");
    form.close();
}

// "Refresh" lists the devices again without a restart: a device that came since
// can be chosen, the one in use stays chosen by its name, and audio that runs
// runs on afterwards.
TEST(SettingsDialog, RefreshListsDevicesThatCameSinceAndKeepsTheChosenOne) {
    SettingsRig rig;
    // Device 1 is "Test: second" in the first device list.
    rig.engine.OutStream().SetDevice(1);  // "Test: second"
    rig.engine.InStream().SetDevice(1);
    rig.engine.StartDACs();
    ASSERT_TRUE(rig.engine.DACsRunning());
    rig.Show();
    QComboBox* out = rig.Box("OutDeviceComboBox");
    QComboBox* in = rig.Box("InDeviceComboBox");
    ASSERT_EQ(out->count(), 3);
    EXPECT_EQ(out->findText("Test: new card"), -1);

    // A new card now comes first, and the device in use moves from backend index 1 to 2.
    rig.backend->SetDevices({{"Test: new card", true, 5},
                             {"Test: first", true, 0},
                             {"Test: mono only", false, 1},
                             {"Test: second", true, 2}});
    // Counted before the refresh, so the single reopen that follows can be checked.
    const int opens = rig.backend->Opens();
    QPushButton* refresh = rig.form.findChild<QPushButton*>("OutRefreshButton");
    ASSERT_TRUE(refresh) << "no Refresh button";
    EXPECT_EQ(refresh->text(), "Refresh");
    QTest::mouseClick(refresh, Qt::LeftButton);

    for (QComboBox* box : {out, in}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Four entries result, and the box keeps "Test: second" chosen by its name although its
        // position changed.
        EXPECT_EQ(box->count(), 4);
        EXPECT_EQ(box->itemText(0), "Test: new card");
        EXPECT_EQ(box->currentText(), "Test: second");
    }
    // The stream follows the device to its new position 2.
    EXPECT_EQ(rig.engine.OutStream().Device(), 2);
    EXPECT_EQ(rig.engine.OutStream().DeviceNames()[2], "Test: second");
    EXPECT_TRUE(rig.engine.DACsRunning()) << "audio out did not run on";
    // Output that was running is reopened once, on the device's new backend index, and keeps
    // running.
    EXPECT_EQ(rig.backend->Opens(), opens + 1);
    EXPECT_EQ(rig.backend->OpenedIndex(), 2);
    // Refreshing is not a change of the user's, so Apply stays disabled.
    EXPECT_FALSE(rig.form.ApplyButton()->isEnabled());

    // The new device is chosen like any other.
    ASSERT_TRUE(Choose(out, "Test: new card"));
    QTest::mouseClick(rig.form.OkButton(), Qt::LeftButton);
    EXPECT_EQ(rig.engine.OutStream().Device(), 0);
    // The new card sits first in the box, so the stream's device becomes 0 and backend index 5 is
    // opened.
    EXPECT_EQ(rig.backend->OpenedIndex(), 5);
    EXPECT_TRUE(rig.engine.DACsRunning());
}

// A first start has no settings: the dialog shows buffers a musician can play
// live with, 23 ms in all, where the streams' own would be 371 ms.
TEST(SettingsDialog, AFirstStartShowsBuffersToPlayLiveWith) {
    audiotest::TempDir config;
    SettingsRig rig;
    // An empty configuration directory stands for a first start with no settings stored.
    rig.engine.AudioEngineModuleCreate(TSettingsStore(config.Path()));
    rig.Show();
    for (const char* prefix : {"Out", "In"}) {
        SCOPED_TRACE(prefix);
        const std::string p(prefix);
        EXPECT_EQ(rig.Box((p + "BufferSizeComboBox").c_str())->currentText(), "2048");
        EXPECT_EQ(rig.Box((p + "BufferCountComboBox").c_str())->currentText(), "2");
        // 2048 bytes are 512 frames; two buffers make 1024 frames, 23.2 ms at 44100 Hz, shown as
        // 23.
        EXPECT_EQ(rig.Label((p + "LatencyLabel").c_str()), "( Total latency = 23 ms )");
    }
}

// "Threads" on the output page chooses how many threads compute each block.
TEST(SettingsDialog, ThreadsAreChosenOnTheOutputPage) {
    SettingsRig rig;
    // Set before Show so the box reads 1 when the dialog loads.
    rig.engine.SetThreads(1);
    rig.Show();
    QComboBox* threads = rig.Box("ThreadsComboBox");
    EXPECT_EQ(threads->currentText(), "1");
    ASSERT_TRUE(Choose(threads, "2"));
    EXPECT_TRUE(rig.form.ApplyButton()->isEnabled());
    // OK applies the choice, so the engine's thread count changes only now.
    QTest::mouseClick(rig.form.OkButton(), Qt::LeftButton);
    EXPECT_EQ(rig.engine.Threads(), 2);
}

namespace {
// The rig with ports of the test's own on the "MIDI" page.
struct MidiRig : SettingsRig {
    // Shared with the ports, so a test can change the port list, refuse ports and read which ports
    // are open.
    std::shared_ptr<miditest::PortState> state = std::make_shared<miditest::PortState>();
    miditest::TestPorts ports{state};

    MidiRig() {
        state->inputs = {"ALSA: Keys:0", "ALSA: Pads:0", "JACK: seq:out"};
        state->outputs = {"ALSA: Synth:0", "JACK: drum:in"};
        // Given before any Show, so the MIDI page lists these ports when the dialog is first
        // shown.
        form.SetMidiPorts(&ports);
    }
    QCheckBox* Input(const char* name) {
        // Returns the first box with this exact text, or null when none matches.
        for (QCheckBox* box : form.MidiInputBoxes())
            if (box->text() == name) return box;
        return nullptr;
    }
    std::vector<std::string> Checked() {
        std::vector<std::string> names;
        // Names come back in the order of the boxes, which is the order of the port list.
        for (QCheckBox* box : form.MidiInputBoxes())
            if (box->isChecked()) names.push_back(box->text().toStdString());
        return names;
    }
    void ShowMidiPage() {
        Show();
        // The MIDI page is the fourth tab.
        form.Pages()->setCurrentIndex(3);
        QApplication::processEvents();
    }
    // Clicks near the left edge at half height, inside the check box, so the click toggles it.
    static void Click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2)); }
};
}  // namespace

TEST(SettingsDialog, MidiPageListsThePortsAndShowsWhatIsOpen) {
    MidiRig rig;
    rig.state->openInputs = {"ALSA: Pads:0"};
    rig.state->openOutput = "JACK: drum:in";
    rig.ShowMidiPage();
    EXPECT_EQ(rig.form.Pages()->tabText(3), "MIDI");
    ASSERT_EQ(rig.form.MidiInputBoxes().size(), 3u);
    EXPECT_EQ(rig.form.MidiInputBoxes()[0]->text(), "ALSA: Keys:0");
    EXPECT_EQ(rig.Checked(), std::vector<std::string>{"ALSA: Pads:0"});
    QComboBox* out = rig.form.MidiOutputBox();
    // The output box holds "None" followed by the two outputs.
    ASSERT_EQ(out->count(), 3);
    EXPECT_EQ(out->itemText(0), "None");
    EXPECT_EQ(out->currentText(), "JACK: drum:in");
    // The "no inputs" label shows only when there are no input ports.
    EXPECT_FALSE(rig.form.findChild<QLabel*>("MidiNoInputsLabel")->isVisible());
    EXPECT_FALSE(rig.form.ApplyButton()->isEnabled());

    // No ports at all: the page says so and offers "None" only.
    MidiRig empty;
    empty.state->inputs.clear();
    empty.state->outputs.clear();
    empty.ShowMidiPage();
    EXPECT_TRUE(empty.form.MidiInputBoxes().empty());
    EXPECT_TRUE(empty.form.findChild<QLabel*>("MidiNoInputsLabel")->isVisible());
    // With no outputs, only "None" is left in the box.
    EXPECT_EQ(empty.form.MidiOutputBox()->count(), 1);
}

TEST(SettingsDialog, MidiChoicesOpenAndCloseThePortsOnApplyOkNotCancel) {
    enum Press { prApply, prOk, prCancel };
    for (Press press : {prApply, prOk, prCancel}) {
        SCOPED_TRACE(static_cast<int>(press));
        MidiRig rig;
        rig.state->openInputs = {"ALSA: Pads:0"};
        int applied = 0;
        // Counts the signal emitted each time the ports are applied.
        QObject::connect(&rig.form, &TSettingsForm::MidiPortsApplied, [&] { ++applied; });
        rig.ShowMidiPage();
        // Several inputs at once; one taken off.
        MidiRig::Click(rig.Input("ALSA: Keys:0"));
        MidiRig::Click(rig.Input("JACK: seq:out"));
        // Clicking the open port unchecks it; it should close on Apply or OK.
        MidiRig::Click(rig.Input("ALSA: Pads:0"));
        EXPECT_EQ(rig.Checked(), (std::vector<std::string>{"ALSA: Keys:0", "JACK: seq:out"}));
        ASSERT_TRUE(Choose(rig.form.MidiOutputBox(), "ALSA: Synth:0"));
        EXPECT_TRUE(rig.form.ApplyButton()->isEnabled());
        QPushButton* button = press == prApply ? rig.form.ApplyButton()
                              : press == prOk  ? rig.form.OkButton()
                                               : rig.form.CancelButton();
        QTest::mouseClick(button, Qt::LeftButton);
        if (press == prCancel) {
            EXPECT_EQ(rig.state->openInputs, std::vector<std::string>{"ALSA: Pads:0"});
            // Cancel leaves the ports as they were: no output open and only "ALSA: Pads:0" open as
            // input.
            EXPECT_EQ(rig.state->openOutput, "");
            EXPECT_EQ(applied, 0);
            continue;
        }
        EXPECT_EQ(rig.state->openInputs, (std::vector<std::string>{"ALSA: Keys:0", "JACK: seq:out"}));
        EXPECT_EQ(rig.state->openOutput, "ALSA: Synth:0");
        // One apply, whether by Apply or by OK, emits the signal exactly once.
        EXPECT_EQ(applied, 1);
        if (press != prApply) continue;
        // "None" closes the output.
        ASSERT_TRUE(Choose(rig.form.MidiOutputBox(), "None"));
        QTest::mouseClick(rig.form.ApplyButton(), Qt::LeftButton);
        EXPECT_EQ(rig.state->openOutput, "");
        EXPECT_EQ(applied, 2);
    }
}

// "Follow MIDI clock" shows whether the clock follows; a change is applied
// with the ports, for the main window to take up.
TEST(SettingsDialog, FollowingTheMidiClockIsShownAndAppliedWithThePorts) {
    MidiRig rig;
    rig.engine.MidiClockIn().SetFollowing(true);
    bool follow = false;
    QObject::connect(&rig.form, &TSettingsForm::MidiPortsApplied, [&] { follow = rig.form.MidiFollowClockBox()->isChecked(); });
    rig.ShowMidiPage();
    QCheckBox* box = rig.form.MidiFollowClockBox();
    EXPECT_EQ(box->text(), "Follow MIDI clock from the input ports");
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(rig.form.ApplyButton()->isEnabled());
    MidiRig::Click(box);
    EXPECT_TRUE(rig.form.ApplyButton()->isEnabled());
    // Set true before Apply, so reading false afterwards can only come from the handler seeing the
    // unchecked box.
    follow = true;
    QTest::mouseClick(rig.form.ApplyButton(), Qt::LeftButton);
    EXPECT_FALSE(follow);
}

TEST(SettingsDialog, MidiRefreshListsThePortsAgainKeepingTheChoices) {
    MidiRig rig;
    rig.ShowMidiPage();
    MidiRig::Click(rig.Input("ALSA: Keys:0"));
    MidiRig::Click(rig.Input("JACK: seq:out"));
    ASSERT_TRUE(Choose(rig.form.MidiOutputBox(), "JACK: drum:in"));
    // A new keyboard plugged in, one port gone, a new output.
    rig.state->inputs = {"ALSA: Keys:0", "ALSA: Pads:0", "ALSA: Second:0"};
    rig.state->outputs = {"ALSA: Expander:0", "JACK: drum:in"};
    QTest::mouseClick(rig.form.MidiRefreshButton(), Qt::LeftButton);
    ASSERT_EQ(rig.form.MidiInputBoxes().size(), 3u);
    EXPECT_EQ(rig.form.MidiInputBoxes()[2]->text(), "ALSA: Second:0");
    // "JACK: seq:out" is gone, so its check goes with it, while "ALSA: Keys:0" stays checked.
    EXPECT_EQ(rig.Checked(), std::vector<std::string>{"ALSA: Keys:0"});
    EXPECT_EQ(rig.form.MidiOutputBox()->currentText(), "JACK: drum:in");
    // The new output follows "None" at position 1, and the chosen "JACK: drum:in" stays chosen.
    EXPECT_EQ(rig.form.MidiOutputBox()->findText("ALSA: Expander:0"), 1);

    // The chosen output gone: back to "None", and that is a change to apply.
    QTest::mouseClick(rig.form.ApplyButton(), Qt::LeftButton);
    ASSERT_FALSE(rig.form.ApplyButton()->isEnabled());
    rig.state->outputs = {"ALSA: Expander:0"};
    QTest::mouseClick(rig.form.MidiRefreshButton(), Qt::LeftButton);
    EXPECT_EQ(rig.form.MidiOutputBox()->currentText(), "None");
    // Losing the chosen output falls back to "None", which counts as a change to apply.
    EXPECT_TRUE(rig.form.ApplyButton()->isEnabled());
}

TEST(SettingsDialog, AMidiPortThatDoesNotOpenIsShownAndLeftUnchecked) {
    dialogtest::CapturedMessages messages;
    MidiRig rig;
    // Ports listed here refuse to open.
    rig.state->refusing = {"ALSA: Pads:0", "ALSA: Synth:0"};
    rig.ShowMidiPage();
    MidiRig::Click(rig.Input("ALSA: Keys:0"));
    MidiRig::Click(rig.Input("ALSA: Pads:0"));
    ASSERT_TRUE(Choose(rig.form.MidiOutputBox(), "ALSA: Synth:0"));
    QTest::mouseClick(rig.form.ApplyButton(), Qt::LeftButton);
    // Only the ports that opened are left open; the refused input is not kept as open.
    EXPECT_EQ(rig.state->openInputs, std::vector<std::string>{"ALSA: Keys:0"});
    EXPECT_EQ(rig.state->openOutput, "");
    EXPECT_EQ(rig.Checked(), std::vector<std::string>{"ALSA: Keys:0"});
    EXPECT_EQ(rig.form.MidiOutputBox()->currentText(), "None");
    // One message for each refused port, in the order in which they were applied.
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"Tarnwave|The MIDI port \"ALSA: Pads:0\" cannot be opened.",
                                                        "Tarnwave|The MIDI port \"ALSA: Synth:0\" cannot be opened."}));
}

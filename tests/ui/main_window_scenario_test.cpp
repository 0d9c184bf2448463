// A first session with the program, through the main window only: build a small
// patch, edit it, keep a preset, play it, save it, get it back from the reopen
// list and render a pattern of it to a WAV file.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <cstdlib>

#include "audio/audio_test_support.h"
#include "audio/ui/Pattern2WaveFrm.h"
#include "contraptions/TestSignalGen.h"
#include "controls/nxdwmeter.h"
#include "controls/patternedscrollbox.h"
#include "dialog_test_support.h"
#include "framework/ui/ContraptionForm.h"
#include "main_window_fixture.h"
#include "preset_test_support.h"

namespace {

class MainWindowScenarioTest : public MainWindowTest {
protected:
    static QWTestSignalGenerator& Generator(const NXPatcherNode* node) {
        return *static_cast<QWTestSignalGenerator*>(Of(node)->Processor());
    }
    // Moves an editor by its header bar.
    static void MoveByHeader(TContraptionForm* editor, QPoint by) {
        QWidget* header = editor->findChild<QWidget*>("QWHeaderPanel");
        const QPoint grab = header->mapToGlobal(QPoint(100, 8));
        QTest::mousePress(header, Qt::LeftButton, Qt::NoModifier, header->mapFromGlobal(grab));
        twtest::SendMove(header, header->mapFromGlobal(grab + by));
        QTest::mouseRelease(header, Qt::LeftButton, Qt::NoModifier, header->mapFromGlobal(grab + by));
    }
    static QPoint Content(const TContraptionForm* editor) {
        int top = 0, left = 0;
        editor->ContentPosition(top, left);
        return {left, top};
    }
};

}  // namespace

TEST_F(MainWindowScenarioTest, BuildPlaySaveReopenAndRenderAPatch) {
    // The patch: TestGen into RingAM, RingAM into both of SoundOut's inlets.
    NXPatcherNode* gen = Add("TestGen", 20, 20);
    NXPatcherNode* ring = Add("RingAM", 20, 110);
    NXPatcherNode* out = Add("SoundOut", 20, 200);
    ASSERT_TRUE(gen && ring && out);
    Wire(gen, 0, ring, 0);
    Wire(ring, 0, out, 0);
    Wire(ring, 0, out, 1);
    ASSERT_EQ(patcher->ConnectionCount(), 3);

    // The generator's volume knob, turned up with the mouse.
    TContraptionForm* genEditor = OpenEditor(gen);
    ASSERT_TRUE(genEditor);
    auto* volume = genEditor->findChild<NXDWKnob*>("VolumeKnob");
    ASSERT_TRUE(volume);
    Turn(volume, 60);
    const double turned = Generator(gen).Amplitude.Value();
    EXPECT_NEAR(turned, 0.6, 0.02);
    EXPECT_EQ(genEditor->PresetCaption(), "--");

    // Kept in cell 3, changed, and called back: the value returns, the button shows 3.
    presettest::PressPresetButton(genEditor, [](TPresetMenuForm& menu) {
        presettest::ChooseItem(menu, 3, menu.StoreAction());
    });
    EXPECT_TRUE(Of(gen)->HasPreset(2));
    EXPECT_EQ(genEditor->PresetCaption(), "3");
    Turn(volume, -30);
    EXPECT_LT(Generator(gen).Amplitude.Value(), turned - 0.2);
    EXPECT_EQ(genEditor->PresetCaption(), "--");
    presettest::PressPresetButton(genEditor, [](TPresetMenuForm& menu) { presettest::ClickCell(menu, 3); });
    EXPECT_DOUBLE_EQ(Generator(gen).Amplitude.Value(), turned);
    EXPECT_DOUBLE_EQ(volume->Value(), turned);
    EXPECT_EQ(genEditor->PresetCaption(), "3");

    // RingAM's editor, moved away from the generator's by its header.
    TContraptionForm* ringEditor = OpenEditor(ring);
    ASSERT_TRUE(ringEditor);
    const QPoint ringBefore = Content(ringEditor);
    MoveByHeader(ringEditor, {254, 127});
    const QPoint ringPlace = Content(ringEditor);
    EXPECT_EQ(ringPlace - ringBefore, QPoint(250, 120));
    const QPoint genPlace = Content(genEditor);

    // Playing: the clock starts audio out on the Null device; meters and bar:beat follow.
    QTest::mouseClick(Widget<QToolButton>("StartClockButton"), Qt::LeftButton);
    ASSERT_TRUE(engine->DACsRunning());
    NXDWMeter* meter = Widget<NXDWMeter>("OutputMeter");
    QLabel* timecode = Widget<QLabel>("TimecodePanel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return meter->Values(0) > 0.05f && meter->Values(1) > 0.05f; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return timecode->text() != "000:0" && timecode->text() != "0:1"; }, 15000))
        << timecode->text().toStdString();

    // Saved while it plays, then a new document: all gone, audio and clock stopped.
    const std::string path = dir / "first.twp";
    form->saveAnswer = path;
    Action("FileSaveItem")->trigger();
    EXPECT_EQ(form->windowTitle(), "first - Tarnwave");
    Action("FileNewItem")->trigger();
    EXPECT_EQ(patcher->NodeCount(), 0);
    EXPECT_FALSE(engine->DACsRunning());
    EXPECT_FALSE(engine->Context().ClockRunning());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form->PropertiesPane()->ClientArea()->findChildren<TContraptionForm*>().isEmpty(); }, 2000));

    // Back from "&Reopen", as it was.
    form->UpdateFileMenu();
    QMenu* reopen = Widget<QMenu>("FileReopenItem");
    ASSERT_EQ(reopen->actions().size(), 1);
    reopen->actions()[0]->trigger();
    EXPECT_EQ(form->windowTitle(), "first - Tarnwave");
    ASSERT_EQ(patcher->NodeCount(), 3);
    gen = NodeNamed("TestGen_1");
    ring = NodeNamed("RingAM_1");
    out = NodeNamed("SoundOut");
    ASSERT_TRUE(gen && ring && out);
    EXPECT_EQ(gen->Left(), 20);
    EXPECT_EQ(ring->Top(), 110);
    EXPECT_EQ(patcher->ConnectionCount(), 3);
    EXPECT_TRUE(Feeds(gen, 0, ring, 0));
    EXPECT_TRUE(Feeds(ring, 0, out, 0));
    EXPECT_TRUE(Feeds(ring, 0, out, 1));
    EXPECT_NEAR(Generator(gen).Amplitude.Value(), turned, 1e-6);
    ASSERT_TRUE(Editor(gen) && Editor(ring));
    EXPECT_FALSE(Editor(out));
    EXPECT_EQ(Content(Editor(gen)), genPlace);
    EXPECT_EQ(Content(Editor(ring)), ringPlace);
    EXPECT_NEAR(Editor(gen)->findChild<NXDWKnob*>("VolumeKnob")->Value(), turned, 1e-6);
    // The preset came along: turned away and recalled, the value is back.
    EXPECT_TRUE(Of(gen)->HasPreset(2));
    Turn(Editor(gen)->findChild<NXDWKnob*>("VolumeKnob"), -30);
    presettest::PressPresetButton(Editor(gen), [](TPresetMenuForm& menu) { presettest::ClickCell(menu, 3); });
    EXPECT_NEAR(Generator(gen).Amplitude.Value(), turned, 1e-6);
    EXPECT_EQ(Editor(gen)->PresetCaption(), "3");

    // Two bars rendered through "Save &Pattern as Wave File...": 2 × 4 beats at 120 per minute.
    const std::string wave = dir / "pattern.wav";
    TPattern2WaveForm* dialog = form->Pattern2WaveDialog();
    ASSERT_TRUE(dialog);
    std::vector<QString> proposals;
    dialog->SetFileChooser([&](QWidget*, const QString& proposed) {
        proposals.push_back(proposed);
        return QString::fromStdString(wave);
    });
    form->realDialogs = true;
    bool answered = false;
    dialogtest::WhenModal([&] {
        answered = QApplication::activeModalWidget() == dialog;
        dialogtest::Retype(dialog->RecordEdit(), "2");
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        if (dialog->isVisible()) dialog->reject();
    });
    Action("Pattern2WaveItem")->trigger();
    EXPECT_TRUE(answered);
    EXPECT_EQ(proposals.size(), 1u);
    const audiotest::WavContents w = audiotest::ReadWav(wave);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.samples.size(), 2u * 2 * 88200);
    int loudest = 0;
    for (std::int16_t s : w.samples) loudest = std::max(loudest, std::abs(int(s)));
    EXPECT_GT(loudest, 3000) << "the rendered pattern is the patch's sound";
    EXPECT_FALSE(engine->DACsRunning());  // it was not running before

    // The next time the dialog offers the same bars.
    QString bars;
    dialogtest::WhenModal([&] {
        auto* shown = qobject_cast<TPattern2WaveForm*>(QApplication::activeModalWidget());
        if (!shown) {
            dialog->reject();  // some other window: do not hang
            return;
        }
        bars = shown->RecordEdit()->text();
        QTest::mouseClick(shown->CancelButton(), Qt::LeftButton);
        if (shown->isVisible()) shown->reject();
    });
    Action("Pattern2WaveItem")->trigger();
    EXPECT_EQ(bars, "2");
    EXPECT_EQ(proposals.size(), 1u);
}

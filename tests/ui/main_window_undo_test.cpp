// Undo and redo of every kind of edit made through the window's own widgets
// and shortcuts, and the clipboard between two windows.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include "contraptions/ui/SequenceGrid.h"
#include "controls/NXDWSlider.h"
#include "controls/trigsplineedit.h"
#include "main_window_fixture.h"
#include "preset_test_support.h"

namespace {
class UndoTestForm : public TTestMainForm {
public:
    using TTestMainForm::TTestMainForm;
    std::optional<std::string> AskName(const std::string&) override { return nameAnswer; }
    std::optional<std::string> nameAnswer;
};

class MainWindowUndoTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The fixture's window, made again with the name question answered.
        form.reset();
        TMainFormOptions options;
        options.registerFileType = false;
        options.recoverUnsavedWork = false;
        undoForm = new UndoTestForm(*engine, std::move(options));
        form.reset(undoForm);
        form->RunCommandLine();
        ASSERT_TRUE(twtest::ShowActive(form.get()));
        patcher = form->PatcherPanel();
        viewport = patcher->viewport();
    }
    const TDocumentHistory& History() { return form->Document().History(); }
    // Popups (the preset menu) take the activation away; shortcuts need it back.
    void Activate() { ASSERT_TRUE(twtest::ShowActive(form.get())); }
    // Waits until the gesture just made is a step of the history, saves with
    // Ctrl+S and keeps what the file holds.
    void Stepped(const std::string& name) {
        const std::size_t before = saved.size() - 1;
        EXPECT_TRUE(QTest::qWaitFor([&] { return History().Position() > before; }, 3000)) << name;
        EXPECT_EQ(History().Position(), before + 1) << name << ": one step";
        if (!name.empty()) EXPECT_EQ(History().UndoName(), name);
        Activate();
        QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
        saved.push_back(ReadFile(path));
        names.push_back(History().UndoName());
    }
    static QPoint Center(const NXPatcherNode* n) { return Body(n); }
    void EditSelectAllAndCopy() {
        patcher->setFocus();
        QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    }

    UndoTestForm* undoForm = nullptr;
    std::string path;
    std::vector<std::string> saved, names;
};
}  // namespace

TEST_F(MainWindowUndoTest, EveryEditUndoesToEachSavedDocumentAndRedoesAgain) {
    path = dir / "song.twp";
    form->saveAnswer = path;
    Action("FileSaveAsItem")->trigger();
    saved.push_back(ReadFile(path));
    EXPECT_FALSE(Action("UndoItem")->isEnabled());

    NXPatcherNode* gen = Add("TestGen", 20, 20);
    Stepped("Add TestGen_1");
    NXPatcherNode* ring = Add("RingAM", 20, 110);
    Stepped("Add RingAM_1");
    NXPatcherNode* mixer = Add("M2Mixer", 150, 200);
    Stepped("Add M2Mixer_1");
    Wire(gen, 0, ring, 0);
    Stepped("Wire");
    Wire(ring, 0, mixer, 1);
    Stepped("Wire");

    TContraptionForm* genEditor = OpenEditor(gen);
    ASSERT_TRUE(genEditor);
    auto* volume = genEditor->findChild<NXDWKnob*>("VolumeKnob");
    Turn(volume, 60);  // one step however many moves the drag took
    Stepped("Amplitude");
    presettest::PressPresetButton(genEditor, [](TPresetMenuForm& menu) {
        presettest::ChooseItem(menu, 3, menu.StoreAction());
    });
    Stepped("Presets");
    Turn(volume, -30);
    Stepped("Amplitude");
    presettest::PressPresetButton(genEditor, [](TPresetMenuForm& menu) { presettest::ClickCell(menu, 3); });
    Stepped("Amplitude");

    twtest::Drag(viewport, Center(ring), {Center(ring) + QPoint(30, 10), Center(ring) + QPoint(60, 20)});
    Stepped("Move");

    // The tempo typed into its box: one step once the keys rest.
    auto* tempo = Widget<QLineEdit>("TempoEdit");
    tempo->selectAll();
    QTest::keyClicks(tempo, "96");
    Stepped("Tempo");

    // Copy and paste of the ring modulator, then a duplicate of the copy.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Center(ring));
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_V, Qt::ControlModifier);
    Stepped("Paste");
    ASSERT_TRUE(NodeNamed("RingAM_2"));
    QTest::keyClick(form.get(), Qt::Key_D, Qt::ControlModifier);
    Stepped("Duplicate");
    ASSERT_TRUE(NodeNamed("RingAM_3"));

    // Renamed from the popup menu; a name a document cannot hold, or one taken, is refused.
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, Center(NodeNamed("RingAM_2")));
    for (const char* refused : {"RingAM_1", "say \"hi\"", " "}) {
        undoForm->nameAnswer = refused;
        const std::size_t shown = form->messages.size();
        Action("PatcherRenameItem")->trigger();
        EXPECT_EQ(form->messages.size(), shown + 1) << refused;
        EXPECT_TRUE(NodeNamed("RingAM_2"));
    }
    undoForm->nameAnswer = "Wobble";
    Action("PatcherRenameItem")->trigger();
    Stepped("Rename");
    ASSERT_TRUE(NodeNamed("Wobble"));
    EXPECT_TRUE(TContraptionFactory::Instance().FindContraption("Wobble"));
    // And by a double click on the name in its editor's header, which follows.
    TContraptionForm* wobbleEditor = OpenEditor(NodeNamed("Wobble"));
    ASSERT_TRUE(wobbleEditor);
    auto* label = wobbleEditor->findChild<QLabel*>("QWFormLabel");
    undoForm->nameAnswer = "Wobble2";
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
    Stepped("Rename");
    EXPECT_TRUE(NodeNamed("Wobble2"));
    EXPECT_EQ(label->text().toStdString(), "Wobble2");
    QTest::mouseClick(wobbleEditor->findChild<QAbstractButton*>("QWCloseButton"), Qt::LeftButton);

    // Two selected and deleted with the Delete key, nothing asked.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Center(NodeNamed("Wobble2")));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, Center(NodeNamed("RingAM_3")));
    const std::size_t messages = form->messages.size();
    patcher->setFocus();
    QTest::keyClick(patcher, Qt::Key_Delete);
    Stepped("Delete 2 Contraptions");
    EXPECT_EQ(form->messages.size(), messages);

    // The bassline's grid, its Randomize and Reframe buttons.
    NXPatcherNode* bass = Add("Bassline", 250, 20);
    Stepped("Add Bassline_1");
    TContraptionForm* bassEditor = OpenEditor(bass);
    ASSERT_TRUE(bassEditor);
    auto* grid = bassEditor->findChild<TSequenceGrid*>("SequenceDrawGrid");
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, grid->CellRect(0, 3).center());
    Stepped("Gates");
    QTest::mouseClick(bassEditor->findChild<QPushButton*>("RandomizeNotesButton"), Qt::LeftButton);
    Stepped("");
    QTest::mouseClick(bassEditor->findChild<QToolButton*>("ReframeLeftButton"), Qt::LeftButton);
    Stepped("");

    // The spatializer's path editor and one of its sliders.
    NXPatcherNode* spat = Add("SSpat", 250, 120);
    Stepped("Add SSpat_1");
    TContraptionForm* spatEditor = OpenEditor(spat);
    ASSERT_TRUE(spatEditor);
    auto* spline = spatEditor->findChild<NXTrigSplineEdit*>("NXTrigSplineEdit1");
    const std::vector<QPoint> curve = spline->SegmentPixels(1);
    ASSERT_FALSE(curve.empty());
    QTest::mouseClick(spline, Qt::LeftButton, Qt::NoModifier, curve[curve.size() / 2]);
    Stepped("PathSegments");
    auto* slider = spatEditor->findChild<NXDWSlider*>();
    ASSERT_TRUE(slider);
    const QPoint from(slider->width() / 2, slider->height() / 2);
    const QPoint to = slider->Orientation() == soHorizontal ? from + QPoint(25, 0) : from - QPoint(0, 25);
    twtest::Drag(slider, from, {from + (to - from) / 2, to});
    Stepped("");

    // The generator's preset cleared.
    presettest::PressPresetButton(genEditor, [](TPresetMenuForm& menu) {
        presettest::ChooseItem(menu, 3, menu.ClearAction());
    });
    Stepped("Presets");

    // A wire clicked and deleted, then the mixer cut to the clipboard.
    const NXPatcherConnection* wire = patcher->Connections(0);
    const QPoint middle((wire->StartPoint().X + wire->EndPoint().X) / 2, (wire->StartPoint().Y + wire->EndPoint().Y) / 2);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_EQ(patcher->SelectedConnectionCount(), 1);
    patcher->setFocus();
    QTest::keyClick(patcher, Qt::Key_Delete);
    Stepped("Unwire");
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Center(mixer));
    Activate();
    QTest::keyClick(form.get(), Qt::Key_X, Qt::ControlModifier);
    Stepped("Cut");
    EXPECT_FALSE(NodeNamed("M2Mixer_1"));

    // The toolbar's button and Ctrl+Z go back step by step to every saved document.
    ASSERT_EQ(saved.size(), names.size() + 1);
    for (std::size_t i = names.size(); i > 0; --i) {
        SCOPED_TRACE(names[i - 1]);
        EXPECT_EQ(Action("UndoItem")->text().toStdString(), "&Undo " + names[i - 1]);
        if (i % 2)
            QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
        else
            QTest::mouseClick(Widget<QToolButton>("UndoButton"), Qt::LeftButton);
        EXPECT_EQ(form->Document().Text(), saved[i - 1]);
    }
    EXPECT_FALSE(Action("UndoItem")->isEnabled());
    EXPECT_TRUE(form->Document().Modified());  // the file holds the last state
    for (std::size_t i = 1; i <= names.size(); ++i) {
        SCOPED_TRACE(names[i - 1]);
        if (i % 2)
            QTest::keyClick(form.get(), Qt::Key_Y, Qt::ControlModifier);
        else
            QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(form->Document().Text(), saved[i]);
    }
    EXPECT_FALSE(Action("RedoItem")->isEnabled());
    EXPECT_FALSE(form->Document().Modified());  // the last state is the one saved last
}

TEST_F(MainWindowUndoTest, PastingBetweenWindowsCarriesContraptionsWiresAndPresets) {
    NXPatcherNode* gen = Add("TestGen", 20, 20);
    NXPatcherNode* ring = Add("RingAM", 20, 110);
    Wire(gen, 0, ring, 0);
    Of(gen)->StorePreset(5);
    EditSelectAllAndCopy();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(".twp")) << copied.toStdString();

    // A second window of the program pastes them, wire and preset with them.
    TMainFormOptions options;
    options.registerFileType = false;
    options.recoverUnsavedWork = false;
    TAudioEngineModule secondEngine({NXNullAudioBackend()});
    {
        // One factory serves both windows: the pasted ones take fresh names.
        TTestMainForm second(secondEngine, std::move(options));
        second.RunCommandLine();
        second.findChild<QAction*>("PasteItem")->trigger();
        NXPatcherPanel* other = second.PatcherPanel();
        ASSERT_EQ(other->NodeCount(), 2);
        ASSERT_EQ(other->ConnectionCount(), 1);
        TWeavingContraption* pastedGen = nullptr;
        for (int i = 0; i < other->NodeCount(); ++i)
            if (other->Nodes(i)->Caption.startsWith("TestGen")) pastedGen = static_cast<TWeavingContraption*>(other->Nodes(i)->Data);
        ASSERT_TRUE(pastedGen);
        EXPECT_TRUE(pastedGen->HasPreset(5));
        EXPECT_EQ(other->Nodes(0)->Left(), 20 + 20);  // beside where it was
        second.Document().ClearModified();
    }

    // Text that is not a selection is refused with a message, nothing half-read.
    QApplication::clipboard()->setText("hello");
    const int nodes = patcher->NodeCount();
    Action("PasteItem")->setEnabled(true);
    Action("PasteItem")->trigger();
    EXPECT_EQ(patcher->NodeCount(), nodes);
    ASSERT_FALSE(form->messages.empty());
}

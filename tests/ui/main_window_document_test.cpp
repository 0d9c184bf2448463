/*
 * Exercises the main window's document handling: saving, a new document, the reopen list, revert,
 * the save question on closing, opening from the command line, the window placement and bars kept
 * in the settings store, and editor placements saved with a patch. BuildPatch makes a fixed
 * two-node patch at tempo 90 and CheckPatch asserts exactly that patch, so tests call them on
 * either side of a save and a load. form->saveAnswer supplies the path a save asks for and
 * form->answers the replies to questions, while saveRequests and messages record what the window
 * asked.
 */
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "app/reloadmanager.h"
#include "controls/patternedscrollbox.h"
#include "framework/ui/ContraptionForm.h"
#include "app/settings.h"
#include "main_window_fixture.h"

class MainWindowDocumentTest : public MainWindowTest {
protected:
    // TestGen -> SoundOut (both inlets) at tempo 90.
    void BuildPatch() {
        // These positions are the ones CheckPatch compares after reading the patch back.
        NXPatcherNode* gen = Add("TestGen", 30, 40);
        NXPatcherNode* out = Add("SoundOut", 60, 160);
        ASSERT_TRUE(gen && out);
        Wire(gen, 0, out, 0);
        Wire(gen, 0, out, 1);
        QLineEdit* tempo = Widget<QLineEdit>("TempoEdit");
        tempo->selectAll();
        // The selection makes the typed "90" replace the tempo instead of appending to it.
        QTest::keyClicks(tempo, "90");
    }
    void CheckPatch() {
        ASSERT_EQ(patcher->NodeCount(), 2);
        // Nodes are looked up by the names they got when added, which a saved and reloaded patch
        // must keep.
        NXPatcherNode* gen = NodeNamed("TestGen_1");
        NXPatcherNode* out = NodeNamed("SoundOut");
        ASSERT_TRUE(gen && out);
        EXPECT_EQ(patcher->ConnectionCount(), 2);
        EXPECT_TRUE(Feeds(gen, 0, out, 0));
        EXPECT_TRUE(Feeds(gen, 0, out, 1));
        EXPECT_EQ(gen->Left(), 30);
        EXPECT_EQ(out->Top(), 160);
        // Read in one go and drawn once: boxes have their sizes, wires meet their sockets.
        EXPECT_GT(gen->Width(), 0);
        for (int i = 0; i < patcher->ConnectionCount(); ++i) {
            const NXPatcherConnection* c = patcher->Connections(i);
            // The expected wire ends are computed from the boxes' bounds, so stale wire geometry
            // after a load fails here.
            const NXPatcherPoint start = PatcherOutletPoint(c->Source()->BoundsRect, c->SourceOutlet());
            const NXPatcherPoint end = PatcherInletPoint(c->Destination()->BoundsRect, c->DestinationInlet());
            EXPECT_EQ(c->StartPoint().X, start.X);
            EXPECT_EQ(c->StartPoint().Y, start.Y);
            EXPECT_EQ(c->EndPoint().X, end.X);
            EXPECT_EQ(c->EndPoint().Y, end.Y);
        }
        // Loading must not leave the patcher in its updating state.
        EXPECT_FALSE(patcher->Updating());
        EXPECT_EQ(form->Document().Tempo(), 90);
        EXPECT_EQ(Widget<QLineEdit>("TempoEdit")->text(), "90");
        // At tempo 90 this is 44100 / 36 = 1225 samples per tick.
        EXPECT_DOUBLE_EQ(engine->Context().SamplesPerTick(), 44100.0 / (90 * 24 / 60.0));
    }
};

TEST_F(MainWindowDocumentTest, SavedPatchComesBackFromTheReopenList) {
    BuildPatch();
    const std::string path = dir / "song.twp";
    form->saveAnswer = path;
    Action("FileSaveItem")->trigger();
    // An untitled document asks for a name once; the answer titles the window after the file's
    // base name.
    ASSERT_EQ(form->saveRequests.size(), 1u);
    EXPECT_EQ(form->windowTitle(), "song - Tarnwave");
    EXPECT_FALSE(form->Document().Modified());

    Action("FileNewItem")->trigger();
    EXPECT_EQ(patcher->NodeCount(), 0);
    EXPECT_EQ(form->windowTitle(), "Untitled - Tarnwave");
    // A new document starts at tempo 120.
    EXPECT_EQ(form->Document().Tempo(), 120);
    // Called directly because no menu is opened here; it refreshes the reopen list and the enabled
    // state of Save and Revert.
    form->UpdateFileMenu();
    QMenu* reopen = Widget<QMenu>("FileReopenItem");
    ASSERT_EQ(reopen->actions().size(), 1);
    EXPECT_TRUE(reopen->menuAction()->isEnabled());
    // The entry text is an accelerator "&0 " followed by the full path.
    EXPECT_EQ(reopen->actions()[0]->text().toStdString(), "&0 " + path);
    // Save and Revert follow the modified state when the menu opens.
    EXPECT_FALSE(Action("FileSaveItem")->isEnabled());
    EXPECT_FALSE(Action("FileRevertItem")->isEnabled());

    reopen->actions()[0]->trigger();
    CheckPatch();
    EXPECT_EQ(form->windowTitle(), "song - Tarnwave");
    EXPECT_TRUE(form->messages.empty());  // the untouched new document was not in question

    // Revert brings back what was saved.
    Add("RingAM", 200, 40);
    form->UpdateFileMenu();
    EXPECT_TRUE(Action("FileSaveItem")->isEnabled());
    EXPECT_TRUE(Action("FileRevertItem")->isEnabled());
    // Revert asks first; the queued yes lets it go ahead.
    form->answers = {maYes};
    Action("FileRevertItem")->trigger();
    CheckPatch();
}

TEST_F(MainWindowDocumentTest, ClosingAsksToSaveAndRemembersTheDocument) {
    const std::string path = dir / "keep.twp";
    BuildPatch();
    form->saveAnswer = path;
    form->FileSave();
    Add("RingAM", 200, 40);

    // Cancel keeps the window open after one save-changes question.
    form->answers = {maCancel};
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(form->messages.size(), 1u);
    EXPECT_EQ(form->messages[0], std::string("Tarnwave: ") + SaveChangesText);

    // No closes without saving; the reload list and the window settings are read back after the
    // window is destroyed.
    form->answers = {maNo};
    EXPECT_TRUE(form->close());
    form.reset();
    NXReloadManager list;
    ASSERT_FALSE(list.Files().empty());
    EXPECT_EQ(list.Files()[0], path);
    const TSettingsStore settings;
    EXPECT_TRUE(settings.KeyExists(SettingsKeyMainWindow));
}

TEST_F(MainWindowDocumentTest, CommandLineOpensTheDocumentAndStartsWhatItAsks) {
    const std::string path = dir / "live.twp";
    BuildPatch();
    form->saveAnswer = path;
    form->FileSave();
    form.reset();

    struct Case {
        std::vector<std::string> args;
        bool dacs, clock;
    };
    // Switches are matched whatever their letter case, but in the second case a switch given
    // before the document starts nothing.
    const Case cases[] = {
        {{path, "/STARTCLOCK", "/startdacs"}, true, true},
        {{"/startclock", path}, false, false},
        {{path}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        OpenWindow(ParseWindowCommandLine(c.args));
        CheckPatch();
        EXPECT_EQ(engine->DACsRunning(), c.dacs);
        EXPECT_EQ(engine->Context().ClockRunning(), c.clock);
        EXPECT_EQ(Action("StopDACsItem")->isEnabled(), c.dacs);
        form.reset();
        // The clock is stopped between cases; destroying the window has already stopped audio out.
        engine->Context().SetClockRunning(false);
        EXPECT_FALSE(engine->DACsRunning());
    }
}

TEST_F(MainWindowDocumentTest, PlacementAndBarsComeBackWithTheNextWindow) {
    // Without a stored placement the first window is maximised.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }, 2000));
    // Hides the toolbar, which the destroyed window records as off.
    Action("ToolbarItem")->trigger();
    form.reset();
    {
        TSettingsStore settings;
        EXPECT_TRUE(settings.ReadBool(SettingsKeyMainWindow, "Maximized").value_or(false));
        EXPECT_FALSE(settings.ReadBool(SettingsKeyMainWindow, "ToolBar").value_or(true));
        // Writes a normal placement for the next window to open at.
        settings.WriteBool(SettingsKeyMainWindow, "Maximized", false);
        settings.WriteInt(SettingsKeyMainWindow, "Left", 50);
        settings.WriteInt(SettingsKeyMainWindow, "Top", 40);
        settings.WriteInt(SettingsKeyMainWindow, "Width", 700);
        settings.WriteInt(SettingsKeyMainWindow, "Height", 500);
    }
    OpenWindow();
    // The toolbar comes back hidden as stored, and the status bar is shown.
    EXPECT_TRUE(Widget<QToolBar>("SpeedPanel")->isHidden());
    EXPECT_FALSE(form->statusBar()->isHidden());
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(form->geometry(), QRect(50, 40, 700, 500));
    // The changed geometry is written back when this window is destroyed.
    form->setGeometry(60, 70, 640, 480);
    form.reset();
    TSettingsStore settings;
    EXPECT_EQ(settings.ReadInt(SettingsKeyMainWindow, "Left").value_or(0), 60);
    EXPECT_EQ(settings.ReadInt(SettingsKeyMainWindow, "Height").value_or(0), 480);
}

TEST_F(MainWindowDocumentTest, EditorsOpenAtTheirPlacesAfterReopening) {
    BuildPatch();
    NXPatcherNode* gen = NodeNamed("TestGen_1");
    ASSERT_TRUE(gen);
    // A double click on the node's body opens its editor in the properties pane.
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, Body(gen));
    TContraptionFormState& state = Of(gen)->EditorState();
    ASSERT_TRUE(state.EditorOpen());
    auto* editor = dynamic_cast<TContraptionForm*>(state.Editor());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->parentWidget(), form->PropertiesPane()->ClientArea());
    // The editor is moved so the saved position differs from where it first opened.
    editor->SetBounds(120, 60, editor->width(), editor->height());
    int top = 0, left = 0;
    editor->ContentPosition(top, left);

    const std::string path = dir / "editors.twp";
    form->saveAnswer = path;
    form->FileSave();
    form->FileNew();
    // Closed editors go with the next turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form->PropertiesPane()->ClientArea()->findChildren<TContraptionForm*>().isEmpty(); }, 2000));
    // Reopening restores the open editor at the recorded position, while SoundOut, whose editor
    // was never opened, stays closed.
    form->FileReopen(path);
    CheckPatch();
    ASSERT_TRUE(NodeNamed("TestGen_1"));
    TContraptionFormState& again = Of(NodeNamed("TestGen_1"))->EditorState();
    ASSERT_TRUE(again.EditorOpen());
    ASSERT_TRUE(again.Editor());
    int top2 = -1, left2 = -1;
    again.Editor()->ContentPosition(top2, left2);
    EXPECT_EQ(top2, top);
    EXPECT_EQ(left2, left);
    EXPECT_FALSE(Of(NodeNamed("SoundOut"))->EditorState().EditorOpen());
}

TEST_F(MainWindowDocumentTest, CtrlSSavesWhetherOrNotTheFileMenuWasOpenedBefore) {
    struct Case {
        const char* name;
        bool titled;
        bool menuOpenedFirst;  // once, while the document was unmodified
    };
    const Case cases[] = {
        {"untitled, menu never opened", false, false},
        {"untitled, menu opened before", false, true},
        {"titled, menu never opened", true, false},
        {"titled, menu opened before", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        OpenWindow();
        const std::string path = dir / ("keys" + std::to_string(n++) + ".twp");
        // A titled case saves first, then clears the recorded requests and the answer, so any
        // further request to name the file would show.
        if (c.titled) {
            BuildPatch();
            form->saveAnswer = path;
            form->FileSave();
            form->saveRequests.clear();
            form->saveAnswer.reset();
            // The saved file does not yet hold the node added below, so finding it later proves
            // Ctrl+S wrote it.
            ASSERT_EQ(ReadFile(path).find("RingAM"), std::string::npos);
        }
        // Opens and closes the File menu while the document is unmodified, leaving Save disabled,
        // to check that Ctrl+S still saves once the document changes.
        if (c.menuOpenedFirst) {
            QMenu* file = Widget<QMenu>("FileMenu");
            QMenuBar* bar = form->menuBar();
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(file->menuAction()).center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
            EXPECT_FALSE(Action("FileSaveItem")->isEnabled()) << "the open menu shows the unmodified document";
            QTest::keyClick(file, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !file->isVisible(); }, 2000));
        }
        ASSERT_TRUE(Add("RingAM", 200, 40));
        if (!c.titled) form->saveAnswer = path;
        QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
        // A titled document saves to its file without asking; an untitled one asks once.
        EXPECT_EQ(form->saveRequests.size(), c.titled ? 0u : 1u);
        EXPECT_NE(ReadFile(path).find("RingAM_1"), std::string::npos);
        EXPECT_FALSE(form->Document().Modified());
    }
}

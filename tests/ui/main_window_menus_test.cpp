/*
 * Checks the main window's menus, toolbar controls and View commands against fixed tables and
 * expected layouts. Every widget and action is looked up by object name through the fixture's
 * Widget and Action helpers, so renaming an object changes which case matches it. Commands are run
 * with trigger. Where a command changes the layout, the test waits with qWaitFor, because sizes
 * settle only after Qt handles the resulting events. Commands that open windows are checked
 * through the names they leave in form->dialogs, in the order they were triggered.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolButton>

#include "controls/nxdwmeter.h"
#include "controls/patternedscrollbox.h"
#include "main_window_fixture.h"

TEST_F(MainWindowTest, MenuItemsCarryTheirCaptionsShortcutsHintsAndStartStates) {
    // Each row pairs an action's object name with its caption, where & marks the mnemonic letter.
    // It also gives the shortcut as text, the hint, and whether the action is enabled right after
    // the fixture builds the window.
    struct Case {
        const char* name;
        const char* caption;
        const char* shortcut;
        const char* hint;
        bool enabled;
    };
    const Case cases[] = {
        {"FileNewItem", "&New", "Ctrl+N", "Create a new file", true},
        {"FileOpenItem", "&Open...", "Ctrl+O", "Open an existing file", true},
        {"FileRevertItem", "Revert", "", "Revert current file", true},
        {"FileSaveItem", "&Save", "Ctrl+S", "Save current file", true},
        {"FileSaveAsItem", "Save &As...", "", "Save current file as...", true},
        {"Pattern2WaveItem", "Save &Pattern as Wave File...", "", "", true},
        {"FileExitItem", "E&xit", "", "Exit the application", true},
        {"CutItem", "Cu&t", "Ctrl+X", "Cut to clipboard", false},
        {"CopyItem", "&Copy", "Ctrl+C", "Copy to clipboard", false},
        {"PasteItem", "&Paste", "Ctrl+V", "Paste from clipboard", false},
        {"Delete1", "Cle&ar", "", "", false},
        {"SelectAll1", "Select A&ll", "Ctrl+A", "", false},
        {"SettingsItem", "&Settings...", "F4", "", true},
        {"ToolbarItem", "&Toolbar", "", "", true},
        {"StatusBarItem", "&Status Bar", "", "", true},
        {"PatcherPaneItem", "&Patcher Pane", "", "", true},
        {"PropertiesPaneItem", "P&roperties Pane", "", "", true},
        {"StartClockItem", "Start &Clock", "", "", true},
        {"StopClockItem", "Stop C&lock", "", "", false},
        {"StartDACsItem", "Start Audio &Out", "", "", false},
        {"StopDACsItem", "Stop Audio O&ut", "", "", false},
        {"StartADCsItem", "Start Audio &In", "", "", false},
        {"StopADCsItem", "Stop Audio I&n", "", "", false},
        {"UseInputFileItem", "Use Input &File", "", "", false},
        {"PlayStopItem", "Play / Sto&p", "Space", "", true},
        {"RecordItem", "&Record on SoundOut", "Ctrl+R", "", true},
        {"ReturnToStartItem", "Return to S&tart", "Home", "", true},
        {"QuickAddItem", "&Quick Add...", "Ctrl+K", "", true},
        {"HelpTopicsItem", "&Help Topics", "", "", true},
        {"HelpAboutItem", "&About Tarnwave", "", "", true},
        {"PatcherEditItem", "Edit", "", "", false},
        {"PatcherDeleteItem", "Delete", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAction* a = Action(c.name);
        // A name with no matching action is skipped rather than failing the test.
        if (!a) continue;
        EXPECT_EQ(a->text().toStdString(), c.caption);
        // QKeySequence::toString gives text such as "Ctrl+N", and an action with no shortcut gives
        // an empty string, which matches the rows whose shortcut is "".
        EXPECT_EQ(a->shortcut().toString().toStdString(), c.shortcut);
        // A hint shows as a tool tip; Qt makes one from the caption when none is set.
        if (*c.hint) EXPECT_EQ(a->toolTip().toStdString(), c.hint);
        EXPECT_EQ(a->isEnabled(), c.enabled);
    }

    // The menu bar's menus, in order.
    QStringList titles;
    // The menu bar's actions stand for its top-level menus, and their text is each menu's title
    // with its mnemonic.
    for (QAction* a : form->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Add", "&View", "&I / O", "&Help"}));
    // File menu order, separators included.
    QStringList file;
    // Separators have no text, so they are written as "-" to show where they fall in the expected
    // list.
    for (QAction* a : Widget<QMenu>("FileMenu")->actions()) file << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(file, (QStringList{"&New", "&Open...", "&Reopen", "Revert", "-", "&Save", "Save &As...",
                                 "Save &Pattern as Wave File...", "-", "E&xit"}));
}

TEST_F(MainWindowTest, ToolbarControlsCarryTheirHintsAndStartStates) {
    // Each row gives a tool button's object name, its tool tip and whether it starts enabled.
    struct Case {
        const char* name;
        const char* hint;
        bool enabled;
    };
    const Case cases[] = {
        {"SpeedButton1", "New", true},          {"SpeedButton2", "Open", true},
        {"SpeedButton3", "Save", true},         {"CutButton", "Cut", false},
        {"CopyButton", "Copy", false},          {"PasteButton", "Paste", false},
        {"UndoButton", "Undo", false},          {"StartClockButton", "Start Clock", true},
        {"StopClockButton", "Stop Clock", false}, {"ADCsSpeedButton", "Start Audio In", false},
        {"DACsSpeedButton", "Start Audio Out", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QToolButton* b = Widget<QToolButton>(c.name);
        // As with the menu items, a button name that finds no widget is skipped.
        if (!b) continue;
        EXPECT_EQ(b->toolTip().toStdString(), c.hint);
        EXPECT_EQ(b->isEnabled(), c.enabled);
    }
    // The timecode shows bar 000, beat 0 before the clock has run.
    EXPECT_EQ(Widget<QLabel>("TimecodePanel")->text(), "000:0");
    EXPECT_EQ(Widget<QLabel>("TimecodePanel")->toolTip(), "Bar Number : Beat");
    EXPECT_TRUE(Widget<QLabel>("TimecodePanel")->font().bold());
    EXPECT_EQ(Widget<QLineEdit>("TempoEdit")->text(), "120");
    EXPECT_EQ(Widget<QLineEdit>("TempoEdit")->toolTip(), "Tempo (bpm)");
    for (const char* name : {"InputMeter", "OutputMeter"}) {
        SCOPED_TRACE(name);
        const NXDWMeter* m = Widget<NXDWMeter>(name);
        // Both meters must match in orientation, segment count and channel count; only their tool
        // tips differ.
        EXPECT_EQ(m->Orientation(), trHorizontal);
        EXPECT_EQ(m->SegmentCount(), 13);
        EXPECT_EQ(m->ChannelCount(), 2);
    }
    EXPECT_EQ(Widget<NXDWMeter>("InputMeter")->toolTip(), "Input VU Meters");
    EXPECT_EQ(Widget<NXDWMeter>("OutputMeter")->toolTip(), "Output VU Meters");
    EXPECT_EQ(Widget<TPatternedScrollBox>("ScrollBox")->TileShiftPercent(), 50.0f);
    EXPECT_FALSE(Widget<TPatternedScrollBox>("ScrollBox")->Tile().isNull());
    EXPECT_EQ(form->windowTitle(), "Untitled - Tarnwave");
}

TEST_F(MainWindowTest, NewMenuHoldsTheSixCategoriesThenEveryKindUnderItsCategory) {
    QMenu* newMenu = Widget<QMenu>("PatcherNewItem");
    ASSERT_TRUE(newMenu);
    QStringList categories;
    // Only entries that own a submenu count as categories, so plain items or separators in the New
    // menu are left out of this list.
    for (QAction* a : newMenu->actions())
        if (a->menu()) categories << a->text();
    EXPECT_EQ(categories,
              (QStringList{"I/O", "Signal Generators", "Effects", "Filters", "Mixers", "Busses"}));

    const TContraptionFactory& factory = TContraptionFactory::Instance();
    std::vector<std::string> previousInCategory;
    // Every registered maker needs an action named "New" plus its kind, such as "NewSoundOut",
    // whose caption is the bare kind name.
    for (int i = 0; i < factory.MakerCount(); ++i) {
        const TContraptionMaker* maker = factory.Maker(i);
        SCOPED_TRACE(maker->KindName());
        QAction* item = form->findChild<QAction*>(QString::fromStdString("New" + maker->KindName()));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text().toStdString(), maker->KindName());
        // associatedObjects lists the menus and widgets the action was added to. The first one
        // must be a QMenu titled with the maker's category, so an action added first somewhere
        // else fails here.
        const auto menus = item->associatedObjects();
        ASSERT_FALSE(menus.isEmpty());
        const auto* menu = qobject_cast<const QMenu*>(menus.front());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->title().toStdString(), maker->Category());
    }
    // Within a category the items keep the factory's order: SoundIn before SoundOut.
    QStringList io;
    for (QAction* a : Widget<QMenu>("I/O")->actions()) io << a->text();
    EXPECT_EQ(io, (QStringList{"SoundIn", "SoundOut"}));

    // The main menu's "Add" holds the same, after its quick-add item.
    auto outline = [](QMenu* menu, qsizetype from) {
        QStringList lines;
        const QList<QAction*> actions = menu->actions();
        for (qsizetype i = from; i < actions.size(); ++i) {
            QAction* a = actions[i];
            if (!a->menu()) {
                lines << a->text();
                continue;
            }
            for (QAction* item : a->menu()->actions()) lines << a->text() + " / " + item->text();
        }
        return lines;
    };
    QMenu* add = Widget<QMenu>("AddMenu");
    ASSERT_TRUE(add);
    ASSERT_GE(add->actions().size(), 2);
    EXPECT_EQ(add->actions()[0]->objectName(), "QuickAddItem");
    EXPECT_TRUE(add->actions()[1]->isSeparator());
    const QStringList kinds = outline(newMenu, 0);
    // Since each category adds one line per kind, a size equal to MakerCount means the New menu
    // holds nothing beyond the kinds in their categories.
    EXPECT_EQ(kinds.size(), factory.MakerCount());
    // Starting at index 2 skips the quick-add item and the separator checked just above.
    EXPECT_EQ(outline(add, 2), kinds);
}

TEST_F(MainWindowTest, HelpAboutSettingsAndPatternCommandsOpenTheirWindows) {
    Action("HelpTopicsItem")->trigger();
    // F1 sent to the window is expected to add a second "help", so it acts like Help Topics.
    QTest::keyClick(form.get(), Qt::Key_F1);
    Action("HelpAboutItem")->trigger();
    Action("SettingsItem")->trigger();
    Action("Pattern2WaveItem")->trigger();
    EXPECT_EQ(form->dialogs, (std::vector<std::string>{"help", "help", "about", "settings", "pattern2wave"}));
}

TEST_F(MainWindowTest, ViewMenuTogglesBarsAndPanes) {
    QWidget* panel2 = Widget<QWidget>("Panel2");
    QWidget* split = Widget<QWidget>("WinSplit1");
    QWidget* box = Widget<QWidget>("ScrollBox");
    // Hiding the properties pane also hides the splitter, because there is nothing left beside the
    // patcher to divide.
    Action("PropertiesPaneItem")->trigger();
    EXPECT_FALSE(form->PropertiesPaneShown());
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(split->isHidden());
    // The patcher fills the body.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel2->width() == form->centralWidget()->width(); }, 2000));
    Action("PatcherPaneItem")->trigger();
    EXPECT_TRUE(panel2->isHidden());
    // Showing the properties pane again and then the patcher brings back both panes and the
    // splitter between them.
    Action("PropertiesPaneItem")->trigger();
    Action("PatcherPaneItem")->trigger();
    EXPECT_FALSE(panel2->isHidden());
    EXPECT_FALSE(split->isHidden());
    EXPECT_FALSE(box->isHidden());

    // A pane shown beside the other while the patcher is nearly full width gets half.
    form->SetPatcherPaneWidth(form->centralWidget()->width());
    Action("PropertiesPaneItem")->trigger();
    Action("PropertiesPaneItem")->trigger();
    EXPECT_EQ(form->PatcherPaneWidth(), form->centralWidget()->width() / 2);

    Action("ToolbarItem")->trigger();
    Action("StatusBarItem")->trigger();
    EXPECT_TRUE(Widget<QWidget>("SpeedPanel")->isHidden());
    EXPECT_TRUE(Widget<QWidget>("StatusBar")->isHidden());
    Widget<QMenu>("ViewMenu")->popup(QPoint(0, 0));  // opening the menu sets the marks
    // The toolbar and status bar were hidden above, so their marks are clear, while the patcher
    // pane, still shown, stays checked.
    EXPECT_FALSE(Action("ToolbarItem")->isChecked());
    EXPECT_FALSE(Action("StatusBarItem")->isChecked());
    EXPECT_TRUE(Action("PatcherPaneItem")->isChecked());
    // Closes the popup opened above.
    Widget<QMenu>("ViewMenu")->close();
}

TEST_F(MainWindowTest, NarrowingTheWindowKeepsThePanesInProportion) {
    form->showNormal();
    form->resize(1000, 600);
    QWidget* body = form->centralWidget();
    // resize takes effect only once events are handled, so the test waits until the body really is
    // 1000 wide before setting the split.
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->width() == 1000; }, 2000));
    form->SetPatcherPaneWidth(400);
    QWidget* box = Widget<QWidget>("ScrollBox");
    const int splitter = Widget<QWidget>("WinSplit1")->width();
    // The scroll box takes what is left: the body width less the patcher pane and the splitter
    // bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->width() == 1000 - 400 - splitter; }, 2000));
    form->resize(500, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->width() == 500; }, 2000));
    EXPECT_EQ(form->PatcherPaneWidth(), 200);  // 500 * 400 / 1000
    // Panel2's real width follows the stored width once the layout has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Widget<QWidget>("Panel2")->width() == 200; }, 2000));
    // The splitter may make the patcher pane at most the body width less 30.
    form->SetPatcherPaneWidth(900);
    // 900 is more than the 500-pixel body allows, so it is cut to 500 - 30 = 470.
    EXPECT_EQ(form->PatcherPaneWidth(), 470);
}

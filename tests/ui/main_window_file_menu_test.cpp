// The File menu as a user meets it: the reopen list from the first session on,
// Exit ending the program, New asking before it changes anything.
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>

#include "app/reloadmanager.h"
#include "app/ui/HelpWindow.h"
#include "main_window_fixture.h"

namespace {

// Opens a menu of the menu bar with a click on its title, as the user does.
QMenu* OpenMenuBarMenu(QMainWindow& window, const char* name) {
    auto* menu = window.findChild<QMenu*>(QString::fromLatin1(name));
    if (!menu) return nullptr;
    QMenuBar* bar = window.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
    return QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000) ? menu : nullptr;
}

}  // namespace

// On fresh settings the list starts empty; the documents opened and replaced in
// this session must appear at once, each one a working entry.
TEST_F(MainWindowTest, ReopenListsTheDocumentsOfTheFirstSession) {
    ASSERT_TRUE(form->ReloadManager().Files().empty()) << "the settings are not fresh";
    const std::string first = dir / "first.twp", second = dir / "second.twp";
    ASSERT_TRUE(Add("TestGen", 20, 20));
    form->saveAnswer = first;
    Action("FileSaveItem")->trigger();
    ASSERT_TRUE(Add("TestGen", 20, 100));
    form->saveAnswer = second;
    Action("FileSaveAsItem")->trigger();
    form->openAnswer = first;
    Action("FileOpenItem")->trigger();  // second is replaced by first
    ASSERT_EQ(form->Document().Path(), first);

    QMenu* file = OpenMenuBarMenu(*form, "FileMenu");
    ASSERT_TRUE(file);
    QMenu* reopen = Widget<QMenu>("FileReopenItem");
    EXPECT_TRUE(reopen->menuAction()->isEnabled());
    EXPECT_TRUE(reopen->isEnabled()) << "the sub-menu shows its entries greyed";
    // Into the sub-menu and onto its entry, with the mouse.
    QTest::mouseMove(file, file->actionGeometry(reopen->menuAction()).center());
    QTest::mouseClick(file, Qt::LeftButton, Qt::NoModifier, file->actionGeometry(reopen->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([reopen] { return reopen->isVisible(); }, 2000));
    ASSERT_EQ(reopen->actions().size(), 1);
    QAction* entry = reopen->actions()[0];
    EXPECT_EQ(entry->text().toStdString(), "&0 " + second);
    EXPECT_TRUE(entry->isEnabled());
    QTest::mouseClick(reopen, Qt::LeftButton, Qt::NoModifier, reopen->actionGeometry(entry).center());
    EXPECT_EQ(form->Document().Path(), second);
    EXPECT_EQ(patcher->NodeCount(), 2);
}

// File > Exit with the help window open: the program ends, which it does when
// its last window closes, and no window of it is left on the screen.
TEST_F(MainWindowTest, ExitClosesEveryWindowAndEndsTheProgram) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != form.get() && w->isVisible()) w->hide();  // left by earlier tests
    ShowHelpContents();  // F1, as the window's own help key does
    ASSERT_TRUE(HelpWindow() && HelpWindow()->isVisible());

    QApplication::setQuitOnLastWindowClosed(true);
    bool ended = false, timedOut = false;
    QTimer::singleShot(0, [&] { Action("FileExitItem")->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    guard.start(5000);
    ended = QApplication::exec() == 0 && !timedOut;
    QApplication::setQuitOnLastWindowClosed(false);

    EXPECT_TRUE(ended) << "the program kept running";
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(HelpWindow() && HelpWindow()->isVisible());
    QStringList open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) open << w->objectName() + " " + w->windowTitle();
    EXPECT_TRUE(open.isEmpty()) << open.join(", ").toStdString();
}

// New with unsaved changes asks first; Cancel leaves the music playing where it was.
TEST_F(MainWindowTest, CancellingNewsQuestionLeavesAudioAndClockAsTheyWere) {
    NXPatcherNode* gen = Add("TestGen", 20, 20);
    NXPatcherNode* out = Add("SoundOut", 20, 150);
    ASSERT_TRUE(gen && out);
    Wire(gen, 0, out, 0);
    QTest::mouseClick(Widget<QToolButton>("StartClockButton"), Qt::LeftButton);
    ASSERT_TRUE(engine->DACsRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->Context().ClockPosition() > 1.0; }, 5000));
    form->Document().UpdateModified();
    ASSERT_TRUE(form->Document().Modified());

    form->answers = {maCancel};
    const double before = engine->Context().ClockPosition();
    QTest::mouseClick(Widget<QToolButton>("SpeedButton1"), Qt::LeftButton);  // New
    ASSERT_EQ(form->messages.size(), 1u) << "New did not ask";
    EXPECT_TRUE(engine->DACsRunning());
    EXPECT_TRUE(engine->Context().ClockRunning());
    EXPECT_GE(engine->Context().ClockPosition(), before);
    EXPECT_EQ(patcher->NodeCount(), 2);
    form->Document().UpdateModified();
    EXPECT_TRUE(form->Document().Modified());
    EXPECT_TRUE(Widget<QToolButton>("DACsSpeedButton")->isChecked());
    EXPECT_EQ(Widget<QToolButton>("StartClockButton")->toolTip(), "Pause Clock");

    // Answered No, New goes ahead: audio and clock stop, the patch is gone.
    form->answers = {maNo};
    Action("FileNewItem")->trigger();
    EXPECT_EQ(form->messages.size(), 2u) << "asked once";
    EXPECT_FALSE(engine->DACsRunning());
    EXPECT_FALSE(engine->Context().ClockRunning());
    EXPECT_EQ(engine->Context().ClockPosition(), 0.0);
    EXPECT_EQ(patcher->NodeCount(), 0);
}

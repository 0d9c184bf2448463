// Notes picked in an editor of the main window reach the contraption and the
// saved document.
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "contraptions/CBMain.h"
#include "contraptions/ui/SequenceGrid.h"
#include "controls/PianoNotesFrm.h"
#include "controls/nxpianokeyboard.h"
#include "main_window_fixture.h"

namespace {

// Deactivates the picker while its window is being hidden, as an X server does:
// closing the picker hands the focus back to the main window before the picker
// counts as hidden.
class TDeactivateWhileHiding : public QObject {
public:
    // Parented to the picker, so Qt deletes the filter together with it.
    explicit TDeactivateWhileHiding(QWidget* picker) : QObject(picker), picker_(picker) {}
    bool deactivatedVisible = false;

protected:
    // Reacts only to a Hide that arrives while isVisible() is still true. It sends
    // WindowDeactivate to the picker at that moment and returns false, so the Hide itself is still
    // handled as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && picker_->isVisible()) {
            deactivatedVisible = true;
            QEvent deactivate(QEvent::WindowDeactivate);
            QApplication::sendEvent(picker_, &deactivate);
        }
        return false;
    }

private:
    QWidget* picker_;
};

}  // namespace

// Clicking the grid cell opens the picker as a modal window, and the zero-delay timer runs inside
// that modal loop. The timer presses and releases a key there, and the test then checks the
// bassline note, the grid text and the saved file.
TEST_F(MainWindowTest, ANotePickedInTheBasslineGridIsKeptAndSaved) {
    NXPatcherNode* node = Add("Bassline", 20, 20);
    ASSERT_TRUE(node);
    TContraptionForm* editor = OpenEditor(node);
    ASSERT_TRUE(editor);
    auto* grid = editor->findChild<TSequenceGrid*>("SequenceDrawGrid");
    ASSERT_TRUE(grid);
    auto& bassline = *static_cast<QWBassline*>(Of(node)->Processor());
    constexpr int step = 5, picked = 45;  // a3
    // Step 5 starts at 36, so the later check for picked shows that the pick changed the note.
    ASSERT_EQ(bassline.Note(step), 36);

    QString shownWhilePressed;
    bool sawHide = false, deactivatedVisible = false;
    // A zero-delay timer only fires once an event loop runs. Here that is the picker's modal loop,
    // started by the grid click at 203, so activeModalWidget() returns the picker.
    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<TPianoNotes*>(QApplication::activeModalWidget());
        if (!picker) {
            ADD_FAILURE() << "no note picker showing";
            return;
        }
        // The window system activates the picker when it shows.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(picker, &activate);
        auto* deactivator = new TDeactivateWhileHiding(picker);
        picker->windowHandle()->installEventFilter(deactivator);
        // The press goes 5 pixels above the bottom of the key's rectangle, in line with its
        // centre.
        const QRect key = picker->Keyboard->KeyRect(picked);
        const QPoint at(key.center().x(), key.bottom() - 5);
        QTest::mousePress(picker->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
        // Read between press and release: the text the picker shows while the key is held down.
        shownWhilePressed = picker->Panel2->text();
        QTest::mouseRelease(picker->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
        sawHide = !picker->isVisible();
        deactivatedVisible = deactivator->deactivatedVisible;
        // The QPointer becomes null once the picker is deleted. If it still exists after 2 s,
        // done(-2) ends the modal loop so the test fails instead of hanging.
        QPointer<TPianoNotes> guard(picker);
        QTimer::singleShot(2000, [guard] {
            if (!guard) return;
            ADD_FAILURE() << "the note picker did not close";
            guard->done(-2);
        });
    });
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, grid->CellRect(3, step).center());

    EXPECT_EQ(shownWhilePressed, "a3");
    EXPECT_TRUE(sawHide) << "the release closes the picker";
    EXPECT_TRUE(deactivatedVisible) << "the test's window system did not act";
    EXPECT_EQ(bassline.Note(step), picked);
    EXPECT_EQ(grid->Text(3, step), "a3");

    const std::string path = dir / "bass.twp";
    form->saveAnswer = path;
    Action("FileSaveItem")->trigger();
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // Step 5 is the sixth value of the first group, and it is the only one changed from 36 to 45.
    EXPECT_NE(text.str().find("36 36 36 36 36 45 36 36 , 36 36 36 36 36 36 36 36"), std::string::npos) << text.str();
}

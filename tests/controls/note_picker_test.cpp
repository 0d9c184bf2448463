// Note names and the modal note picker.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "controls/PianoNotesFrm.h"
#include "controls/notename.h"
#include "controls/nxpianokeyboard.h"
#include "widget_test_support.h"

TEST(NoteName, PitchClassFollowedByOctave) {
    struct Case {
        int key;
        const char* name;
    };
    const Case cases[] = {{0, "c0"}, {11, "b0"}, {12, "c1"}, {61, "c#5"}, {69, "a5"}, {127, "g10"}, {-1, ""}};
    for (const Case& c : cases) EXPECT_EQ(NoteName(c.key), c.name) << c.key;
}

namespace {

// Runs action on the picker once its modal loop is running. A picker still
// open a while later fails the test and is closed, so that nothing hangs.
void WhenPickerShows(std::function<void(TPianoNotes*)> action) {
    QTimer::singleShot(0, [action] {
        auto* picker = qobject_cast<TPianoNotes*>(QApplication::activeModalWidget());
        if (!picker) {
            ADD_FAILURE() << "no note picker showing";
            return;
        }
        action(picker);
        QPointer<TPianoNotes> guard(picker);
        QTimer::singleShot(2000, [guard] {
            if (!guard) return;
            ADD_FAILURE() << "the note picker did not close";
            guard->done(-2);
        });
    });
}

QPoint KeyCentre(const NXPianoKeyboard* kb, int key) {
    const QRect r = kb->KeyRect(key);
    return {r.center().x(), r.bottom() - 5};
}

}  // namespace

TEST(NotePicker, ReturnsTheKeyTheMouseWasReleasedOn) {
    QString shown;
    WhenPickerShows([&shown](TPianoNotes* picker) {
        EXPECT_EQ(picker->windowTitle(), "Select A Note...");
        EXPECT_EQ(picker->Keyboard->SelectedKey(), 40);
        EXPECT_EQ(picker->Panel2->text(), "e3");
        EXPECT_EQ(picker->Keyboard->width(), 383);
        EXPECT_EQ(picker->Button1->text(), "Cancel");
        EXPECT_EQ(picker->Button1->width(), 383 - 42);
        QTest::mousePress(picker->Keyboard, Qt::LeftButton, Qt::NoModifier, KeyCentre(picker->Keyboard, 45));
        shown = picker->Panel2->text();  // the name follows the key pressed
        QTest::mouseRelease(picker->Keyboard, Qt::LeftButton, Qt::NoModifier, KeyCentre(picker->Keyboard, 45));
    });
    EXPECT_EQ(PickNote(200, 200, 40, 12, 65), 45);
    EXPECT_EQ(shown, "a3");
}

TEST(NotePicker, CancelEscapeAndDeactivationAnswerMinusOne) {
    WhenPickerShows([](TPianoNotes* picker) { picker->Button1->click(); });
    EXPECT_EQ(PickNote(200, 200, 40, 12, 84), -1);
    WhenPickerShows([](TPianoNotes* picker) { QTest::keyClick(picker, Qt::Key_Escape); });
    EXPECT_EQ(PickNote(200, 200, 40, 12, 84), -1);
    WhenPickerShows([](TPianoNotes* picker) {
        EXPECT_EQ(picker->Keyboard->width(), 493);  // 84 keys
        // The user clicks elsewhere: the window system activates, then deactivates.
        QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(picker, &activate);
        QApplication::sendEvent(picker, &deactivate);
    });
    EXPECT_EQ(PickNote(200, 200, 40, 12, 84), -1);
}

TEST(NotePicker, StaysInsideTheScreen) {
    const QRect screen(0, 0, 1024, 768);
    const QSize size(390, 118);
    struct Case {
        QPoint centre, topLeft;
    };
    const Case cases[] = {
        {{500, 400}, {305, 341}},   // centred
        {{1020, 760}, {634, 650}},  // bottom-right corner: pulled in
        {{5, 5}, {0, 0}},           // top-left corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x() << ", " << c.centre.y());
        EXPECT_EQ(TPianoNotes::PlaceInside(size, c.centre, screen), c.topLeft);
    }
    // A window larger than the screen keeps its top-left corner visible.
    EXPECT_EQ(TPianoNotes::PlaceInside(QSize(2000, 1000), QPoint(500, 400), screen), QPoint(0, 0));

    // The real window near the screen's bottom-right corner.
    TPianoNotes picker;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    picker.CentreOn(available.right() - 2, available.bottom() - 2);
    EXPECT_LE(picker.x() + picker.width(), available.left() + available.width());
    EXPECT_LE(picker.y() + picker.height(), available.top() + available.height());
    EXPECT_GE(picker.x(), available.left());
}

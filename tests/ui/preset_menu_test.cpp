// The shared preset menu: painting, keeping on screen, and storing, recalling and
// clearing presets through an editor's preset button.
#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <vector>

#include "../controls/widget_test_support.h"
#include "editor_test_support.h"
#include "framework/ui/PresetMenuFrm.h"

using namespace twtest;

namespace {

// Runs act inside the menu's event loop once it shows; closes the menu
// afterwards if act left it open, so that a failing test cannot hang.
void WhileMenuShows(std::function<void(TPresetMenuForm&)> act, bool& ran) {
    // The zero-delay timer fires only once an event loop runs, and the press on the preset button
    // enters the menu's own loop, so this lambda runs while the menu is up. ran is captured by
    // reference and is written when the timer fires, so the caller must keep it alive until the
    // press has returned.
    QTimer::singleShot(0, [act, &ran] {
        TPresetMenuForm& menu = TPresetMenuForm::Instance();
        // ran records whether the menu was visible when the timer fired, so a false value shows
        // that the menu never opened.
        ran = menu.isVisible();
        if (ran) act(menu);
        // Hiding the menu ends its event loop, which lets the blocking press return even when act
        // did not close it.
        if (menu.isVisible()) menu.hide();
    });
}

// The steps are queued before the press because the press does not return until the menu closes.
void PressPresetButton(QWidget* form, std::function<void(TPresetMenuForm&)> act) {
    QWidget* button = form->findChild<QWidget*>("QWPresetPanel");
    bool ran = false;
    WhileMenuShows(std::move(act), ran);
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 6));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 6));
    // This is checked after the release, once the menu's loop has ended and the queued lambda has
    // run.
    EXPECT_TRUE(ran) << "the preset menu did not show";
}

void ClickCell(TPresetMenuForm& menu, int n) {
    // The pointer is moved onto the cell before the click, so the cell is under the pointer when
    // the menu receives the click.
    const QPoint at = menu.CellRect(n).center();
    QTest::mouseMove(&menu, at);
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, at);
}

// Right-presses cell n and picks an item of the item menu; check sees the menu first.
void ChooseItem(TPresetMenuForm& menu, int n, QAction* item, std::function<void(QMenu&)> check = {}) {
    // A right press opens the item menu in a nested loop of its own, so the click on the item is
    // queued before the press, in the same way as WhileMenuShows. check runs before the click, so
    // it sees the items as enabled for the pressed cell.
    QTimer::singleShot(0, [&menu, item, check] {
        QMenu* items = menu.ItemMenu();
        // If the item menu did not open, nothing is clicked and the test's later expectations
        // report the failure.
        if (!items->isVisible()) return;
        if (check) check(*items);
        QTest::mouseClick(items, Qt::LeftButton, Qt::NoModifier, items->actionGeometry(item).center());
        // If the item menu is left open, it is closed so that the right press can return.
        if (items->isVisible()) items->close();
    });
    QTest::mousePress(&menu, Qt::RightButton, Qt::NoModifier, menu.CellRect(n).center());
    // The matching release is sent so that the right button is not left down for the events that
    // follow.
    QTest::mouseRelease(&menu, Qt::RightButton, Qt::NoModifier, menu.CellRect(n).center());
}

}  // namespace

// Menu cells are numbered from 1 and preset slots from 0: cell 3 is slot 2 and cell 5 is slot 4.
// The caption shows the cell number, or "--" when there is no current preset.
TEST(PresetMenu, StoreRecallAndClearThroughThePresetButton) {
    EditorRig rig;
    TKnobTestForm* form = rig.Open();
    TPresetMenuForm& shared = TPresetMenuForm::Instance();
    QWidget* button = form->findChild<QWidget*>("QWPresetPanel");
    form->knob->SetValue(0.25);  // as if turned: OnChange sets Amplitude
    ASSERT_DOUBLE_EQ(form->Generator().Amplitude.Value(), 0.25);
    EXPECT_EQ(form->PresetCaption(), "--");

    // Store into cell 3 (slot 2); the menu opens just below the button's left edge.
    PressPresetButton(form, [&](TPresetMenuForm& menu) {
        // The expected position is one pixel left of the button's left edge and directly below its
        // bottom edge, mapped to global coordinates.
        EXPECT_EQ(menu.pos(), button->mapToGlobal(QPoint(-1, button->height())));
        ChooseItem(menu, 3, shared.StoreAction(), [&](QMenu&) {
            // On an empty cell only Store is enabled, because there is nothing there to recall or
            // clear.
            EXPECT_FALSE(shared.RecallAction()->isEnabled());
            EXPECT_FALSE(shared.ClearAction()->isEnabled());
            EXPECT_TRUE(shared.StoreAction()->isEnabled());
        });
    });
    EXPECT_TRUE(rig.contraption->HasPreset(2));
    EXPECT_EQ(form->PresetCaption(), "3");

    // Recall by a left click on the stored cell: the knob follows.
    form->knob->SetValue(0.75);
    PressPresetButton(form, [&](TPresetMenuForm& menu) {
        EXPECT_TRUE(menu.Stored(3));
        EXPECT_FALSE(menu.Stored(4));
        ClickCell(menu, 3);
    });
    EXPECT_DOUBLE_EQ(form->Generator().Amplitude.Value(), 0.25);
    EXPECT_DOUBLE_EQ(form->knob->Value(), 0.25);
    EXPECT_EQ(form->PresetCaption(), "3");

    // Empty cells, the frame, a click elsewhere and Escape close the menu without a command.
    for (QPoint at : {shared.CellRect(5).center(), QPoint(1, 1), QPoint(-20, -20), QPoint()}) {
        PressPresetButton(form, [at](TPresetMenuForm& menu) {
            if (at.isNull())
                QTest::keyClick(&menu, Qt::Key_Escape);
            else
                QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, at);
            EXPECT_FALSE(menu.isVisible());
        });
        // None of these leaves a command behind, and the current preset stays slot 2.
        EXPECT_EQ(shared.Command(), TPresetMenuForm::pcNone);
        EXPECT_EQ(rig.contraption->CurrentPreset(), 2);
        EXPECT_EQ(form->PresetCaption(), "3");
    }

    // A stored cell offers every item; store into 5 too.
    PressPresetButton(form, [&](TPresetMenuForm& menu) {
        // Storing into cell 3 again overwrites it. A stored cell enables Recall and Clear as well
        // as Store.
        ChooseItem(menu, 3, shared.StoreAction(), [&](QMenu&) {
            EXPECT_TRUE(shared.RecallAction()->isEnabled());
            EXPECT_TRUE(shared.ClearAction()->isEnabled());
        });
    });
    PressPresetButton(form, [&](TPresetMenuForm& menu) { ChooseItem(menu, 5, shared.StoreAction()); });
    // The caption follows the last store, so it now shows cell 5.
    EXPECT_EQ(form->PresetCaption(), "5");

    // Clearing another slot keeps the number; clearing the current one shows "--".
    PressPresetButton(form, [&](TPresetMenuForm& menu) { ChooseItem(menu, 3, shared.ClearAction()); });
    // Clearing slot 2 while slot 4 is current leaves the current preset and its caption unchanged.
    EXPECT_FALSE(rig.contraption->HasPreset(2));
    EXPECT_EQ(form->PresetCaption(), "5");
    PressPresetButton(form, [&](TPresetMenuForm& menu) { ChooseItem(menu, 5, shared.ClearAction()); });
    EXPECT_FALSE(rig.contraption->HasPreset(4));
    EXPECT_EQ(form->PresetCaption(), "--");
}

// The button's top-left pixel shows the Button colour when idle and the Light colour while the
// pointer is over it. A timer keeps checking the pointer until it leaves.
TEST(PresetMenu, ButtonRisesUnderThePointer) {
    EditorRig rig;
    TKnobTestForm* form = rig.Open();
    QWidget* button = form->findChild<QWidget*>("QWPresetPanel");
    auto* timer = form->findChild<QTimer*>("QWTimer");
    const QPoint corner = button->mapTo(form, QPoint(0, 0));
    const QColor face = form->palette().color(QPalette::Button), light = form->palette().color(QPalette::Light);
    // If the two colours were equal, the pixel checks below could not tell the states apart.
    ASSERT_NE(face, light);
    EXPECT_EQ(Pixel(Grab(form), corner.x(), corner.y()), face);
    SendMove(button, QPoint(5, 5), Qt::NoButton);
    EXPECT_EQ(Pixel(Grab(form), corner.x(), corner.y()), light);
    EXPECT_TRUE(timer->isActive());

    // Each tick looks where the pointer is: over the button nothing changes, away
    // from it the highlight ends and the timer stops.
    for (bool away : {false, true}) {
        // The real pointer is moved because each tick reads the cursor position, not mouse events.
        // The point (60, 40) is taken to lie off the button.
        QCursor::setPos(button->mapToGlobal(away ? QPoint(60, 40) : QPoint(5, 5)));
        // Invoking the timeout signal runs one tick at once instead of waiting for the interval.
        ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
        EXPECT_EQ(Pixel(Grab(form), corner.x(), corner.y()), away ? face : light) << away;
        EXPECT_EQ(timer->isActive(), !away);
    }
}

// Each case asks for a position and expects the menu's frame to be moved just far enough to fit
// the primary screen. For example, a screen 1920 wide has right() 1919, so a menu 200 wide asked
// at x 1914 is shown at x 1720 and ends on 1919.
TEST(PresetMenu, StaysOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    TPresetMenuForm& menu = TPresetMenuForm::Instance();
    struct Case {
        QPoint asked, expected;
    };
    const QSize size = menu.size();
    const std::vector<Case> cases = {
        {{screen.right() - 5, screen.top() + 10}, {screen.right() + 1 - size.width(), screen.top() + 10}},
        {{screen.left() + 10, screen.bottom() - 2}, {screen.left() + 10, screen.bottom() + 1 - size.height()}},
        {{screen.left() - 30, screen.top() - 40}, screen.topLeft()},
        {{screen.left() + 20, screen.top() + 30}, {screen.left() + 20, screen.top() + 30}},
    };
    for (const Case& c : cases) {
        bool ran = false;
        QRect shown;
        // The frame is captured while the menu shows, because the helper hides it right after.
        WhileMenuShows([&shown](TPresetMenuForm& m) { shown = m.frameGeometry(); }, ran);
        // Popup returns only after the menu closes. Here the helper hides the menu without
        // choosing a cell, and the test expects false.
        EXPECT_FALSE(menu.Popup(c.asked.x(), c.asked.y()));
        EXPECT_TRUE(ran);
        EXPECT_EQ(shown.topLeft(), c.expected) << c.asked.x() << "," << c.asked.y();
        EXPECT_TRUE(screen.contains(shown));
    }
}

TEST(PresetMenu, CellsArePaintedByStateWithThePalette) {
    // A separate menu is used instead of the shared instance, so the font and palette changes
    // below do not carry over to other tests.
    TPresetMenuForm menu;
    QFont font = menu.font();
    font.setStyleStrategy(QFont::NoAntialias);  // so that text pixels carry the exact colours
    menu.setFont(font);
    QPalette pal = menu.palette();
    // Every role gets a distinct colour, so each pixel shows which role painted it.
    pal.setColor(QPalette::Button, QColor(200, 200, 200));
    pal.setColor(QPalette::Light, QColor(255, 255, 255));
    pal.setColor(QPalette::Dark, QColor(128, 128, 128));
    pal.setColor(QPalette::Shadow, QColor(0, 0, 0));
    pal.setColor(QPalette::ButtonText, QColor(0, 0, 255));
    pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
    pal.setColor(QPalette::HighlightedText, QColor(255, 255, 0));
    menu.setPalette(pal);

    const QFontMetrics fm(menu.font());
    // A cell is as wide as two digits plus two spaces, and as tall as one and a half text lines,
    // truncated: a line height of 13 gives 19.
    EXPECT_EQ(menu.CellWidth(), fm.horizontalAdvance("99  "));
    EXPECT_EQ(menu.CellHeight(), int(1.5 * fm.height()));
    // The grid has five columns and four rows, which is 20 cells, with a 3-pixel border on each
    // side. Cells 30 by 19 give a menu of 156 by 82.
    EXPECT_EQ(menu.size(), QSize(5 * menu.CellWidth() + 6, 4 * menu.CellHeight() + 6));
    // Cells are numbered row by row from 1, so cell 7 is the second cell of the second row.
    EXPECT_EQ(menu.CellRect(7).topLeft(), QPoint(3 + menu.CellWidth(), 3 + menu.CellHeight()));
    EXPECT_EQ(menu.CellAt(menu.CellRect(20).center()), 20);
    EXPECT_EQ(menu.CellAt(QPoint(3, 10)), -1);
    EXPECT_EQ(menu.HotSlot(), 17);

    const QColor face = pal.color(QPalette::Button), light = pal.color(QPalette::Light),
                 dark = pal.color(QPalette::Dark), text = pal.color(QPalette::ButtonText),
                 highlight = pal.color(QPalette::Highlight), highText = pal.color(QPalette::HighlightedText);
    struct Case {
        const char* name;
        bool hot, stored;
        QColor background;
        std::vector<QColor> present, absent;
    };
    const std::vector<Case> cases = {
        {"hot, stored", true, true, highlight, {highText}, {dark, text}},
        {"hot, empty", true, false, highlight, {dark}, {highText, light}},
        {"stored", false, true, face, {text}, {light, dark}},
        {"empty: embossed", false, false, face, {light, dark}, {text}},
    };
    const int n = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu.SetStored(n, c.stored);
        // When the case is not hot, cell 1 is made hot instead, so cell 12 is drawn in its plain
        // state.
        menu.SetHotSlot(c.hot ? n : 1);
        const QImage image = Grab(&menu);
        const QRect cell = menu.CellRect(n);
        // The cell's top-left pixel is taken as its background.
        EXPECT_EQ(Pixel(image, cell.left(), cell.top()), c.background);
        // Scans every pixel of the cell for the given colour.
        auto contains = [&](const QColor& colour) {
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    if (Pixel(image, x, y) == colour) return true;
            return false;
        };
        for (const QColor& colour : c.present) EXPECT_TRUE(contains(colour)) << colour.name().toStdString();
        for (const QColor& colour : c.absent) EXPECT_FALSE(contains(colour)) << colour.name().toStdString();
    }

    // The raised frame.
    const QImage image = Grab(&menu);
    const int w = menu.width(), h = menu.height();
    // The frame is raised: Light on the top and left inner lines, Dark on the right and bottom
    // inner lines, and Shadow on the outermost right and bottom lines. The probes sit 5 pixels in,
    // away from the corners.
    EXPECT_EQ(Pixel(image, 1, 5), light);
    EXPECT_EQ(Pixel(image, 5, 1), light);
    EXPECT_EQ(Pixel(image, w - 2, 5), dark);
    EXPECT_EQ(Pixel(image, 5, h - 2), dark);
    EXPECT_EQ(Pixel(image, w - 1, 5), pal.color(QPalette::Shadow));
    EXPECT_EQ(Pixel(image, 5, h - 1), pal.color(QPalette::Shadow));
}

// Driving the shared preset menu from an editor's preset button with real mouse
// events: the menu runs its own event loop, so the steps inside it are queued
// before the press and the menu is closed afterwards if they left it open.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>

#include "framework/ui/PresetMenuFrm.h"

namespace presettest {

// Presses the editor's preset button; act runs while the menu shows.
inline void PressPresetButton(QWidget* editor, std::function<void(TPresetMenuForm&)> act) {
    QWidget* button = editor->findChild<QWidget*>("QWPresetPanel");
    ASSERT_TRUE(button);
    bool ran = false;
    QTimer::singleShot(0, [act, &ran] {
        TPresetMenuForm& menu = TPresetMenuForm::Instance();
        ran = menu.isVisible();
        if (ran) act(menu);
        if (menu.isVisible()) menu.hide();
    });
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 6));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 6));
    EXPECT_TRUE(ran) << "the preset menu did not show";
}

// A left click on cell n: recalls a stored slot, otherwise only closes the menu.
inline void ClickCell(TPresetMenuForm& menu, int n) {
    const QPoint at = menu.CellRect(n).center();
    QTest::mouseMove(&menu, at);
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, at);
}

// A right press on cell n, then a click on one item of the item menu.
inline void ChooseItem(TPresetMenuForm& menu, int n, QAction* item) {
    QTimer::singleShot(0, [&menu, item] {
        QMenu* items = menu.ItemMenu();
        if (!items->isVisible()) return;
        QTest::mouseClick(items, Qt::LeftButton, Qt::NoModifier, items->actionGeometry(item).center());
        if (items->isVisible()) items->close();
    });
    QTest::mousePress(&menu, Qt::RightButton, Qt::NoModifier, menu.CellRect(n).center());
    // Qt Test keeps a pressed button down for all later events until it is released.
    QTest::mouseRelease(&menu, Qt::RightButton, Qt::NoModifier, menu.CellRect(n).center());
}

}  // namespace presettest

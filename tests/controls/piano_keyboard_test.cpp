// The piano keyboard: geometry from the height, AutoSize, the key under a
// point, the three input modes and the selection rules.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "controls/nxpianokeyboard.h"
#include "widget_test_support.h"

namespace {

std::vector<int> SelectedOf(const NXPianoKeyboard& kb) {
    std::vector<int> keys;
    for (int i = 0; i < kb.SelectedKeysCount(); ++i) keys.push_back(kb.SelectedKeys(i));
    return keys;
}

// The middle of a shown key, low on a white key so that no black key covers it.
QPoint CentreOf(const NXPianoKeyboard& kb, int key) {
    const QRect r = kb.KeyRect(key);
    return {r.center().x(), r.bottom() - (r.height() > kb.BlackKeyHeight() ? 5 : r.height() / 2)};
}

}  // namespace

TEST(PianoKeyboard, KeySizesFollowTheHeightAndAutoSizeFitsTheRange) {
    NXPianoKeyboard kb;
    kb.resize(300, 65);
    EXPECT_EQ(kb.WhiteKeyWidth(), 10);
    EXPECT_EQ(kb.BlackKeyWidth(), 7);
    EXPECT_EQ(kb.BlackKeyHeight(), 37);

    struct Case {
        int range, width, fitted;
    };
    const Case cases[] = {
        {65, 383, 65},  // top key 77 (an f): 66 keys, 38 white keys
        {84, 493, 84},  // top key 96 (a c): 85 keys, 49 white keys
        {66, 383, 65},  // a black top key falls back to the white key below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        kb.SetAutoSize(true);
        kb.SetBottomKey(12);
        kb.SetKeyRange(c.range);
        EXPECT_EQ(kb.width(), c.width);
        EXPECT_EQ(kb.KeyRange(), c.fitted);
        EXPECT_EQ(NXPianoKeyboard::AutoWidth(65, 12, c.range), c.width);
    }
    // Taller keys, wider keyboard: the same 38 white keys, 20 pixels each.
    kb.resize(kb.width(), 120);
    EXPECT_EQ(kb.WhiteKeyWidth(), 20);
    EXPECT_EQ(kb.width(), 38 * 20 + 3);
}

TEST(PianoKeyboard, BottomKeyOnABLinesUpHitTestAndBlackKeys) {
    NXPianoKeyboard kb;
    kb.resize(200, 65);
    kb.SetBottomKey(11);  // a "b": its white key is drawn from the left edge
    EXPECT_EQ(kb.BottomKeyOffset(), 60);
    EXPECT_EQ(kb.KeyRect(11).left(), 1);
    EXPECT_EQ(kb.KeyRect(12).left(), 11);
    struct Case {
        int x, y, key;
    };
    const Case cases[] = {
        {5, 50, 11},   // b0
        {15, 50, 12},  // c1
        {20, 20, 13},  // c#1, over c1 and d1
        {25, 50, 14},  // d1
        {1, 50, 0},    // the frame
        {197, 50, 0},  // too close to the right edge
    };
    const QImage image = twtest::Grab(&kb);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(kb.KeyAt(c.x, c.y), c.key);
    }
    // Painted where the hit test finds them.
    EXPECT_EQ(twtest::Pixel(image, 20, 20), QColor(Qt::black));
    EXPECT_EQ(twtest::Pixel(image, 20, 50), QColor(Qt::white));
    EXPECT_EQ(twtest::Pixel(image, 11, 50), QColor(Qt::black));  // the outline between b0 and c1
}

TEST(PianoKeyboard, MomentaryKeySoundsOnlyWhileHeld) {
    NXPianoKeyboard kb;
    kb.resize(400, 65);
    kb.SetBottomKey(12);
    kb.SetInputMode(kbMomentary);
    EXPECT_EQ(kb.SelectedKeysCount(), 0);
    QSignalSpy changes(&kb, &NXPianoKeyboard::OnChange);
    QSignalSpy downs(&kb, &NXPianoKeyboard::OnMouseDown);
    const QPoint e1 = CentreOf(kb, 16);
    QTest::mousePress(&kb, Qt::LeftButton, Qt::NoModifier, e1);
    EXPECT_EQ(SelectedOf(kb), std::vector<int>{16});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(downs.count(), 1);
    const QColor selected = twtest::Rgb(kb.palette().color(QPalette::Highlight));
    EXPECT_EQ(twtest::Pixel(twtest::Grab(&kb), e1.x(), e1.y()), selected);

    QTest::mouseRelease(&kb, Qt::LeftButton, Qt::NoModifier, e1);
    EXPECT_TRUE(SelectedOf(kb).empty());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(twtest::Pixel(twtest::Grab(&kb), e1.x(), e1.y()), QColor(Qt::white));
}

TEST(PianoKeyboard, SingleModeGlidesAndMultipleModeToggles) {
    NXPianoKeyboard kb;
    kb.resize(400, 65);
    kb.SetBottomKey(12);
    QSignalSpy changes(&kb, &NXPianoKeyboard::OnChange);
    ASSERT_EQ(kb.InputMode(), kbSingle);
    // A glissando: sliding with the button held selects each key passed over.
    twtest::Drag(&kb, CentreOf(kb, 12), {CentreOf(kb, 12), CentreOf(kb, 14), CentreOf(kb, 16)});
    EXPECT_EQ(SelectedOf(kb), std::vector<int>{16});
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(kb.SelectedKey(), 16);

    kb.SetInputMode(kbMultiple);
    changes.clear();
    QTest::mouseClick(&kb, Qt::LeftButton, Qt::NoModifier, CentreOf(kb, 19));
    QTest::mouseClick(&kb, Qt::LeftButton, Qt::NoModifier, CentreOf(kb, 13));
    EXPECT_EQ(SelectedOf(kb), (std::vector<int>{13, 16, 19}));
    EXPECT_EQ(kb.SelectedKey(), 0);  // several selected
    kb.SetSelectedKey(40);           // ignored while several are selected
    EXPECT_EQ(kb.SelectedKeysCount(), 3);
    QTest::mouseClick(&kb, Qt::LeftButton, Qt::NoModifier, CentreOf(kb, 16));
    EXPECT_EQ(SelectedOf(kb), (std::vector<int>{13, 19}));
    // No glissando in multiple mode.
    twtest::Drag(&kb, CentreOf(kb, 21), {CentreOf(kb, 23)});
    EXPECT_EQ(SelectedOf(kb), (std::vector<int>{13, 19, 21}));
    EXPECT_EQ(changes.count(), 4);

    // Back to single: the lowest selected key stays.
    kb.SetInputMode(kbSingle);
    EXPECT_EQ(SelectedOf(kb), std::vector<int>{13});
}

TEST(PianoKeyboard, APressOutsideTheKeysDoesNothing) {
    NXPianoKeyboard kb;
    kb.resize(400, 65);
    kb.SetBottomKey(12);
    kb.SetKeyRange(12);  // keys 12..24 shown; the rest of the width is empty
    QSignalSpy changes(&kb, &NXPianoKeyboard::OnChange);
    QSignalSpy downs(&kb, &NXPianoKeyboard::OnMouseDown);
    QTest::mousePress(&kb, Qt::LeftButton, Qt::NoModifier, QPoint(1, 30));
    QTest::mousePress(&kb, Qt::LeftButton, Qt::NoModifier, QPoint(300, 50));  // past the last key shown
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(downs.count(), 0);
    EXPECT_EQ(SelectedOf(kb), std::vector<int>{12});
}

TEST(PianoKeyboard, SelectionRules) {
    NXPianoKeyboard kb;
    kb.resize(400, 65);
    EXPECT_EQ(SelectedOf(kb), std::vector<int>{1});  // key 1 at creation
    kb.SetSelectedKey(30);
    EXPECT_EQ(SelectedOf(kb), std::vector<int>{30});
    kb.SetSelectedKey(0);
    kb.SetSelectedKey(128);
    EXPECT_EQ(kb.SelectedKey(), 30);

    // A new bottom key deselects what lies below it; single mode then falls back
    // to the bottom key.
    kb.SetBottomKey(36);
    EXPECT_EQ(SelectedOf(kb), std::vector<int>{36});
    kb.SetBottomKey(0);
    kb.SetBottomKey(200);
    EXPECT_EQ(kb.BottomKey(), 36);

    kb.SetInputMode(kbMultiple);
    kb.ClearKeys();
    EXPECT_EQ(kb.SelectedKeysCount(), 0);
    EXPECT_EQ(kb.SelectedKeys(0), 0);
    kb.SetSelectedKey(40);
    EXPECT_EQ(kb.SelectedKey(), 40);
    kb.SetInputMode(kbMomentary);
    EXPECT_EQ(kb.SelectedKeysCount(), 0);
    kb.SetInputMode(kbSingle);
    EXPECT_EQ(SelectedOf(kb), std::vector<int>{36});
}

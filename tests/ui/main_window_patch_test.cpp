/*
 * Contraptions made through the main window's New items are checked for where they are placed,
 * their captions, and their wiring in the engine. An inlet takes only one wire, and the maker
 * refuses a second SoundOut. Deleting a node removes its wires and the contraption, and deleting
 * SoundOut turns the audio-out controls off. A right click on a node enables Edit, and a double
 * click also opens the node's editor.
 */
#include <QToolButton>

#include "main_window_fixture.h"

namespace {
// Compared with the last message the window shows after the refused make at 257.
const char* const SecondSoundOut = "Object instansiation failed!: Sorry, you are only permitted to create one "
                                   "instance of the SoundOut object.";
}

TEST_F(MainWindowTest, ContraptionsFromTheNewMenuAreWiredInTheEngine) {
    NXPatcherNode* gen = Add("TestGen", 20, 20);
    NXPatcherNode* ring = Add("RingAM", 20, 110);
    NXPatcherNode* out = Add("SoundOut", 20, 200);
    ASSERT_TRUE(gen && ring && out);
    EXPECT_EQ(gen->Caption, "TestGen_1");
    EXPECT_EQ(ring->Caption, "RingAM_1");
    // Unlike the numbered captions above, the single SoundOut has no suffix.
    EXPECT_EQ(out->Caption, "SoundOut");
    EXPECT_EQ(gen->Left(), 20);  // placed where the pane was last pressed
    EXPECT_EQ(ring->Top(), 110);
    EXPECT_EQ(Of(ring)->Processor()->Context(), &engine->Context());

    Wire(gen, 0, ring, 0);
    Wire(ring, 0, out, 0);
    Wire(ring, 0, out, 1);
    ASSERT_EQ(patcher->ConnectionCount(), 3);
    EXPECT_TRUE(Feeds(gen, 0, ring, 0));
    EXPECT_TRUE(Feeds(ring, 0, out, 0));
    EXPECT_TRUE(Feeds(ring, 0, out, 1));
    // An inlet takes one wire: a second one into RingAM's inlet 0 is refused.
    Wire(gen, 0, ring, 0);
    EXPECT_EQ(patcher->ConnectionCount(), 3);
    // Either flag counts as unsaved work after the wiring.
    EXPECT_TRUE(form->Document().Modified() || form->PatcherModified());

    // After a press the SoundOut item is off; the maker itself refuses a second one.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_FALSE(form->findChild<QAction*>("NewSoundOut")->isEnabled());
    EXPECT_TRUE(form->findChild<QAction*>("NewSoundIn")->isEnabled());
    // Called directly, so the disabled menu item is bypassed and the maker's own refusal is
    // exercised: the node count stays 3.
    form->CreateContraption("SoundOut");
    EXPECT_EQ(patcher->NodeCount(), 3);
    ASSERT_FALSE(form->messages.empty());
    EXPECT_EQ(form->messages.back(), SecondSoundOut);

    // Deleting RingAM takes its wires out of the engine and the contraption away.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Body(ring));
    QTest::keyClick(patcher, Qt::Key_Delete);
    EXPECT_EQ(patcher->NodeCount(), 2);
    // All three wires touched RingAM, so none is left.
    EXPECT_EQ(patcher->ConnectionCount(), 0);
    EXPECT_FALSE(Of(out)->Processor()->InletConnected(0));
    EXPECT_EQ(TContraptionFactory::Instance().FindContraption("RingAM_1"), nullptr);

    // Deleting SoundOut turns the audio-out controls off again.
    EXPECT_TRUE(form->findChild<QAction*>("StartDACsItem")->isEnabled());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Body(out));
    QTest::keyClick(patcher, Qt::Key_Delete);
    EXPECT_FALSE(engine->SoundOutExists());
    EXPECT_FALSE(form->findChild<QAction*>("StartDACsItem")->isEnabled());
    EXPECT_FALSE(form->findChild<QToolButton*>("DACsSpeedButton")->isEnabled());
}

TEST_F(MainWindowTest, PressOnANodeEnablesEditWhichOpensItsEditor) {
    NXPatcherNode* gen = Add("TestGen", 40, 40);
    ASSERT_TRUE(gen);
    QAction* edit = Action("PatcherEditItem");
    // Edit is first disabled by an empty-space press, so its enabling afterwards comes from the
    // right click on the node.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_FALSE(edit->isEnabled());
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, Body(gen));
    EXPECT_TRUE(edit->isEnabled());
    // The right click may open the popup menu, which is closed here before Edit is triggered.
    if (QMenu* popup = form->findChild<QMenu*>("PatcherPopup")) popup->close();
    edit->trigger();
    EXPECT_TRUE(Of(gen)->EditorState().EditorOpen());
    // The editor is closed first, so the next check shows that the double click reopened it.
    Of(gen)->EditorState().CloseEditor();
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, Body(gen));
    EXPECT_TRUE(Of(gen)->EditorState().EditorOpen());
}

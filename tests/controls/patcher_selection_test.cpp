// Selecting nodes and wires: clicks, Shift-clicks, the rubber band, Ctrl+A, and
// dragging the selection.
#include "patcher_fixture.h"

namespace {

// Keeps the panel's own selection order, so tests check order as well as membership.
std::vector<NXPatcherNode*> Selected(const NXPatcherPanel* panel) {
    std::vector<NXPatcherNode*> nodes;
    for (int i = 0; i < panel->SelectedNodeCount(); ++i) nodes.push_back(panel->SelectedNodes(i));
    return nodes;
}

}  // namespace

using Selection = PatcherTest;

TEST_F(Selection, ShiftClickKeepsTheOnlySelectedNodeAndRemovesOneOfTwo) {
    NXPatcherNode* a = Add(20, 20, "A", 1, 1);
    NXPatcherNode* b = Add(150, 20, "B", 1, 1);  // AddNode leaves B the only selected node

    // A Shift-click on the only selected node keeps it selected instead of leaving the selection
    // empty.
    Click(Body(b), Qt::ShiftModifier);
    EXPECT_EQ(Selected(panel), std::vector<NXPatcherNode*>{b});
    EXPECT_TRUE(b->Selected);

    Click(Body(a), Qt::ShiftModifier);
    // A Shift-clicked node is appended after the ones already selected.
    EXPECT_EQ(Selected(panel), (std::vector<NXPatcherNode*>{b, a}));

    // With two selected, the same Shift-click removes B.
    Click(Body(b), Qt::ShiftModifier);
    EXPECT_EQ(Selected(panel), std::vector<NXPatcherNode*>{a});
    EXPECT_FALSE(b->Selected);
    EXPECT_TRUE(a->Selected);
}

TEST_F(Selection, PressingANodeBringsItToTheFront) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 0);
    NXPatcherNode* b = Add(30, 25, "B", 0, 0);  // overlaps A, drawn above it
    Click(Body(a) + QPoint(-5, 0));             // on A only
    // Nodes(0) is the bottom of the stack, so after the press A sits at index 1, the top.
    EXPECT_EQ(panel->Nodes(1), a);
    EXPECT_EQ(panel->Nodes(0), b);
    // Where they overlap, the topmost node (now A) takes the press.
    Click(QPoint(b->Left() + 2, b->Top() + 8));
    // The press lies inside both nodes; only A, now on top, is selected.
    EXPECT_EQ(Selected(panel), std::vector<NXPatcherNode*>{a});
}

TEST_F(Selection, ClickOnEmptySpaceDeselectsOnlyWhenThePanelHadFocus) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 0);
    elsewhere->setFocus();
    ASSERT_FALSE(panel->hasFocus());

    // The panel had no focus, so this first click only takes it and keeps A selected.
    Click(QPoint(300, 250));  // only gives the panel focus
    EXPECT_TRUE(panel->hasFocus());
    EXPECT_EQ(Selected(panel), std::vector<NXPatcherNode*>{a});

    // With focus, the same click on empty space clears the selection.
    Click(QPoint(300, 250));
    EXPECT_EQ(panel->SelectedNodeCount(), 0);
    EXPECT_FALSE(a->Selected);
}

TEST_F(Selection, ClickOnOneOfSeveralSelectedNodesSelectsItAlone) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 0);
    NXPatcherNode* b = Add(150, 20, "B", 0, 0);
    panel->SelectAll();
    // Clears the flag so that the final check sees only what the click did.
    panel->SetModified(false);
    Click(Body(a));
    EXPECT_EQ(Selected(panel), std::vector<NXPatcherNode*>{a});
    EXPECT_FALSE(b->Selected);
    EXPECT_FALSE(panel->Modified());  // nothing moved
}

TEST_F(Selection, DoubleClickReportsThePointOfTheNodeUnderIt) {
    Add(20, 20, "A", 0, 0);
    NXPatcherNode* b = Add(150, 20, "B", 0, 0);
    QPoint pressed(-1, -1);
    int doubleClicks = 0;
    // OnDblClick carries no position, so the press position is recorded here and resolved through
    // NodeAt, which returns an index into Nodes.
    QObject::connect(panel, &NXPatcherPanel::OnMouseDown,
                     [&](NXPatcherPanel*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { pressed = {x, y}; });
    QObject::connect(panel, &NXPatcherPanel::OnDblClick, [&](NXPatcherPanel*) {
        ++doubleClicks;
        EXPECT_EQ(panel->Nodes(panel->NodeAt(pressed.x(), pressed.y())), b);
    });
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, Body(b));
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(pressed, Body(b));
    // Both lambdas refer to locals of this test; disconnecting them stops later emissions from
    // reaching those locals.
    QObject::disconnect(panel, &NXPatcherPanel::OnMouseDown, nullptr, nullptr);
    QObject::disconnect(panel, &NXPatcherPanel::OnDblClick, nullptr, nullptr);
}

TEST_F(Selection, DraggingMovesEverySelectedNodeAndItsWires) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    NXPatcherNode* b = Add(150, 20, "B", 0, 0);
    NXPatcherNode* c = Add(60, 150, "C", 1, 0);
    NXPatcherConnection* wire = panel->AddConnection(a, 0, c, 0);
    panel->SelectAll();
    // Of the three selected nodes, the Shift-click removes only C.
    Click(Body(c), Qt::ShiftModifier);  // A and B stay selected
    panel->SetModified(false);
    const QPoint from = Body(a);
    // The drag ends 30 pixels right of and 40 pixels below the press, so each selected node moves
    // by (30, 40): A from (20, 20) to (50, 60), and B from (150, 20) to (180, 60).
    twtest::Drag(viewport, from, {from + QPoint(5, 3), from + QPoint(30, 40)});

    EXPECT_EQ(a->Left(), 50);
    EXPECT_EQ(a->Top(), 60);
    EXPECT_EQ(b->Left(), 180);
    EXPECT_EQ(b->Top(), 60);
    EXPECT_EQ(c->Left(), 60);  // not selected, not moved
    // The wire's start follows A's outlet to its new place.
    EXPECT_EQ(wire->StartPoint(), PatcherOutletPoint(a->BoundsRect, 0));
    EXPECT_EQ(Selected(panel), (std::vector<NXPatcherNode*>{a, b}));
    EXPECT_TRUE(panel->Modified());
}

TEST_F(Selection, RubberBandSelectsOverlappingNodesAndLeavesNoTrace) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 0);
    NXPatcherNode* b = Add(120, 30, "B", 0, 0);
    NXPatcherNode* c = Add(250, 200, "C", 0, 0);
    Click(QPoint(300, 250));  // focus
    const QImage before = twtest::Grab(viewport);
    // The corner is 5 pixels into B and 1 row below its top, so the band from (10, 10) touches A
    // and B but not C.
    const QPoint start(10, 10), corner(b->Left() + 5, b->Top() + 1);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    twtest::SendMove(viewport, QPoint(15, 15));
    twtest::SendMove(viewport, corner);
    EXPECT_EQ(Selected(panel), (std::vector<NXPatcherNode*>{a, b}));
    EXPECT_FALSE(c->Selected);
    // The band's outline shows while dragging (XOR with grey changes the pixel)...
    const QImage during = twtest::Grab(viewport);
    // (12, 10) lies on the band's top edge.
    EXPECT_NE(twtest::Pixel(during, 12, 10), twtest::Pixel(before, 12, 10));
    // ...and shrinking the band deselects what it no longer touches.
    twtest::SendMove(viewport, QPoint(a->Right() - 1, 40));
    EXPECT_EQ(Selected(panel), std::vector<NXPatcherNode*>{a});
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(a->Right() - 1, 40));
    const QImage after = twtest::Grab(viewport);
    // After release, pixels on the old top edge (12, 10) and left edge (10, 30) match the image
    // grabbed before.
    EXPECT_EQ(twtest::Pixel(after, 12, 10), twtest::Pixel(before, 12, 10));
    EXPECT_EQ(twtest::Pixel(after, 10, 30), twtest::Pixel(before, 10, 30));
}

TEST_F(Selection, WiresAreSelectedByClickAndToggledByShiftClick) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    NXPatcherNode* b = Add(20, 150, "B", 1, 0);
    NXPatcherConnection* wire = panel->AddConnection(a, 0, b, 0);
    // A and B share Left 20, so outlet 0 and inlet 0 have the same x and the wire is vertical. The
    // point halfway down lies on it.
    const QPoint onWire(wire->StartPoint().X, (wire->StartPoint().Y + wire->EndPoint().Y) / 2);

    Click(onWire);
    EXPECT_TRUE(wire->Selected);
    EXPECT_EQ(panel->SelectedConnectionCount(), 1);
    EXPECT_EQ(panel->SelectedNodeCount(), 0);  // selecting a wire alone deselects the nodes
    // Shift-click on a selected wire deselects it.
    Click(onWire, Qt::ShiftModifier);
    EXPECT_FALSE(wire->Selected);
    EXPECT_EQ(panel->SelectedConnectionCount(), 0);
}

TEST_F(Selection, CtrlASelectsEveryNodeButNoWire) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    NXPatcherNode* b = Add(20, 150, "B", 1, 0);
    panel->AddConnection(a, 0, b, 0);
    // The key event goes to the focused panel.
    panel->setFocus();
    QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Selected(panel), (std::vector<NXPatcherNode*>{a, b}));
    EXPECT_EQ(panel->SelectedConnectionCount(), 0);
}

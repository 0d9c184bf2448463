// The content extent, the scroll bars and scrolling, which moves the nodes.
#include <QScrollBar>

#include "patcher_fixture.h"

using Extent = PatcherTest;

TEST_F(Extent, WithoutNodesTheExtentIsTheVisibleAreaAndBothBarsAreDisabled) {
    panel->UpdateExtent();
    const QSize visible = panel->VisibleSize();
    EXPECT_EQ(panel->ExtentLeft(), 0);
    EXPECT_EQ(panel->ExtentTop(), 0);
    EXPECT_EQ(panel->ExtentRight(), visible.width());
    EXPECT_EQ(panel->ExtentBottom(), visible.height());
    EXPECT_FALSE(panel->horizontalScrollBar()->isEnabled());
    EXPECT_FALSE(panel->verticalScrollBar()->isEnabled());
    EXPECT_TRUE(panel->horizontalScrollBar()->isVisible());  // shown, though disabled
}

TEST_F(Extent, ANodeDraggedPastTheLeftEdgeCanBeScrolledBackIntoView) {
    NXPatcherNode* n = Add(100, 100, "N", 1, 1);
    const QPoint from = Body(n);
    twtest::Drag(viewport, from, {from + QPoint(-80, 0), from + QPoint(-150, 0)});
    ASSERT_EQ(n->Left(), -50);

    // The release updated the extent: 3 pixels around the node, and the bar can reach it.
    EXPECT_EQ(panel->ExtentLeft(), -53);
    QScrollBar* bar = panel->horizontalScrollBar();
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->value(), 53);

    bar->setValue(0);  // scroll to the start: the content moves right, nodes with it
    EXPECT_EQ(n->Left(), 3);
    EXPECT_EQ(panel->ExtentLeft(), 0);
    EXPECT_EQ(panel->ExtentWidth() - panel->VisibleSize().width(), bar->maximum());
}

TEST_F(Extent, ScrollByMovesNodesWiresAndTheExtent) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    NXPatcherNode* b = Add(20, 150, "B", 1, 0);
    NXPatcherConnection* wire = panel->AddConnection(a, 0, b, 0);
    panel->UpdateExtent();
    const int right = panel->ExtentRight();
    panel->ScrollBy(-10, -5);
    EXPECT_EQ(a->Left(), 10);
    EXPECT_EQ(b->Top(), 145);
    EXPECT_EQ(wire->EndPoint(), PatcherInletPoint(b->BoundsRect, 0));
    EXPECT_EQ(panel->ExtentLeft(), -10);
    EXPECT_EQ(panel->ExtentTop(), -5);
    EXPECT_LT(right - 10, panel->VisibleSize().width());
    EXPECT_EQ(panel->ExtentRight(), panel->VisibleSize().width());  // never less than the visible area
}

TEST_F(Extent, GrowingTheWindowClosesEmptySpaceAndScrollsBackWhenAllFits) {
    NXPatcherNode* near = Add(10, 100, "Near", 0, 0);
    NXPatcherNode* far = Add(500, 100, "Far", 0, 0);
    panel->UpdateExtent();
    QScrollBar* bar = panel->horizontalScrollBar();
    ASSERT_TRUE(bar->isEnabled());
    bar->setValue(bar->maximum());  // the far node at the right edge
    EXPECT_EQ(far->Right() + 3, panel->VisibleSize().width());

    panel->resize(panel->width() + 60, panel->height());
    EXPECT_EQ(far->Right() + 3, panel->VisibleSize().width());  // no empty space on the right
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LT(near->Left(), 0);

    // Everything fits: the content moves back to the origin. Positions are kept
    // in client pixels, so the near node ends 3 pixels in, at the extent's margin.
    panel->resize(800, panel->height());
    EXPECT_EQ(near->Left(), 3);
    EXPECT_EQ(far->Left() - near->Left(), 490);
    EXPECT_EQ(panel->ExtentLeft(), 0);
    EXPECT_FALSE(bar->isEnabled());
}

// What the patcher paints: node fill and bevels by selection and focus, wires,
// and the highlight of the socket under the pointer.
#include "patcher_fixture.h"

namespace {

struct Colors {
    // caption, window and ink hold the Highlight, Base and Text roles. Each colour passes through
    // twtest::Rgb so that it compares equal to grabbed pixels.
    QColor face, light, dark, shadow, caption, window, ink;
};

Colors ColorsOf(const QWidget* w) {
    const QPalette& p = w->palette();
    return {twtest::Rgb(p.color(QPalette::Button)),    twtest::Rgb(p.color(QPalette::Light)),
            twtest::Rgb(p.color(QPalette::Dark)),      twtest::Rgb(p.color(QPalette::Shadow)),
            twtest::Rgb(p.color(QPalette::Highlight)), twtest::Rgb(p.color(QPalette::Base)),
            twtest::Rgb(p.color(QPalette::Text))};
}

}  // namespace

using Drawing = PatcherTest;

TEST_F(Drawing, SelectedNodeOnAFocusedPanelIsFilledWithTheActiveCaptionColour) {
    const Colors c = ColorsOf(panel);
    NXPatcherNode* n = Add(40, 40, "Node", 0, 0);  // selected by AddNode
    // A point inside the node, clear of its two-pixel bevel on the right.
    const QPoint inside(n->Right() - 4, n->Top() + 8);
    panel->setFocus();
    EXPECT_EQ(twtest::Pixel(twtest::Grab(viewport), inside.x(), inside.y()), c.caption);
    // Moving focus to another widget takes it from the panel.
    elsewhere->setFocus();  // without focus a selected node looks like any other
    EXPECT_EQ(twtest::Pixel(twtest::Grab(viewport), inside.x(), inside.y()), c.face);
    panel->setFocus();
    panel->DeselectAll();
    EXPECT_EQ(twtest::Pixel(twtest::Grab(viewport), inside.x(), inside.y()), c.face);
}

TEST_F(Drawing, NodeBodyHasARaisedTwoPixelBorder) {
    const Colors c = ColorsOf(panel);
    NXPatcherNode* n = Add(40, 40, "", 0, 0);
    panel->DeselectAll();
    ASSERT_EQ(n->Width(), 14);
    const QImage image = twtest::Grab(viewport);
    const int y = n->Top() + n->Height() / 2;
    EXPECT_EQ(twtest::Pixel(image, n->Left(), y), c.face);
    EXPECT_EQ(twtest::Pixel(image, n->Left() + 1, y), c.light);
    EXPECT_EQ(twtest::Pixel(image, n->Right() - 2, y), c.dark);
    EXPECT_EQ(twtest::Pixel(image, n->Right() - 1, y), c.shadow);
    // Right() is one past the last painted column: Left() is face, then light, and the last two
    // columns are dark and shadow.
    EXPECT_EQ(twtest::Pixel(image, n->Right(), y), c.window);  // 14 pixels and no more
    // The bottom row of the body is shadow. The row below it is background because the node has no
    // outlets.
    EXPECT_EQ(twtest::Pixel(image, n->Left() + 5, n->Bottom() - 5), c.shadow);
    EXPECT_EQ(twtest::Pixel(image, n->Left() + 5, n->Bottom() - 4), c.window);  // no outlet tab
    EXPECT_EQ(twtest::Pixel(image, n->Left() + 5, n->Top() + 3), c.window);     // no inlet strip
}

TEST_F(Drawing, WiresUseTheWindowTextColourAndSelectedOnesAreTwoPixelsWide) {
    const Colors c = ColorsOf(panel);
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    NXPatcherNode* b = Add(20, 150, "B", 1, 0);
    NXPatcherConnection* wire = panel->AddConnection(a, 0, b, 0);
    panel->setFocus();
    // A and B share x = 20, so the wire is vertical and this point lies halfway down it in its
    // start column.
    const int x = wire->StartPoint().X, y = (wire->StartPoint().Y + wire->EndPoint().Y) / 2;
    QImage image = twtest::Grab(viewport);
    EXPECT_EQ(twtest::Pixel(image, x, y), c.ink);
    EXPECT_EQ(twtest::Pixel(image, x - 1, y), c.window);
    EXPECT_EQ(twtest::Pixel(image, x + 1, y), c.window);
    // The thin wire reaches the row just above the destination.
    EXPECT_EQ(twtest::Pixel(image, x, b->Top() - 1), c.ink);

    Click(QPoint(x, y));
    ASSERT_TRUE(wire->Selected);
    image = twtest::Grab(viewport);
    // Counts how many of the three adjacent pixels are inked. A selected wire must ink exactly
    // two.
    const int inked = (twtest::Pixel(image, x - 1, y) == c.ink) + (twtest::Pixel(image, x, y) == c.ink) +
                      (twtest::Pixel(image, x + 1, y) == c.ink);
    EXPECT_EQ(inked, 2);
}

TEST_F(Drawing, TheSocketUnderThePointerIsHighlighted) {
    const Colors c = ColorsOf(panel);
    NXPatcherNode* n = Add(40, 40, "Node", 2, 2);
    panel->setFocus();
    panel->DeselectAll();
    const QPoint inletSpot(n->Left() + 20 + 12, n->Top() + 2);   // inside inlet 1's spot
    const QPoint outletSpot(n->Left() + 12, n->Bottom() - 3);    // inside outlet 0's spot
    auto at = [&](QPoint p) { return twtest::Pixel(twtest::Grab(viewport), p.x(), p.y()); };
    EXPECT_EQ(at(inletSpot), c.face);
    EXPECT_EQ(at(outletSpot), c.face);

    twtest::SendMove(viewport, Inlet(n, 1), Qt::NoButton);
    EXPECT_EQ(at(inletSpot), c.shadow);
    // The highlight leaves the inlet as soon as the pointer reaches the outlet.
    twtest::SendMove(viewport, Outlet(n, 0), Qt::NoButton);  // moves the highlight
    EXPECT_EQ(at(inletSpot), c.face);
    EXPECT_EQ(at(outletSpot), c.shadow);
    // Over the body no socket is highlighted.
    twtest::SendMove(viewport, Body(n), Qt::NoButton);
    EXPECT_EQ(at(outletSpot), c.face);
}

TEST_F(Drawing, ColoursFollowAPaletteChange) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    NXPatcherNode* b = Add(20, 150, "B", 1, 0);
    NXPatcherConnection* wire = panel->AddConnection(a, 0, b, 0);
    QPalette dark = panel->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    // The next paint must use the new palette, not colours taken from the old one.
    panel->setPalette(dark);
    const QImage image = twtest::Grab(viewport);
    const int x = wire->StartPoint().X, y = (wire->StartPoint().Y + wire->EndPoint().Y) / 2;
    EXPECT_EQ(twtest::Pixel(image, x, y), QColor(220, 220, 220));
    // A point 20 pixels to the side of the wire, where the new Base colour is expected.
    EXPECT_EQ(twtest::Pixel(image, x + 20, y), QColor(30, 30, 30));
}

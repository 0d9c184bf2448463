// Drawing wires between sockets with the mouse, and the owner's veto.
#include "patcher_fixture.h"

using Wiring = PatcherTest;

TEST_F(Wiring, OutletToInletOfAnotherNodeMakesAWireAndSetsModified) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 2);
    NXPatcherNode* b = Add(60, 120, "B", 3, 0);
    panel->SetModified(false);

    Wire(Outlet(a, 1), Inlet(b, 2));

    EXPECT_EQ(log, std::vector<std::string>{"create A.1->B.2"});
    ASSERT_EQ(panel->ConnectionCount(), 1);
    const NXPatcherConnection* c = panel->Connections(0);
    EXPECT_TRUE(c->Attached());
    EXPECT_EQ(c->StartPoint(), PatcherOutletPoint(a->BoundsRect, 1));
    EXPECT_EQ(c->EndPoint(), PatcherInletPoint(b->BoundsRect, 2));
    EXPECT_EQ(a->Connections(), std::vector<NXPatcherConnection*>{panel->Connections(0)});
    EXPECT_EQ(b->Connections(), std::vector<NXPatcherConnection*>{panel->Connections(0)});
    EXPECT_TRUE(panel->Modified());
}

TEST_F(Wiring, InletToOutletRunsTheWireFromTheOutlet) {
    NXPatcherNode* a = Add(20, 20, "A", 1, 1);
    NXPatcherNode* b = Add(150, 150, "B", 1, 1);
    // Pressed on the node's very left edge, which still belongs to inlet 0.
    Wire(QPoint(a->Left(), a->Top()), Outlet(b, 0));
    EXPECT_EQ(log, std::vector<std::string>{"create B.0->A.0"});
    EXPECT_EQ(panel->ConnectionCount(), 1);
}

TEST_F(Wiring, ReleasesThatMustNotMakeAWire) {
    struct Case {
        const char* what;
        int from;  // 0: outlet of A, 1: inlet of A
        std::vector<int> path;  // 0: A's own inlet, 1: B's inlet, 2: B's outlet, 3: empty space, 4: B's body
    };
    const Case cases[] = {
        {"outlet to an inlet of the same node", 0, {0}},
        {"outlet to an outlet", 0, {2}},
        {"inlet to an inlet", 1, {1}},
        {"outlet to empty space", 0, {3}},
        {"outlet to a body", 0, {4}},
        // A highlight on another node's inlet must not survive onto the anchor node.
        {"over another inlet, then onto the anchor's own inlet", 0, {1, 0}},
        // Nor onto an outlet of another node, which cannot take this wire's end.
        {"over an inlet, then onto an outlet", 0, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel->Clear();
        log.clear();
        NXPatcherNode* a = Add(20, 100, "A", 2, 2);
        NXPatcherNode* b = Add(40, 20, "B", 2, 2);
        const QPoint targets[] = {Inlet(a, 1), Inlet(b, 0), Outlet(b, 0), QPoint(350, 250), Body(b)};
        const QPoint start = c.from == 0 ? Outlet(a, 0) : Inlet(a, 0);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
        QPoint last = start;
        for (int t : c.path) {  // straight from one target to the next
            twtest::SendMove(viewport, targets[t]);
            last = targets[t];
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, last);
        EXPECT_TRUE(log.empty()) << log.front();
        EXPECT_EQ(panel->ConnectionCount(), 0);
    }
}

TEST_F(Wiring, VetoedWireIntoAnOccupiedInletLeavesNothing) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    NXPatcherNode* b = Add(120, 20, "B", 0, 1);
    NXPatcherNode* c = Add(60, 140, "C", 1, 0);
    panel->AddConnection(a, 0, c, 0);
    panel->SetModified(false);

    Wire(Outlet(b, 0), Inlet(c, 0));

    // The owner heard of the wire and refused it: nothing of it remains.
    EXPECT_EQ(log, std::vector<std::string>{"create B.0->C.0"});
    ASSERT_EQ(panel->ConnectionCount(), 1);
    EXPECT_EQ(panel->Connections(0)->Source(), a);
    EXPECT_TRUE(b->Connections().empty());
    EXPECT_EQ(c->Connections().size(), 1u);
    EXPECT_FALSE(panel->Modified());
}

TEST_F(Wiring, RubberLineFollowsThePointerAndVanishesOnRelease) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    const QPoint start = Outlet(a, 0);
    const QPoint far(300, 250);
    const QColor background = twtest::Rgb(panel->palette().color(QPalette::Base));
    const QColor ink = twtest::Rgb(panel->palette().color(QPalette::Text));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    twtest::SendMove(viewport, far);
    const NXPatcherPoint anchor = PatcherOutletPoint(a->BoundsRect, 0);
    const QPoint onLine((anchor.X + far.x()) / 2, (anchor.Y + far.y()) / 2);
    // Somewhere within a pixel of the line's midpoint the line is drawn.
    auto inkNear = [&](const QImage& image) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (twtest::Pixel(image, onLine.x() + dx, onLine.y() + dy) == ink) return true;
        return false;
    };
    EXPECT_TRUE(inkNear(twtest::Grab(viewport)));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, far);
    const QImage after = twtest::Grab(viewport);
    EXPECT_FALSE(inkNear(after));
    EXPECT_EQ(twtest::Pixel(after, onLine.x(), onLine.y()), background);
}

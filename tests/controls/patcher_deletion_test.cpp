// Deleting wires and nodes: the order of the owner's signals, the Delete key,
// Clear, vetoes, and the panel's own destruction.
#include "patcher_fixture.h"

using Deletion = PatcherTest;

// Deleting M logs its four wires newest first (A.1->M.2 was added last), and the node only after
// all of them.
TEST_F(Deletion, NodeWithThreeWiresLosesItsWiresLastFirstThenItself) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 2);
    NXPatcherNode* b = Add(150, 20, "B", 0, 1);
    NXPatcherNode* m = Add(60, 120, "M", 3, 1);
    NXPatcherNode* out = Add(60, 220, "Out", 1, 0);
    panel->AddConnection(a, 0, m, 0);
    panel->AddConnection(b, 0, m, 1);
    panel->AddConnection(m, 0, out, 0);
    panel->AddConnection(a, 1, m, 2);
    // Cleared here so that the later Modified check proves the deletion itself set the flag.
    panel->SetModified(false);

    EXPECT_TRUE(panel->DeleteNode(m));

    EXPECT_EQ(log, (std::vector<std::string>{"delete A.1->M.2", "delete M.0->Out.0", "delete B.0->M.1",
                                             "delete A.0->M.0", "delete node M"}));
    EXPECT_EQ(panel->NodeCount(), 3);
    EXPECT_EQ(panel->ConnectionCount(), 0);
    // The wires are also gone from the other ends' lists, not only from M's.
    EXPECT_TRUE(a->Connections().empty());
    EXPECT_TRUE(out->Connections().empty());
    EXPECT_TRUE(panel->Modified());
}

TEST_F(Deletion, DeleteKeyRemovesSelectedWiresThenSelectedNodes) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    NXPatcherNode* b = Add(200, 20, "B", 0, 1);
    NXPatcherNode* c = Add(100, 150, "C", 2, 0);
    NXPatcherConnection* ac = panel->AddConnection(a, 0, c, 0);
    panel->AddConnection(b, 0, c, 1);
    // Select the wire A->C, then add node B with Shift (the wire stays selected).
    const QPoint onWire = Between(QPoint(ac->StartPoint().X, ac->StartPoint().Y), QPoint(ac->EndPoint().X, ac->EndPoint().Y));
    Click(onWire);
    ASSERT_TRUE(ac->Selected);
    Click(Body(b), Qt::ShiftModifier);
    ASSERT_EQ(panel->SelectedNodeCount(), 1);
    // Drops the entries from setting up, so only the effects of the key are compared.
    log.clear();

    QTest::keyClick(panel, Qt::Key_Delete);

    // The selected wire goes first. Then deleting B takes its own wire B.0->C.1, and then B
    // itself. A and C remain.
    EXPECT_EQ(log, (std::vector<std::string>{"delete A.0->C.0", "delete B.0->C.1", "delete node B"}));
    EXPECT_EQ(panel->NodeCount(), 2);
    EXPECT_EQ(panel->ConnectionCount(), 0);
    EXPECT_EQ(panel->SelectedNodeCount(), 0);
    EXPECT_EQ(panel->SelectedConnectionCount(), 0);
}

TEST_F(Deletion, AVetoedWireStaysAndKeepsItsNode) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    NXPatcherNode* b = Add(20, 150, "B", 1, 0);
    panel->AddConnection(a, 0, b, 0);
    // Makes the fixture's owner refuse every wire deletion it is asked about.
    vetoWireDeletion = true;

    EXPECT_FALSE(panel->DeleteNode(b));
    // The wire deletion is asked for once. Because the wire stays, the node is not deleted and
    // DeleteNode answers false.
    EXPECT_EQ(log, std::vector<std::string>{"delete A.0->B.0"});
    EXPECT_EQ(panel->NodeCount(), 2);
    ASSERT_EQ(panel->ConnectionCount(), 1);
    EXPECT_EQ(b->Connections().size(), 1u);

    // Clear stops rather than loop forever on a wire the owner keeps.
    log.clear();
    panel->Clear();
    EXPECT_EQ(log, std::vector<std::string>{"delete A.0->B.0"});
    EXPECT_EQ(panel->NodeCount(), 2);
}

TEST_F(Deletion, ClearDeletesEveryNodeFirstToLast) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 1);
    NXPatcherNode* b = Add(20, 150, "B", 1, 0);
    Add(200, 150, "C", 0, 0);
    panel->AddConnection(a, 0, b, 0);
    panel->SelectAll();
    log.clear();
    panel->Clear();
    // The wire goes before node A, which it leaves from. The nodes then go in the order they were
    // added.
    EXPECT_EQ(log, (std::vector<std::string>{"delete A.0->B.0", "delete node A", "delete node B", "delete node C"}));
    EXPECT_EQ(panel->NodeCount(), 0);
    EXPECT_EQ(panel->SelectedNodeCount(), 0);
}

TEST_F(Deletion, DestroyingThePanelDeletesWiresLastFirstThenNodesLastFirst) {
    NXPatcherNode* a = Add(20, 20, "A", 0, 2);
    NXPatcherNode* b = Add(20, 150, "B", 2, 0);
    panel->AddConnection(a, 0, b, 0);
    panel->AddConnection(a, 1, b, 1);
    vetoWireDeletion = true;  // cannot hold the panel's destruction up
    log.clear();
    delete panel;
    // The pointer no longer refers to the destroyed panel.
    panel = nullptr;
    // Wires go newest first, then nodes newest first, even though the veto is set.
    EXPECT_EQ(log, (std::vector<std::string>{"delete A.1->B.1", "delete A.0->B.0", "delete node B", "delete node A"}));
}

TEST_F(Deletion, DeletedNodesLeaveTheSelectionAndTheHover) {
    NXPatcherNode* a = Add(20, 20, "A", 1, 1);
    NXPatcherNode* b = Add(150, 20, "B", 1, 1);
    panel->SelectAll();
    // The pointer now rests on A's inlet, so deleting A must also drop that hover.
    twtest::SendMove(viewport, Inlet(a, 0), Qt::NoButton);  // A's inlet highlighted
    ASSERT_TRUE(panel->DeleteNode(a));
    EXPECT_EQ(panel->SelectedNodeCount(), 1);
    EXPECT_EQ(panel->SelectedNodes(0), b);
    // Moving away clears the highlight of a node that no longer exists: no crash.
    twtest::SendMove(viewport, QPoint(300, 250), Qt::NoButton);
    QTest::keyClick(panel, Qt::Key_Delete);
    EXPECT_EQ(panel->NodeCount(), 0);
    // A null node is rejected with false.
    EXPECT_FALSE(panel->DeleteNode(nullptr));
}

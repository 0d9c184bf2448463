// A patcher panel in an active window, with an owner that logs every structural
// signal and can veto like the main window does.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "controls/NXPatcherPanel.h"
#include "widget_test_support.h"

// Each test gets a fresh window holding the panel and a line edit. Every create-wire, delete-wire
// and delete-node signal is appended to log, so a test can compare the exact sequence of signals,
// and the two flags change how the handlers answer a veto.
class PatcherTest : public testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        // The window is 30 pixels taller than the panel, so the line edit at y 305 sits below the
        // panel's area.
        window_->resize(420, 330);
        panel = new NXPatcherPanel(window_.get());
        panel->setGeometry(0, 0, 400, 300);
        elsewhere = new QLineEdit(window_.get());  // somewhere else to hold the focus
        elsewhere->setGeometry(0, 305, 100, 20);
        // If ShowActive reports failure, the test stops before any mouse or focus input is
        // simulated.
        ASSERT_TRUE(twtest::ShowActive(window_.get()));
        // Clicks and drags are sent to this viewport, not to the panel itself.
        viewport = panel->viewport();

        QObject::connect(panel, &NXPatcherPanel::OnCreateConnection,
                         [this](NXPatcherPanel* sender, NXPatcherConnection* c, bool& abort) {
                             EXPECT_EQ(sender, panel);
                             // The handler expects abort to arrive false, so any veto comes from
                             // this handler alone.
                             EXPECT_FALSE(abort);
                             log.push_back("create " + Describe(c));
                             // The main window's rule: one wire per inlet.
                             if (refuseOccupiedInlets) {
                                 // Scans the existing wires for one that already ends at the same
                                 // inlet of the same node. The new wire is not yet in this list:
                                 // otherwise it would match itself and every wire would be
                                 // refused, yet the wiring tests see wires created.
                                 for (int i = 0; i < panel->ConnectionCount(); ++i) {
                                     const NXPatcherConnection* other = panel->Connections(i);
                                     if (other->Destination() == c->Destination() &&
                                         other->DestinationInlet() == c->DestinationInlet())
                                         abort = true;
                                 }
                             }
                         });
        QObject::connect(panel, &NXPatcherPanel::OnDeleteConnection,
                         [this](NXPatcherPanel*, NXPatcherConnection* c, bool& abort) {
                             EXPECT_FALSE(abort);
                             log.push_back("delete " + Describe(c));
                             // The deletion is logged either way; only vetoWireDeletion decides
                             // whether the panel keeps the wire.
                             abort = vetoWireDeletion;
                         });
        // Node deletion carries no abort flag, so it is only logged, by caption.
        QObject::connect(panel, &NXPatcherPanel::OnDeleteNode, [this](NXPatcherPanel*, NXPatcherNode* node) {
            log.push_back("delete node " + node->Caption.toStdString());
        });
    }

    // window_ is declared before log, so it would be destroyed after log. Resetting it here
    // destroys the panel while log still exists, because the panel's destruction can reach the
    // handlers above.
    void TearDown() override { window_.reset(); }  // the panel's destruction still logs into this fixture

    // For outlet 1 of A wired into inlet 2 of B, this gives "A.1->B.2".
    static std::string Describe(const NXPatcherConnection* c) {
        return c->Source()->Caption.toStdString() + "." + std::to_string(c->SourceOutlet()) + "->" +
               c->Destination()->Caption.toStdString() + "." + std::to_string(c->DestinationInlet());
    }

    // Passes nullptr as the last argument of AddNode.
    NXPatcherNode* Add(int x, int y, const char* caption, int inlets, int outlets) {
        return panel->AddNode(x, y, caption, inlets, outlets, nullptr);
    }
    // Points well inside a socket or the body.
    static QPoint Inlet(const NXPatcherNode* n, int i) { return {n->Left() + 20 * i + 12, n->Top() + 2}; }
    // Sockets are 20 pixels apart. Each point lands 12 pixels into slot i and 2 pixels inside the
    // top or bottom edge, within the inlet and outlet strips. For example, Left 20 and inlet 1
    // give x 52, which is socket (52 - 22) / 20 = 1.
    static QPoint Outlet(const NXPatcherNode* n, int i) { return {n->Left() + 20 * i + 12, n->Bottom() - 2}; }
    // For a node 30 pixels tall, y is Top + 15, below the inlet strip and above the outlet strip.
    static QPoint Body(const NXPatcherNode* n) { return {n->Left() + n->Width() / 2, n->Top() + n->Height() / 2}; }
    static QPoint Between(QPoint a, QPoint b) { return (a + b) / 2; }

    // Drags a wire between two sockets, passing over the midpoint.
    void Wire(QPoint from, QPoint to) { twtest::Drag(viewport, from, {Between(from, to), to}); }
    void Click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(viewport, Qt::LeftButton, modifiers, at);
    }

    std::unique_ptr<QWidget> window_;
    NXPatcherPanel* panel = nullptr;
    QWidget* viewport = nullptr;
    QLineEdit* elsewhere = nullptr;
    // Entries are in the order the signals were emitted.
    std::vector<std::string> log;
    // On by default, so a second wire into an occupied inlet is refused.
    bool refuseOccupiedInlets = true;
    // Off by default, so wire deletions go through.
    bool vetoWireDeletion = false;
};

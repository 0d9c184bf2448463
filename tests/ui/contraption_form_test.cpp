// The editor window base: header layout, dragging by the header, grid snapping,
// presses on controls, help and close.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>
#include <vector>

#include "../controls/widget_test_support.h"
#include "editor_test_support.h"
#include "framework/ui/helprequest.h"

using namespace twtest;

namespace {

// ContentPosition fills top and then left; they are swapped into a point so it compares directly
// with DragCase::start.
QPoint Content(const TContraptionForm* form) {
    int top = 0, left = 0;
    form->ContentPosition(top, left);
    return {left, top};
}

// Finds a child by object name and returns null when there is none.
template <class T = QWidget>
T* Part(QWidget* form, const char* name) {
    return form->findChild<T*>(name);
}

}  // namespace

TEST(ContraptionForm, HeaderBarHasItsPartsInPlace) {
    EditorRig rig;
    TKnobTestForm* form = rig.Open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->width(), 240);  // asked for 233
    EXPECT_EQ(form->height(), 70);  // 17 + 50, rounded up

    QWidget* header = Part(form, "QWHeaderPanel");
    QWidget* controls = Part(form, "QWHeaderControlsPanel");
    auto* label = Part<QLabel>(form, "QWFormLabel");
    auto* timer = form->findChild<QTimer*>("QWTimer");
    ASSERT_TRUE(header && controls && label && timer && Part(form, "QWBevel1"));
    EXPECT_EQ(header->geometry(), QRect(0, 0, 240, 17));
    EXPECT_EQ(controls->geometry().right(), 239);
    // The controls panel is right-aligned in the header: its right edge is the form's width of 240
    // minus 1.
    EXPECT_EQ(controls->width(), 72);
    EXPECT_EQ(label->pos(), QPoint(2, 1));
    EXPECT_EQ(label->text().toStdString(), rig.contraption->Name());
    EXPECT_TRUE(label->font().bold() && label->font().italic());
    EXPECT_EQ(Part(form, "QWPresetPanel")->geometry(), QRect(17, 1, 21, 13));
    EXPECT_EQ(Part(form, "QWHelpButton")->geometry(), QRect(42, 2, 13, 12));
    EXPECT_EQ(Part(form, "QWCloseButton")->geometry(), QRect(57, 2, 13, 12));
    EXPECT_EQ(timer->interval(), 100);
    // The timer exists once the form opens but is not running yet.
    EXPECT_FALSE(timer->isActive());
    // The body starts below the header, so the header never covers a control.
    EXPECT_GE(form->knob->mapTo(form, QPoint(0, 0)).y(), TContraptionForm::HeaderHeight);
}

// Header drags: the pointer moves through screen offsets from where it was
// pressed; after each move the window has moved by the expected amount.
struct DragCase {
    const char* name;
    QPoint start;  // window position in content coordinates
    std::vector<std::pair<QPoint, QPoint>> steps;  // pointer offset, window offset
    int scroll = 0;  // of the pane, both ways
};

// In these cases the window moves in whole tens toward the pointer once they are ten or more
// apart. Trace of the first case: at 14 it moves 10; at 11 it is 1 away and stays; at 20 it is 10
// away and moves to 20. Steps are counted from the start, not from the previous step.
TEST(ContraptionForm, HeaderDragsMoveInStepsOfTen) {
    const std::vector<DragCase> cases = {
        {"14 right, back 3, then 9 more", {100, 100}, {{{14, 0}, {10, 0}}, {{11, 0}, {10, 0}}, {{20, 0}, {20, 0}}}},
        {"9 pixels move nothing", {100, 100}, {{{9, 0}, {0, 0}}, {{9, -9}, {0, 0}}}},
        {"down 25, back up 17", {100, 100}, {{{0, 25}, {0, 20}}, {{0, 8}, {0, 10}}}},
        {"left beyond the content origin stops there and follows back at once",
         {20, 50},
         {{{-45, 0}, {-20, 0}}, {{-25, 0}, {-10, 0}}}},
        {"with the pane scrolled by 25",
         {100, 100},
         {{{14, 14}, {10, 10}}, {{-2, -2}, {0, 0}}, {{-10, -10}, {-10, -10}}},
         25},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        rig.contraption->EditorState().editorLeft = c.start.x();
        rig.contraption->EditorState().editorTop = c.start.y();
        rig.pane.SetHorzPosition(c.scroll);
        rig.pane.SetVertPosition(c.scroll);
        TKnobTestForm* form = rig.Open();
        ASSERT_EQ(Content(form), c.start);
        QWidget* header = Part(form, "QWHeaderPanel");
        const QPoint grab = header->mapToGlobal(QPoint(100, 8));
        // Cleared so the check after release sees only the drag's effect.
        rig.engine.ClearContraptionChanged();
        QTest::mousePress(header, Qt::LeftButton, Qt::NoModifier, header->mapFromGlobal(grab));
        for (const auto& [pointer, moved] : c.steps) {
            SendMove(header, header->mapFromGlobal(grab + pointer));
            EXPECT_EQ(Content(form) - c.start, moved) << "pointer at " << pointer.x() << "," << pointer.y();
        }
        QTest::mouseRelease(header, Qt::LeftButton, Qt::NoModifier, header->mapFromGlobal(grab + c.steps.back().first));
        // The engine is marked changed only when the drag actually moved the window.
        EXPECT_EQ(rig.engine.ContraptionChanged(), Content(form) != c.start);
    }
}

// The label and the controls panel pass drags on to the window: moving 23,31 moves it 20,30.
TEST(ContraptionForm, LabelAndButtonPanelDragTheWindowToo) {
    EditorRig rig;
    TKnobTestForm* form = rig.Open();
    for (const char* name : {"QWFormLabel", "QWHeaderControlsPanel"}) {
        QWidget* part = Part(form, name);
        const QPoint before = form->pos();
        const QPoint grab = part->mapToGlobal(QPoint(3, 3));
        QTest::mousePress(part, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        SendMove(part, part->mapFromGlobal(grab + QPoint(23, 31)));
        QTest::mouseRelease(part, Qt::LeftButton, Qt::NoModifier, part->mapFromGlobal(grab + QPoint(23, 31)));
        EXPECT_EQ(form->pos() - before, QPoint(20, 30)) << name;
    }
}

// Snapping floors the content coordinate, client plus scroll, to a multiple of 10 and never below
// 0. For 7 at scroll 25: 32 becomes 30, which is 5 in client terms. For -24: 1 becomes 0, which is
// -25. Sizes round up, so a width of 233 becomes 240 and 1 becomes 10.
TEST(ContraptionForm, PositionsSnapToTheContentGrid) {
    struct Case {
        int wanted, scroll, expected;
    };
    // Client coordinate wanted with the pane scrolled; the result lies on the
    // grid of the content and never before its origin, and a position already on
    // the grid stays.
    for (const Case& c : std::vector<Case>{{7, 25, 5},
                                           {35, 25, 35},
                                           {-5, 25, -5},
                                           {-30, 25, -25},
                                           {-24, 25, -25},
                                           {13, 0, 10},
                                           {-3, 0, 0},
                                           {19, 7, 13},
                                           {0, 0, 0}}) {
        const QRect r = TContraptionForm::SnappedBounds(QRect(c.wanted, c.wanted, 1, 1), c.scroll, c.scroll);
        EXPECT_EQ(r.topLeft(), QPoint(c.expected, c.expected)) << c.wanted << " at scroll " << c.scroll;
    }
    EXPECT_EQ(TContraptionForm::SnappedBounds(QRect(0, 0, 233, 40), 0, 0).size(), QSize(240, 40));
    EXPECT_EQ(TContraptionForm::SnappedBounds(QRect(0, 0, 1, 41), 0, 0).size(), QSize(10, 50));

    EditorRig rig;
    TKnobTestForm* form = rig.Open();
    rig.pane.SetVertPosition(25);
    ASSERT_EQ(rig.pane.VertPosition(), 25);
    rig.engine.ClearContraptionChanged();
    // Client 7 with scroll 25 is content 32, snapped to 30, which shows at y 5. A move counts as
    // an edit, so the current preset drops to -1.
    form->SetBounds(0, 7, form->width(), form->height());
    EXPECT_EQ(form->y(), 5);
    int top = 0, left = 0;
    form->ContentPosition(top, left);
    EXPECT_EQ(top, 30);
    EXPECT_TRUE(rig.engine.ContraptionChanged());
    EXPECT_EQ(rig.contraption->CurrentPreset(), -1);

    rig.engine.ClearContraptionChanged();
    form->resize(251, 75);  // an editor sizing itself still lands on the grid
    // 251 rounds up to 260 and 75 to 80, and the header follows the new width.
    EXPECT_EQ(form->size(), QSize(260, 80));
    EXPECT_EQ(Part(form, "QWHeaderPanel")->width(), 260);
    EXPECT_TRUE(rig.engine.ContraptionChanged());
}

TEST(ContraptionForm, OpensAtTheRememberedPlaceAndStoresItOnClose) {
    EditorRig rig;
    TContraptionFormState& state = rig.contraption->EditorState();
    state.editorLeft = 40;
    state.editorTop = 60;
    rig.pane.SetVertPosition(25);
    QPointer<TKnobTestForm> form = rig.Open();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->parentWidget(), rig.pane.ClientArea());
    // The remembered place is in content coordinates: top 60 with scroll 25 shows at y 35.
    EXPECT_EQ(form->pos(), QPoint(40, 35));

    // Moved by the user, then closed with its button.
    form->SetBounds(form->x() + 30, form->y() + 100, form->width(), form->height());
    rig.engine.ClearContraptionChanged();
    QTest::mouseClick(Part(form, "QWCloseButton"), Qt::LeftButton);
    EXPECT_FALSE(state.EditorOpen());
    EXPECT_EQ(state.Editor(), nullptr);
    // The form was moved to client (70, 135), which at scroll 25 is content top 160.
    EXPECT_EQ(state.editorLeft, 70);
    EXPECT_EQ(state.editorTop, 160);
    EXPECT_TRUE(rig.engine.ContraptionChanged());
    // The window is deleted later, so deferred deletions are flushed before the QPointer is
    // checked.
    FlushDeletes();
    EXPECT_TRUE(form.isNull());

    rig.pane.SetVertPosition(0);
    TKnobTestForm* reopened = rig.Open();
    // At scroll 0, content and client coordinates are the same.
    EXPECT_EQ(reopened->pos(), QPoint(70, 160));
}

TEST(ContraptionForm, WindowGoneWithThePaneOrTheContraption) {
    {
        // The contraption goes first: its state closes the window.
        EditorRig rig;
        QPointer<TKnobTestForm> form = rig.Open();
        // Destroying the contraption destroys its editor state, which closes the window.
        rig.contraption.reset();
        FlushDeletes();
        EXPECT_TRUE(form.isNull());
    }
    {
        // The pane goes first: the state learns that the window is gone.
        EditorRig rig;
        auto pane = std::make_unique<TPatternedScrollBox>();
        // The form is built on this local pane, so the pane can be destroyed apart from the rig's
        // own pane.
        rig.maker->SetEditorCreator([&pane](TWeavingContraption& c) -> TContraptionEditor* {
            return new TKnobTestForm(c, *pane);
        });
        rig.contraption->ShowEditor();
        ASSERT_NE(rig.contraption->EditorState().Editor(), nullptr);
        // The pane deletes the form as its child, and the editor state then drops its pointer.
        pane.reset();
        EXPECT_FALSE(rig.contraption->EditorState().EditorOpen());
        EXPECT_EQ(rig.contraption->EditorState().Editor(), nullptr);
    }
}

TEST(ContraptionForm, PressOnAControlMarksEditedAndRaises) {
    EditorRig rig;
    TKnobTestForm* form = rig.Open();
    rig.contraption->StorePreset(4);
    form->UpdateControls();
    // Slot 4 is shown as "5": the caption counts from 1.
    EXPECT_EQ(form->PresetCaption(), "5");

    // A second window on top of the first.
    auto* other = new QWidget(rig.pane.ClientArea());
    other->setGeometry(form->geometry());
    other->show();
    ASSERT_EQ(rig.pane.ClientArea()->childAt(form->geometry().center()), other);

    rig.engine.ClearContraptionChanged();
    // A left press on a control marks the contraption edited, shows "--" for no current preset and
    // raises the form to the last child.
    QTest::mouseClick(form->knob, Qt::LeftButton, Qt::NoModifier, QPoint(16, 16));
    EXPECT_TRUE(rig.engine.ContraptionChanged());
    EXPECT_EQ(rig.contraption->CurrentPreset(), -1);
    EXPECT_EQ(form->PresetCaption(), "--");
    EXPECT_EQ(rig.pane.ClientArea()->children().last(), form);

    // A press on a control added after construction counts as well.
    auto* late = new QLabel("late", form->Body());
    late->setGeometry(60, 10, 40, 12);
    late->show();
    rig.contraption->StorePreset(1);
    rig.engine.ClearContraptionChanged();
    QTest::mouseClick(late, Qt::LeftButton);
    EXPECT_TRUE(rig.engine.ContraptionChanged());
    EXPECT_EQ(rig.contraption->CurrentPreset(), -1);

    // A right press on a control changes nothing; a press on the background raises.
    rig.contraption->StorePreset(1);
    rig.engine.ClearContraptionChanged();
    other->raise();
    QTest::mouseClick(form->knob, Qt::RightButton, Qt::NoModifier, QPoint(16, 16));
    EXPECT_EQ(rig.pane.ClientArea()->children().last(), other);
    QTest::mouseClick(form->Body(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 40));
    EXPECT_EQ(rig.pane.ClientArea()->children().last(), form);
    EXPECT_FALSE(rig.engine.ContraptionChanged());
    EXPECT_EQ(rig.contraption->CurrentPreset(), 1);
}

TEST(ContraptionForm, HelpButtonAsksForTheWindowsTopic) {
    EditorRig rig;
    TKnobTestForm* form = rig.Open();
    std::vector<int> topics;
    // The handler receives the form's own Topic; it is reset afterwards so later tests get no
    // stale handler.
    SetHelpHandler([&topics](int topic) { topics.push_back(topic); });
    QTest::mouseClick(Part(form, "QWHelpButton"), Qt::LeftButton);
    SetHelpHandler({});
    EXPECT_EQ(topics, std::vector<int>{TKnobTestForm::Topic});
    // Asking for help leaves the window open.
    EXPECT_TRUE(rig.contraption->EditorState().EditorOpen());
}

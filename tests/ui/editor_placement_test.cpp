// Editors stay in view: a new one opens in free space of the properties pane,
// scrolled into view whole with its header's buttons; one wider than the pane
// keeps its buttons within reach; a document from the command line starts with
// the pane at its top left.
#include <QAbstractButton>
#include <QScrollBar>

#include "controls/patternedscrollbox.h"
#include "main_window_fixture.h"

namespace {

class EditorPlacementTest : public MainWindowTest {
protected:
    TPatternedScrollBox* Pane() const { return form->PropertiesPane(); }
    QRect InPane(QWidget* w) const {
        return QRect(w->mapTo(Pane()->viewport(), QPoint(0, 0)), w->size());
    }
    QRect Visible() const { return Pane()->viewport()->rect(); }
    static QAbstractButton* Button(TContraptionForm* editor, const char* name) {
        return editor->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    // The preset button, the help and close buttons lie inside the pane's view.
    void ExpectHeaderReachable(TContraptionForm* editor) {
        for (const char* part : {"QWPresetPanel", "QWHelpButton", "QWCloseButton"}) {
            QWidget* w = editor->findChild<QWidget*>(QString::fromLatin1(part));
            ASSERT_TRUE(w) << part;
            EXPECT_TRUE(Visible().contains(InPane(w))) << part;
        }
    }
};

}  // namespace

TEST_F(EditorPlacementTest, NewEditorsOpenInFreeSpaceAndWhollyInView) {
    // Kinds of many sizes, the granulator and the bassline among the widest.
    const char* kinds[] = {"TestGen", "RingAM", "M4Mixer", "Flanger", "SDelay", "DLGranulator",
                           "MParaEQ", "Bassline", "Crossfader", "5Combs"};
    std::vector<TContraptionForm*> open;
    int y = 20;
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        NXPatcherNode* node = Add(kind, 20, y);
        ASSERT_TRUE(node);
        y += 45;
        TContraptionForm* editor = OpenEditor(node);
        ASSERT_TRUE(editor);
        const QRect placed = InPane(editor);
        if (editor->width() <= Visible().width())
            EXPECT_TRUE(Visible().contains(placed)) << "at " << placed.x() << "," << placed.y();
        else
            EXPECT_EQ(placed.left(), 0);
        ExpectHeaderReachable(editor);
        for (TContraptionForm* other : open)
            EXPECT_FALSE(InPane(other).intersects(placed)) << other->windowTitle().toStdString();
        // On the grid of the pane's content.
        EXPECT_EQ((placed.x() + Pane()->HorzPosition()) % TContraptionForm::Grid, 0);
        EXPECT_EQ((placed.y() + Pane()->VertPosition()) % TContraptionForm::Grid, 0);
        open.push_back(editor);
    }
}

TEST_F(EditorPlacementTest, AnEditorWiderThanThePaneKeepsItsButtonsWithinReach) {
    // A pane narrower than the bassline's editor.
    form->SetPatcherPaneWidth(form->width() - 300);
    QCoreApplication::processEvents();
    NXPatcherNode* node = Add("Bassline", 20, 20);
    TContraptionForm* editor = OpenEditor(node);
    ASSERT_TRUE(editor);
    ASSERT_GT(editor->width(), Visible().width());
    ExpectHeaderReachable(editor);
    // Scrolled sideways they follow; the button still closes the window.
    Pane()->SetHorzPosition(40);
    ExpectHeaderReachable(editor);
    Pane()->SetHorzPosition(Pane()->horizontalScrollBar()->maximum());
    ExpectHeaderReachable(editor);
    QTest::mouseClick(Button(editor, "QWCloseButton"), Qt::LeftButton);
    EXPECT_FALSE(Of(node)->EditorState().EditorOpen());
}

TEST_F(EditorPlacementTest, ADocumentFromTheCommandLineStartsWithThePaneAtItsTopLeft) {
    // Editors far down and right of the content origin, saved open.
    for (const char* kind : {"TestGen", "RingAM"}) {
        NXPatcherNode* node = Add(kind, 20, 20 + 60 * patcher->NodeCount());
        TContraptionFormState& state = Of(node)->EditorState();
        state.editorLeft = 900;
        state.editorTop = 1500 + 200 * patcher->NodeCount();
        ASSERT_TRUE(OpenEditor(node));
    }
    const std::string path = dir / "far.twp";
    form->saveAnswer = path;
    Action("FileSaveAsItem")->trigger();
    CloseWindow();

    TWindowCommandLine commandLine;
    commandLine.document = path;
    OpenWindow(commandLine);
    ASSERT_EQ(patcher->NodeCount(), 2);
    EXPECT_EQ(Pane()->HorzPosition(), 0);
    EXPECT_EQ(Pane()->VertPosition(), 0);
    // The editors are where the document put them in the content.
    int top = 0, left = 0;
    Of(NodeNamed("RingAM_1"))->EditorState().Editor()->ContentPosition(top, left);
    EXPECT_EQ(left, 900);
    EXPECT_EQ(top, 1900);
}

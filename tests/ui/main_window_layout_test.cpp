// The main window's layout: the toolbar's captions beside their meters, the
// splitter between the panes.
#include <QLabel>
#include <fstream>
#include <sstream>

#include "main_window_fixture.h"

// The toolbar's meter captions stay beside their meters however wide the window.
TEST_F(MainWindowTest, MeterCaptionsStayBesideTheirMetersAsTheWindowWidens) {
    QLabel* input = nullptr;
    QLabel* output = nullptr;
    for (QLabel* label : Widget<QWidget>("Panel1")->findChildren<QLabel*>()) {
        if (label->text() == "Input:") input = label;
        if (label->text() == "Output:") output = label;
    }
    ASSERT_TRUE(input && output);
    const struct {
        QLabel* caption;
        QWidget* meter;
    } pairs[] = {{input, Widget<QWidget>("InputMeter")}, {output, Widget<QWidget>("OutputMeter")}};
    form->showNormal();
    for (int width : {900, 1300, 1900}) {
        SCOPED_TRACE(width);
        form->resize(width, 600);
        QApplication::processEvents();
        for (const auto& p : pairs) {
            SCOPED_TRACE(p.caption->text().toStdString());
            const QRect text = p.caption->contentsRect();
            const int ink = QFontMetrics(p.caption->font()).horizontalAdvance(p.caption->text());
            // The text's right end, wherever the caption puts it in its box.
            const int textRight = p.caption->mapTo(form.get(), QPoint(p.caption->alignment() & Qt::AlignRight
                                                                         ? text.right()
                                                                         : text.left() + ink - 1,
                                                                     0)).x();
            const int meterLeft = p.meter->mapTo(form.get(), QPoint(0, 0)).x();
            EXPECT_GE(meterLeft - textRight, 1);
            EXPECT_LE(meterLeft - textRight, 8) << "the caption drifted away from its meter";
        }
    }
}

// The splitter between the panes can be seen and grabbed, and what the document
// keeps is the width the drag gave, at once.
TEST_F(MainWindowTest, SplitterIsSeenGrabbedAndSavesTheWidthOfTheLastDrag) {
    auto* split = Widget<QWidget>("WinSplit1");
    QWidget* panel2 = Widget<QWidget>("Panel2");
    ASSERT_TRUE(split->isVisible());
    EXPECT_GE(split->width(), 6);
    EXPECT_EQ(split->cursor().shape(), Qt::SplitHCursor);
    // Seen: the bar is not just the window's colour.
    const QImage bar = twtest::Grab(split);
    const QColor face = twtest::Rgb(form->palette().color(QPalette::Window));
    int marked = 0;
    for (int x = 0; x < bar.width(); ++x) marked += twtest::Pixel(bar, x, bar.height() / 2) != face;
    EXPECT_GE(marked, 2) << "the splitter cannot be seen";

    const std::string path = dir / "panes.twp";
    int width = panel2->width();
    for (int drag : {-40, 70}) {
        SCOPED_TRACE(drag);
        // The line follows the pointer's place in the bar: grabbed at its left edge,
        // the pane changes by the distance dragged.
        const QPoint grip(0, split->height() / 2);
        QTest::mousePress(split, Qt::LeftButton, Qt::NoModifier, grip);
        twtest::SendMove(split, grip + QPoint(drag / 2, 0));
        twtest::SendMove(split, grip + QPoint(drag, 0));
        QTest::mouseRelease(split, Qt::LeftButton, Qt::NoModifier, grip + QPoint(drag, 0));
        width += drag;
        EXPECT_EQ(panel2->width(), width);
        EXPECT_EQ(form->PatcherPaneWidth(), width);
        form->saveAnswer = path;
        Action("FileSaveItem")->trigger();
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find("visual1:\r\n\t" + std::to_string(width) + "\r\n"), std::string::npos) << text.str();
    }
}

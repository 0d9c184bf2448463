// The main window's layout: the toolbar's captions beside their meters, the
// splitter between the panes.
#include <QLabel>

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

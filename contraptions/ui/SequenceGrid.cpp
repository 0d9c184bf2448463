/*
 * Draws a grid of fixed-size cells on a one-pixel lattice and reports presses and releases by
 * cell. paintEvent asks the owner's Text and Flag callbacks what each cell shows. The owner calls
 * RepaintCell to redraw one cell after a change.
 */
#include "contraptions/ui/SequenceGrid.h"

#include <QMouseEvent>
#include <QPainter>

TSequenceGrid::TSequenceGrid(int columns, int rows, int cellWidth, int cellHeight, QWidget* parent)
    : QWidget(parent), columns_(columns), rows_(rows), cellWidth_(cellWidth), cellHeight_(cellHeight) {
    resize(sizeHint());
}

QSize TSequenceGrid::sizeHint() const {
    // Each cell takes its width plus one line pixel, and one more pixel closes the far edge: 16
    // columns of 10 pixels need 16 * 11 + 1 = 177.
    return {columns_ * (cellWidth_ + 1) + 1, rows_ * (cellHeight_ + 1) + 1};
}

QRect TSequenceGrid::CellRect(int row, int column) const {
    return {1 + column * (cellWidth_ + 1), 1 + row * (cellHeight_ + 1), cellWidth_, cellHeight_};
}

bool TSequenceGrid::CellAt(QPoint pos, int& row, int& column) const {
    // Needed because integer division truncates toward zero, so x = 0 would otherwise give column
    // 0. The contains test rejects line pixels: with 10-pixel cells, x = 11 divides into column 0
    // but lies past that cell's last pixel, 10.
    if (pos.x() < 1 || pos.y() < 1) return false;
    const int c = (pos.x() - 1) / (cellWidth_ + 1), r = (pos.y() - 1) / (cellHeight_ + 1);
    if (c >= columns_ || r >= rows_ || !CellRect(r, c).contains(pos)) return false;
    row = r;
    column = c;
    return true;
}

void TSequenceGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor base = pal.color(QPalette::Base), ink = pal.color(QPalette::Text);
    // Grid lines a third of the way from the base colour to the text colour, so
    // that they show on light and dark themes alike.
    const QColor line((2 * base.red() + ink.red()) / 3, (2 * base.green() + ink.green()) / 3,
                      (2 * base.blue() + ink.blue()) / 3);
    // The whole area takes the line colour and cells are painted over it, so only the gaps remain
    // as lines; with a white base and black text the lines are grey 170.
    p.fillRect(rect(), line);
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            const QRect cell = CellRect(r, c);
            // Cells outside the update region are skipped, which keeps RepaintCell cheap.
            if (!event->rect().intersects(cell)) continue;
            const QString text = Text ? Text(r, c) : QString();
            if (!text.isNull()) {
                p.fillRect(cell, base);
                p.setPen(ink);
                p.drawText(cell, Qt::AlignCenter, text);
                continue;
            }
            p.fillRect(cell, base);
            const bool set = Flag && Flag(r, c);
            p.fillRect(cell.adjusted(1, 1, -1, -1), set ? ink : base);
        }
    }
}

void TSequenceGrid::mousePressEvent(QMouseEvent* event) {
    int row = 0, column = 0;
    if (CellAt(event->position().toPoint(), row, column)) Q_EMIT CellPressed(row, column, event->button());
}

void TSequenceGrid::mouseReleaseEvent(QMouseEvent* event) {
    int row = 0, column = 0;
    if (CellAt(event->position().toPoint(), row, column))
        Q_EMIT CellReleased(row, column, event->button(), event->globalPosition().toPoint());
}

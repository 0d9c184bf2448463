// The step grid of the sequencer editors: columns of steps, one row per
// pattern lane, cells separated by one-pixel grid lines. A cell shows either a
// step flag (the cell inset by one pixel, filled in the text colour when set
// and in the base colour when clear) or a text centred on the base colour.
// The grid knows nothing of patterns: the editor answers what a cell shows and
// acts on the presses.
#pragma once

#include <QWidget>
#include <functional>

class TSequenceGrid : public QWidget {
    Q_OBJECT
public:
    TSequenceGrid(int columns, int rows, int cellWidth, int cellHeight, QWidget* parent = nullptr);

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    // The cell's rectangle in client pixels (grid lines excluded).
    QRect CellRect(int row, int column) const;
    // The cell under a client point; false on a grid line or outside the cells.
    bool CellAt(QPoint pos, int& row, int& column) const;

    // What a cell shows: a text when Text answers one (not null), else the flag.
    std::function<bool(int row, int column)> Flag;
    std::function<QString(int row, int column)> Text;

    void RepaintCell(int row, int column) { update(CellRect(row, column)); }

    QSize sizeHint() const override;

Q_SIGNALS:
    void CellPressed(int row, int column, Qt::MouseButton button);
    // A release over a cell; globalPos is where it happened on the screen.
    void CellReleased(int row, int column, Qt::MouseButton button, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int columns_, rows_, cellWidth_, cellHeight_;
};

// The properties pane: a scroll box that hosts child windows (the contraption
// editors) and paints its background with a tile laid in rows, each row shifted
// against the one above like brickwork. The pattern is anchored to the content,
// so it scrolls with the child windows.
//
// Child windows go into ClientArea() at client coordinates; the scroll range
// grows to reach every visible child, and scrolling moves the children (their
// client positions change by the scrolled amount, as the content origin does).
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <vector>

class TPatternedScrollBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TPatternedScrollBox(QWidget* parent = nullptr);

    // The background tile; an empty image paints the plain button face.
    const QImage& Tile() const { return tile_; }
    void SetTile(const QImage& tile);
    // Horizontal shift of each row of tiles against the row above, in percent of
    // the tile width (default 23).
    float TileShiftPercent() const { return shiftPercent_; }
    void SetTileShiftPercent(float percent);

    // The parent for hosted windows; its coordinates are the client coordinates.
    QWidget* ClientArea() const { return viewport(); }
    // Client position of the content's top-left corner: minus the scroll positions.
    QPoint ContentOrigin() const;
    int HorzPosition() const;
    int VertPosition() const;
    void SetHorzPosition(int position);
    void SetVertPosition(int position);
    // Pixels of one line step of both scroll bars.
    void SetIncrement(int pixels);
    // Scrolls so that a hosted window is in view (its top-left corner first).
    void ScrollInView(QWidget* child);
    // Recomputes the scroll ranges from the hosted windows; runs by itself
    // whenever one is added, moved, resized, shown or hidden.
    void UpdateRange();

    // Where tiles go for a content origin, tile size, shift and client size.
    static std::vector<QPoint> TilePositions(QPoint origin, QSize tile, float shiftPercent, QSize client);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage tile_;
    float shiftPercent_ = 23.0f;
    bool updatingRange_ = false;
};

/*
 * Hosts child widgets on the viewport of a scroll area and paints that viewport with a tile laid
 * in shifted rows. An event filter on the viewport, and on each child it reports, calls
 * UpdateRange when a child is added, removed, moved, resized, shown or hidden, so the scroll
 * ranges reach the farthest visible child. Scroll bar changes arrive in scrollContentsBy, which
 * shifts children and painted pixels by the same delta. paintEvent places tiles from TilePositions
 * using ContentOrigin, so the pattern stays aligned with the children.
 */
#include "controls/patternedscrollbox.h"

#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {

// x modulo m, in (-m, 0]: the start of a row of tiles that covers x >= 0.
int RowStart(long long x, int m) {
    // C++ % keeps the sign of x, so a negative x already falls in (-m, 0]; only a positive
    // remainder is moved down. With m = 40: x = 30 gives -10, x = -5 gives -5, x = 80 gives 0.
    long long r = x % m;
    if (r > 0) r -= m;
    return int(r);
}

}  // namespace

TPatternedScrollBox::TPatternedScrollBox(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Button);
    viewport()->setAutoFillBackground(false);
    // With no background fill and opaque paint events, paintEvent must cover every dirty pixel
    // itself, with tiles or with the button colour.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->installEventFilter(this);
    SetIncrement(8);
    UpdateRange();
}

void TPatternedScrollBox::SetTile(const QImage& tile) {
    tile_ = tile.copy();
    viewport()->update();
}

void TPatternedScrollBox::SetTileShiftPercent(float percent) {
    shiftPercent_ = percent;
    viewport()->update();
}

QPoint TPatternedScrollBox::ContentOrigin() const { return {-HorzPosition(), -VertPosition()}; }

int TPatternedScrollBox::HorzPosition() const { return horizontalScrollBar()->value(); }

int TPatternedScrollBox::VertPosition() const { return verticalScrollBar()->value(); }

void TPatternedScrollBox::SetHorzPosition(int position) { horizontalScrollBar()->setValue(position); }

void TPatternedScrollBox::SetVertPosition(int position) { verticalScrollBar()->setValue(position); }

void TPatternedScrollBox::SetIncrement(int pixels) {
    horizontalScrollBar()->setSingleStep(std::max(1, pixels));
    verticalScrollBar()->setSingleStep(std::max(1, pixels));
}

void TPatternedScrollBox::ScrollInView(QWidget* child) {
    if (!child || child->parentWidget() != viewport()) return;
    const QRect g = child->geometry();
    const QSize client = viewport()->size();
    auto scroll = [](QScrollBar* bar, int start, int end, int visible) {
        // A negative start means the window begins before the edge, so scrolling by start brings
        // that edge to 0. Otherwise the view scrolls to show the far edge, but never by more than
        // start: start 50, end 300, visible 200 scrolls by 50, not 100.
        if (start < 0)
            bar->setValue(bar->value() + start);
        else if (end > visible)
            bar->setValue(bar->value() + std::min(start, end - visible));
    };
    scroll(horizontalScrollBar(), g.left(), g.left() + g.width(), client.width());
    scroll(verticalScrollBar(), g.top(), g.top() + g.height(), client.height());
}

void TPatternedScrollBox::UpdateRange() {
    // Setting a range can change a scroll bar's value, which scrolls and moves the children. Their
    // Move events come back here through eventFilter, and the flag stops that recursion.
    if (updatingRange_) return;
    updatingRange_ = true;
    const QPoint origin = ContentOrigin();
    int right = 0, bottom = 0;
    for (QObject* object : viewport()->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || child->isHidden()) continue;
        const QRect g = child->geometry();
        // Subtracting the origin turns client coordinates into content coordinates: a child at x
        // 100, 50 wide, scrolled by 30 (origin.x = -30), reaches 180.
        right = std::max(right, g.left() + g.width() - origin.x());
        bottom = std::max(bottom, g.top() + g.height() - origin.y());
    }
    const QSize client = viewport()->size();
    horizontalScrollBar()->setPageStep(std::max(1, client.width()));
    verticalScrollBar()->setPageStep(std::max(1, client.height()));
    // The largest position puts the farthest edge at the client's edge; content smaller than the
    // client gives a range of 0.
    horizontalScrollBar()->setRange(0, std::max(0, right - client.width()));
    verticalScrollBar()->setRange(0, std::max(0, bottom - client.height()));
    updatingRange_ = false;
}

std::vector<QPoint> TPatternedScrollBox::TilePositions(QPoint origin, QSize tile, float shiftPercent, QSize client) {
    std::vector<QPoint> positions;
    const int tw = tile.width(), th = tile.height();
    if (tw <= 0 || th <= 0) return positions;
    // The first row at or above the top edge, and how many rows lie above it in
    // the content: the row shifts count from the content's first row, so the
    // pattern moves with the content when it scrolls.
    long long y0 = origin.y();
    long long rowsAbove = 0;
    // Rows wholly above the top edge are skipped a whole tile at a time: origin.y = -100 and th =
    // 30 give rowsAbove = 3 and y0 = -10.
    if (y0 + th < 0) {
        rowsAbove = (-y0 - 1) / th;
        y0 += rowsAbove * th;
        while (y0 + th < 0) {
            y0 += th;
            ++rowsAbove;
        }
    }
    // The shift is truncated toward zero, so a 40-pixel tile at 23% shifts by 9. Each row then
    // starts at RowStart(previous + 9): 0, -31, -22, -13, -4, -35, and so on.
    const int shift = int(std::trunc(tw * shiftPercent * 0.01));
    int x0 = RowStart(origin.x() + rowsAbove * (long long)shift, tw);
    for (long long y = y0; y < client.height(); y += th) {
        for (int x = x0; x < client.width(); x += tw) positions.emplace_back(x, int(y));
        x0 = RowStart((long long)x0 + shift, tw);
    }
    return positions;
}

void TPatternedScrollBox::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.setClipRegion(event->region());
    if (tile_.isNull()) {
        p.fillRect(event->rect(), viewport()->palette().color(QPalette::Button));
        return;
    }
    // The device-independent size lays a high-DPI tile at its logical size.
    const QSize tileSize = tile_.deviceIndependentSize().toSize();
    for (const QPoint& at : TilePositions(ContentOrigin(), tileSize, shiftPercent_, viewport()->size())) {
        const QRect r(at, tileSize);
        if (event->region().intersects(r)) p.drawImage(at, tile_);
    }
}

void TPatternedScrollBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateRange();
}

void TPatternedScrollBox::scrollContentsBy(int dx, int dy) {
    // Moves the hosted windows and the painted pattern together.
    if (viewport()->isVisible()) {
        viewport()->scroll(dx, dy);
        return;
    }
    // QWidget::scroll does nothing at all for a hidden widget, so a pane filled
    // before its window shows (a document from the command line) moves its
    // windows itself.
    for (QObject* object : viewport()->children())
        if (auto* child = qobject_cast<QWidget*>(object); child && !child->isWindow())
            child->move(child->pos() + QPoint(dx, dy));
}

bool TPatternedScrollBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport()) {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
            auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
            // Watching each hosted child sends its own Move, Resize, Show and Hide events to the
            // branch below.
            if (child && event->type() == QEvent::ChildAdded) child->installEventFilter(this);
            if (child && event->type() == QEvent::ChildRemoved) child->removeEventFilter(this);
            UpdateRange();
        }
    } else if (auto* child = qobject_cast<QWidget*>(watched); child && child->parentWidget() == viewport()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: UpdateRange(); break;
        default: break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

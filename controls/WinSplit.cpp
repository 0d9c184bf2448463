/*
 * A splitter bar that resizes one neighbouring widget, its target. A plain left press starts a
 * split, each mouse move turns the pointer position into an offset along the splitting axis and
 * shows a rubber-band line there, and the release applies the new size and clears the offset.
 * TargetSize derives that size from the target's current width or height plus the offset, within
 * the limits, and MoveSplit uses it to keep the offset from passing a limit. The target's
 * destroyed signal clears all of this state.
 */
#include "controls/WinSplit.h"

#include <QLayout>
#include <QMouseEvent>
#include <QRubberBand>
#include <algorithm>

namespace {

// Searches nested layouts too; a null layout holds nothing.
bool LayoutHolds(const QLayout* layout, const QWidget* widget) {
    if (!layout) return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) return true;
        if (LayoutHolds(item->layout(), widget)) return true;
    }
    return false;
}

}  // namespace

TWinSplit::TWinSplit(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);  // shows the parent's colour
    resize(3, 100);
}

TWinSplit::~TWinSplit() { disconnect(targetWatch_); }

// The current size is the hint, so a layout keeps the bar at its set thickness.
QSize TWinSplit::sizeHint() const { return size(); }

void TWinSplit::SetTargetControl(QWidget* target, TAlign targetAlign) {
    disconnect(targetWatch_);
    const bool usable = target && target != this &&
                        (targetAlign == alLeft || targetAlign == alRight || targetAlign == alTop ||
                         targetAlign == alBottom);
    if (!usable) {
        target_ = nullptr;
        align_ = alNone;
        unsetCursor();
        return;
    }
    target_ = target;
    align_ = targetAlign;
    targetWatch_ = connect(target, &QObject::destroyed, this, [this] { TargetGone(); });
    if (SplitsWidth()) {
        setCursor(Qt::SplitHCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setCursor(Qt::SplitVCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

// Example: with a maximum of 50, SetMinTargetSize(80) stores 50; with no maximum it stores 80.
void TWinSplit::SetMinTargetSize(unsigned size) { minSize_ = maxSize_ != 0 ? std::min(size, maxSize_) : size; }

// Example: with a minimum of 30, SetMaxTargetSize(10) stores 30, while 0 stays 0, meaning no
// limit.
void TWinSplit::SetMaxTargetSize(unsigned size) { maxSize_ = size != 0 ? std::max(size, minSize_) : 0; }

int TWinSplit::TargetSize(bool* limited) const {
    bool hit = false;
    int size = 0;
    if (target_) {
        switch (align_) {
        // The offset grows a target on the left or top and shrinks one on the right or bottom: a
        // 100-pixel-wide target with an x offset of 20 gives 120 aligned left and 80 aligned
        // right.
        case alLeft: size = target_->width() + offset_.x(); break;
        case alRight: size = target_->width() - offset_.x(); break;
        case alTop: size = target_->height() + offset_.y(); break;
        case alBottom: size = target_->height() - offset_.y(); break;
        default: break;
        }
    }
    // Without a target the size starts at 0 and so becomes the minimum.
    if (size < int(minSize_)) {
        size = int(minSize_);
        hit = true;
    }
    if (maxSize_ != 0 && size > int(maxSize_)) {
        size = int(maxSize_);
        hit = true;
    }
    if (limited) *limited = hit;
    return size;
}

QRect TWinSplit::LineGeometry() const {
    if (!splitting_) return {};
    return geometry().translated(offset_);
}

void TWinSplit::ShowLine() {
    if (!parentWidget()) return;
    if (!line_) line_ = new QRubberBand(QRubberBand::Line, parentWidget());
    // The splitter's geometry is in the parent's coordinates, so the translated rect is the line's
    // place there; raise keeps it above the sibling widgets.
    line_->setGeometry(geometry().translated(offset_));
    line_->show();
    line_->raise();
}

void TWinSplit::HideLine() {
    if (line_) line_->hide();
}

void TWinSplit::BeginSplit() {
    Q_EMIT OnBeginSplit(this);
    splitting_ = true;
    offset_ = QPoint(0, 0);
    ShowLine();
}

void TWinSplit::MoveSplit(int x, int y) {
    Q_EMIT OnMoveSplit(this);
    const QPoint previous = offset_;
    // The offset is the mouse position in the splitter's own coordinates, not a step from the last
    // move.
    if (SplitsWidth())
        offset_.setX(x);
    else
        offset_.setY(y);
    // Example: aligned left, minimum 30, target 100 wide; a move to x = -80 gives 20, which is
    // limited, so the previous offset is kept.
    bool limited = false;
    TargetSize(&limited);
    // At a limit the line stays where it last kept the target inside it.
    if (limited) offset_ = previous;
    ShowLine();
}

void TWinSplit::EndSplit() {
    // Cleared before OnEndSplit so handlers already see Splitting() as false.
    splitting_ = false;
    Q_EMIT OnEndSplit(this);
    HideLine();
    // The target may have been destroyed, leaving the QPointer null; the offset is reset only
    // afterwards because TargetSize reads it.
    if (target_) ApplyTargetSize(TargetSize());
    offset_ = QPoint(0, 0);
}

void TWinSplit::ApplyTargetSize(int size) {
    QWidget* target = target_;
    // A target placed by a layout keeps its size only as a fixed one; a freely
    // placed target is simply resized.
    const bool inLayout = target->parentWidget() && LayoutHolds(target->parentWidget()->layout(), target);
    if (SplitsWidth()) {
        if (inLayout)
            target->setFixedWidth(size);
        else
            target->resize(size, target->height());
    } else {
        if (inLayout)
            target->setFixedHeight(size);
        else
            target->resize(target->width(), size);
    }
}

void TWinSplit::TargetGone() {
    if (splitting_) {
        splitting_ = false;
        HideLine();
    }
    offset_ = QPoint(0, 0);
    target_ = nullptr;
    align_ = alNone;
    unsetCursor();
}

void TWinSplit::mousePressEvent(QMouseEvent* event) {
    // Only a left press with no other button held and no modifier starts a split.
    if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton ||
        event->modifiers() != Qt::NoModifier)
        return;
    if (!parentWidget() || !target_ || align_ == alNone) return;
    BeginSplit();
}

void TWinSplit::mouseMoveEvent(QMouseEvent* event) {
    if (!splitting_) return;
    const QPoint pos = event->position().toPoint();
    MoveSplit(pos.x(), pos.y());
}

void TWinSplit::mouseReleaseEvent(QMouseEvent* event) {
    // Releases of other buttons leave the drag running.
    if (!splitting_ || event->button() != Qt::LeftButton) return;
    EndSplit();
}

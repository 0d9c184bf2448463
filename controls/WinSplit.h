// The splitter bar beside a pane: dragging it shows a line where the pane's new
// edge will be, and the release sets the pane (the target) to that width or
// height, within MinTargetSize and MaxTargetSize. The target is resized once, at
// the end of the drag.
#pragma once

#include <QFrame>
#include <QPointer>

class QRubberBand;

// Where a control sits in its parent, as the splitter needs to know of its target.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TWinSplit : public QFrame {
    Q_OBJECT
public:
    explicit TWinSplit(QWidget* parent = nullptr);
    ~TWinSplit() override;

    QWidget* TargetControl() const { return target_; }
    // Sets the control whose width (aligned left or right) or height (aligned top
    // or bottom) the splitter drags; the splitter takes the same alignment, so it
    // sits next to it. None, the splitter itself, or any other alignment clears
    // the target.
    void SetTargetControl(QWidget* target, TAlign targetAlign);
    TAlign Align() const { return align_; }
    // Smallest target size.
    unsigned MinTargetSize() const { return minSize_; }
    void SetMinTargetSize(unsigned size);  // not above MaxTargetSize when that is set
    // Largest target size; 0 means no limit.
    unsigned MaxTargetSize() const { return maxSize_; }
    void SetMaxTargetSize(unsigned size);  // not below MinTargetSize unless 0

    bool Splitting() const { return splitting_; }
    // The line's offset from the splitter during a drag, (0, 0) when idle.
    QPoint DragOffset() const { return offset_; }
    // The target size the current offset gives, within the limits; limited says
    // whether a limit applied.
    int TargetSize(bool* limited = nullptr) const;
    // The line shown during a drag (null when idle), in the parent's coordinates.
    QRect LineGeometry() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void OnBeginSplit(TWinSplit* sender);
    void OnMoveSplit(TWinSplit* sender);
    void OnEndSplit(TWinSplit* sender);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool SplitsWidth() const { return align_ == alLeft || align_ == alRight; }
    void BeginSplit();
    void MoveSplit(int x, int y);
    void EndSplit();
    void ShowLine();
    void HideLine();
    void ApplyTargetSize(int size);
    void TargetGone();

    QPointer<QWidget> target_;
    TAlign align_ = alNone;
    unsigned minSize_ = 0, maxSize_ = 0;
    bool splitting_ = false;
    QPoint offset_;
    QRubberBand* line_ = nullptr;
    QMetaObject::Connection targetWatch_;
};

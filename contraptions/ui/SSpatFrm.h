// The editor of "SSpat": the path's control points in a spline editor, a view
// of the trajectory as the source travels it (drag to move, Ctrl-drag to rotate,
// Shift-drag to scale) and sliders for the motion and the room.
#pragma once

#include <QWidget>
#include <functional>

#include "engine/sgtrigspline.h"
#include "framework/ui/ContraptionForm.h"

class NXDWSlider;
class NXTrigSplineEdit;
class QWSSpat;

// The trajectory on black: the curve in teal, its start as a red square, the
// path's origin as a blue cross, and the loudspeakers' sides "L" and "R".
class TTrajectoryView : public QWidget {
public:
    TTrajectoryView(const SGTrigSplinePath& path, QWidget* parent);
    // Pixel of a point of the view's -1..1 square.
    QPoint PixelOf(float x, float y) const;

    // Left-button drags: the press, each move while held and the release.
    std::function<void(QPoint, Qt::KeyboardModifiers)> OnDragStart, OnDragMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const SGTrigSplinePath& path_;
    bool dragging_ = false;
};

class TSSpatForm : public TContraptionForm {
    Q_OBJECT
public:
    static constexpr double TwoPi = 6.2831852;  // rotations are kept within plus or minus this

    TSSpatForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);
    void UpdateControls() override;

    QWSSpat& Spat() const;
    // The path as the view draws it.
    const SGTrigSplinePath& ViewPath() const { return path_; }

private:
    enum TDragMode { dmMove, dmRotate, dmScale };
    static TDragMode ModeOf(Qt::KeyboardModifiers modifiers);
    void SplineChanged();
    void RefreshPath();
    void ViewDragged(QPoint to, Qt::KeyboardModifiers modifiers);

    SGTrigSplinePath path_{2048};
    NXTrigSplineEdit* splineEdit_;
    TTrajectoryView* view_;
    NXDWSlider* rateSlider_;
    NXDWSlider* scaleSlider_;
    NXDWSlider* dopplerSlider_;
    NXDWSlider* ampSlider_;
    NXDWSlider* separationSlider_;
    NXDWSlider* reverbSlider_;
    QPoint dragFrom_;
};

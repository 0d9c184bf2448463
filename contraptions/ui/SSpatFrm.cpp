/*
 * Builds the spatializer editor and keeps it in step with the QWSSpat processor. The form owns
 * path_; the trajectory view holds it by reference and draws it. After every spline edit, drag or
 * UpdateControls, RefreshPath refills path_ from the processor's properties and repaints. Slider
 * and spline changes are written straight to processor properties. Drags in the view go through
 * ViewDragged, which turns each pointer move into an increment of the path's origin, rotation or
 * scale.
 */
#include "contraptions/ui/SSpatFrm.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>

#include "contraptions/SSpat.h"
#include "contraptions/ui/EffectLayout.h"
#include "contraptions/ui/FormParts.h"
#include "controls/NXDWSlider.h"
#include "controls/trigsplineedit.h"

// The view fills every pixel itself, so Qt need not clear its background first; the path it
// references must outlive it.
TTrajectoryView::TTrajectoryView(const SGTrigSplinePath& path, QWidget* parent) : QWidget(parent), path_(path) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Maps the -1..1 square onto the widget with y pointing up: in a 121-pixel view halfW is 60, so
// (0.5, 0.5) lands at (90, 30) and (1, -1) at (120, 120).
QPoint TTrajectoryView::PixelOf(float x, float y) const {
    const int halfW = width() / 2, halfH = height() / 2;
    return {static_cast<int>(halfW + halfW * x), static_cast<int>(halfH - halfH * y)};
}

void TTrajectoryView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    const QColor teal(0, 128, 128);
    p.fillRect(rect(), Qt::black);
    p.setPen(teal);

    // 200 steps round the loop, back to the start.
    constexpr int steps = 200;
    // The parameter runs from 0 to Count() in 200 equal steps: with a count of 4, step 100 samples
    // at 2.0. Point 201 copies point 0 so the polyline closes.
    const int count = path_.Count();
    QPoint curve[steps + 2];
    for (int i = 0; i <= steps; ++i) {
        float x = 0.0f, y = 0.0f;
        path_.Evaluate(i * 0.005 * count, x, y);
        curve[i] = PixelOf(x, y);
    }
    curve[steps + 1] = curve[0];
    p.drawPolyline(curve, steps + 2);

    p.fillRect(QRect(curve[0] - QPoint(1, 1), QSize(3, 3)), QColor(255, 0, 0));
    const QPoint origin = PixelOf(path_.OriginX(), path_.OriginY());
    p.setPen(QColor(0, 0, 255));
    p.drawLine(origin + QPoint(-3, 0), origin + QPoint(3, 0));
    p.drawLine(origin + QPoint(0, -3), origin + QPoint(0, 3));

    p.setPen(teal);
    const QFontMetrics fm(font());
    p.drawText(QPoint(4, h - 18 + fm.ascent()), "L");
    p.drawText(QPoint(w - 11, h - 18 + fm.ascent()), "R");
}

void TTrajectoryView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    if (OnDragStart) OnDragStart(event->position().toPoint(), event->modifiers());
}

void TTrajectoryView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && OnDragMove) OnDragMove(event->position().toPoint(), event->modifiers());
}

void TTrajectoryView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
}

TSSpatForm::TSSpatForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    using namespace tweffects;
    twform::UseDialogFont(*this);
    QWidget* body = Body();
    constexpr int top = 4, viewTop = 20, viewSize = 121, splineX = 8, viewX = 137, labelX = 268, sliderX = 378,
                  sliderW = 130, rowH = 26;

    Caption(body, "Path:", splineX, top);
    splineEdit_ = new NXTrigSplineEdit(body);
    splineEdit_->setObjectName("NXTrigSplineEdit1");
    splineEdit_->setGeometry(splineX, viewTop, viewSize, viewSize);
    splineEdit_->SetCommaText(QString::fromUtf8(SGDefaultPathText.data(), int(SGDefaultPathText.size())));

    Caption(body, "Trajectory:", viewX, top);
    view_ = new TTrajectoryView(path_, body);
    view_->setObjectName("PaintBox1");
    view_->setGeometry(viewX, viewTop, viewSize, viewSize);
    // The press only records where the drag starts; ViewDragged measures each move from dragFrom_
    // and then moves dragFrom_, so every step applies just its own increment.
    view_->OnDragStart = [this](QPoint at, Qt::KeyboardModifiers) { dragFrom_ = at; };
    view_->OnDragMove = [this](QPoint at, Qt::KeyboardModifiers modifiers) { ViewDragged(at, modifiers); };

    struct SliderRow {
        NXDWSlider** slider;
        const char* name;
        const char* label;
        double min, max;
        SGDoubleProperty QWSSpat::*property;
    };
    // Each row names a QWSSpat property by member pointer, so one loop makes the caption, slider
    // and connection for all six.
    const SliderRow rows[] = {
        {&rateSlider_, "RateSlider", "Velocity:", -3.0, 3.0, &QWSSpat::TrajectoryRate},
        {&scaleSlider_, "ScaleSlider", "Scale:", 1.0, 20.0, &QWSSpat::SpaceScale},
        {&dopplerSlider_, "DopplerSlider", "Doppler Amount:", 0.0, 2.0, &QWSSpat::DopplerAmount},
        {&ampSlider_, "AmpSlider", "Amp Amount:", 0.0, 1.0, &QWSSpat::AmplitudeAmount},
        {&separationSlider_, "SeparationSlider", "Separation:", 1.0, 10.0, &QWSSpat::SpeakerSeparation},
        {&reverbSlider_, "ReverbSlider", "Reverb Scaling:", 0.5, 2.0, &QWSSpat::ReverbAmount},
    };
    int y = viewTop;
    for (const SliderRow& row : rows) {
        Caption(body, row.label, labelX, y + 3);
        *row.slider = HorizontalSlider(body, row.name, row.min, row.max, scLinear, sliderX, y, sliderW);
        const auto property = row.property;
        connect(*row.slider, &NXDWSlider::OnChange, this,
                [this, property](double v) { (Spat().*property).SetValue(v); });
        y += rowH;
    }
    rateSlider_->SetTickStyle(tsAuto);
    rateSlider_->SetFrequency(1.0);

    connect(splineEdit_, &NXTrigSplineEdit::OnChange, this, &TSSpatForm::SplineChanged);

    // Width is 378 + 130 + 8 = 516; after six rows y is 20 + 6 * 26 = 176, taller than the view's
    // 141, so the height is 182.
    SetClientSize(sliderX + sliderW + 8, std::max(viewTop + viewSize, y) + 6);
}

// Assumes the contraption's processor is a QWSSpat; every other method reaches it through this
// cast.
QWSSpat& TSSpatForm::Spat() const { return *static_cast<QWSSpat*>(Contraption().Processor()); }

void TSSpatForm::RefreshPath() {
    // Drawn as the spatializer moves the source: from its properties.
    Spat().ConfigurePath(path_);
    view_->update();
}

void TSSpatForm::UpdateControls() {
    const QWSSpat& spat = Spat();
    {
        // Blocked so that loading the text fires no OnChange, which would write the same segments
        // back through SplineChanged.
        const QSignalBlocker b(splineEdit_);
        splineEdit_->SetCommaText(QString::fromStdString(spat.PathSegments.String()));
    }
    RefreshPath();
    const std::pair<NXDWSlider*, const SGDoubleProperty*> sliders[] = {
        {rateSlider_, &spat.TrajectoryRate},   {scaleSlider_, &spat.SpaceScale},
        {dopplerSlider_, &spat.DopplerAmount}, {ampSlider_, &spat.AmplitudeAmount},
        {separationSlider_, &spat.SpeakerSeparation}, {reverbSlider_, &spat.ReverbAmount},
    };
    for (const auto& [slider, property] : sliders) {
        const QSignalBlocker b(slider);
        slider->SetValue(property->Value());
    }
    TContraptionForm::UpdateControls();
}

void TSSpatForm::SplineChanged() {
    // The path is then rebuilt from the processor's properties, not from the editor's text.
    Spat().PathSegments.SetValue(splineEdit_->CommaText().toStdString());
    RefreshPath();
}

// Ctrl wins when both Ctrl and Shift are held.
TSSpatForm::TDragMode TSSpatForm::ModeOf(Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ControlModifier) return dmRotate;
    if (modifiers & Qt::ShiftModifier) return dmScale;
    return dmMove;
}

void TSSpatForm::ViewDragged(QPoint to, Qt::KeyboardModifiers modifiers) {
    // Each size is at least 1 so a collapsed view cannot divide by zero. A whole width or height
    // is 2 units, the span of the -1..1 square: 30 pixels right in a 121-pixel view gives dx = 60
    // / 121, about 0.5. dy is negated because screen y grows downward.
    const double w = std::max(1, view_->width()), h = std::max(1, view_->height());
    const double dx = (to.x() - dragFrom_.x()) * 2.0 / w;
    const double dy = (to.y() - dragFrom_.y()) * -2.0 / h;
    dragFrom_ = to;
    QWSSpat& spat = Spat();
    switch (ModeOf(modifiers)) {
    case dmMove:
        spat.PathOriginX.SetValue(std::clamp(spat.PathOriginX.Value() + dx, -1.0, 1.0));
        spat.PathOriginY.SetValue(std::clamp(spat.PathOriginY.Value() + dy, -1.0, 1.0));
        break;
    case dmRotate: {
        // An upward drag of half the view's height (dy = 1) adds 6.283 radians, about one turn;
        // the loops fold the sum back within plus or minus TwoPi.
        double rotation = spat.PathRotation.Value() + dy * 6.283;
        while (rotation > TwoPi) rotation -= TwoPi;
        while (rotation < -TwoPi) rotation += TwoPi;
        spat.PathRotation.SetValue(rotation);
        break;
    }
    case dmScale:
        // Scale follows vertical motion only and stays within 0.1..5.0, as the origin stays within
        // the view's square.
        spat.PathScale.SetValue(std::clamp(spat.PathScale.Value() + dy, 0.1, 5.0));
        break;
    }
    RefreshPath();
}

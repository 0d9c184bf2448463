/*
 * Builds the modal progress window for jobs that run on the user-interface thread: a picture, two
 * labels, a bar of cells and a disabled Cancel button. The bar box is the only store of progress,
 * and the picture reads its value through a pointer, so both always show the same fraction. While
 * the window is visible, TProgressForm::SetValue paints both at once and then runs pending
 * non-input events, because the job holds the thread and a queued paint would never be reached.
 * Close requests and Escape are swallowed, so only HideProgress removes the window.
 */
#include "audio/ui/ProgressFrm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// The picture beside the texts: a sound wave being written into a document,
// the written part in the highlight colour, following the progress.
class TProgressPicture : public QWidget {
public:
    // Keeps the bar rather than a value of its own so that it follows the same progress; the size
    // is fixed because every coordinate in paintEvent is absolute.
    TProgressPicture(TProgressBarBox* bar, QWidget* parent) : QWidget(parent), bar_(bar) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        // A sheet with a folded corner.
        QPainterPath sheet;
        sheet.moveTo(10, 4);
        sheet.lineTo(44, 4);
        sheet.lineTo(56, 16);
        sheet.lineTo(56, 60);
        sheet.lineTo(10, 60);
        sheet.closeSubpath();
        p.setPen(QPen(pal.color(QPalette::Text), 1.2));
        p.setBrush(pal.color(QPalette::Base));
        p.drawPath(sheet);
        p.drawLine(QPointF(44, 4), QPointF(44, 16));
        p.drawLine(QPointF(44, 16), QPointF(56, 16));
        // The wave across the sheet.
        const float done = bar_ ? bar_->Value() : 0.0f;
        QPainterPath wave;
        for (int x = 14; x <= 52; ++x) {
            // t runs from 0 to 1 across the 38 pixels from x = 14 to x = 52. The curve makes two
            // sine periods of amplitude 12 around y = 38, damped by exp(-1.6 t), so the swing
            // falls to about 2.4 pixels at the right edge.
            const double t = (x - 14) / 38.0;
            const double y = 38.0 + 12.0 * std::sin(t * 6.2831853 * 2.0) * std::exp(-1.6 * t);
            if (x == 14) wave.moveTo(x, y); else wave.lineTo(x, y);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(pal.color(QPalette::Disabled, QPalette::Text), 1.6));
        p.drawPath(wave);
        // The same path is drawn again over the grey one, clipped to the fraction done. At 0.5 the
        // clip is 19.5 pixels wide from x = 14, so the highlight ends near x = 33.5.
        p.setClipRect(QRectF(14, 0, 38.0 * done + 0.5, height()));
        p.setPen(QPen(pal.color(QPalette::Highlight), 2.2));
        p.drawPath(wave);
    }

private:
    TProgressBarBox* bar_;
};
}  // namespace

TProgressBarBox::TProgressBarBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PaintBox1"));
    setMinimumSize(200, 14);
}

// The ceiling makes any positive fraction show at least one cell, and the check on value > 0 also
// turns NaN into 0 cells. For a width of 200 there are 25 cells: 0.3 gives 7.5, so 8 cells, and
// 0.01 gives 0.25, so 1 cell. Values above 1 are capped at the full 25.
int TProgressBarBox::CellCount(int width, float value) {
    const int fit = std::max(width, 0) / 8;
    if (!(value > 0.0f)) return 0;
    const float limit = static_cast<float>(fit) * std::min(value, 1.0f);
    return std::min(static_cast<int>(std::ceil(limit)), fit);
}

// update() only schedules a paint; TProgressForm::SetValue forces the paint itself while the job
// holds the thread.
void TProgressBarBox::SetValue(float value) {
    value_ = value;
    update();
}

void TProgressBarBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor highlight = palette().color(QPalette::Highlight);
    const int cells = CellCount(width(), value_);
    // Cell i starts at x = 1 + 8i and is 7 wide, leaving a 1-pixel gap. The last of the width / 8
    // cells ends at x = 8 × count, so it never passes the right edge.
    for (int i = 0; i < cells; ++i) p.fillRect(1 + 8 * i, 1, 7, height() - 2, highlight);
}

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);  // no close box
    setModal(true);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("ProgressBarPanel"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    paintBox_ = new TProgressBarBox(panel);
    paintBox_->setMinimumSize(280, 16);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(paintBox_);

    // The picture is handed the bar so that it reads the same value when it repaints.
    image_ = new TProgressPicture(paintBox_, this);
    image_->setObjectName(QStringLiteral("AVIImage"));
    label1_ = new QLabel(this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label2_ = new QLabel(this);
    label2_->setObjectName(QStringLiteral("Label2"));
    label2_->setMinimumWidth(280);
    label2_->setTextFormat(Qt::PlainText);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("Button1"));
    cancelButton_->setEnabled(false);

    auto* texts = new QVBoxLayout;
    texts->addWidget(label1_);
    texts->addWidget(label2_);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(image_, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(panel);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TProgressForm::ShowProgress(const QString& caption, const QString& label1, const QString& label2) {
    setWindowTitle(caption);
    label1_->setText(label1);
    label2_->setText(label2);
    // Resets to 0 so that a new job does not open showing the previous job's last value.
    paintBox_->SetValue(0.0f);
    show();
    raise();
    // Let the window appear before the job takes the thread; input waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TProgressForm::SetValue(float value) {
    paintBox_->SetValue(value);
    // While the window is hidden, the value is only stored; no painting is forced and no events
    // are run.
    if (isVisible()) {
        // repaint() paints synchronously. The events run next exclude user input, so the window
        // can redraw while clicks and keys wait until the job returns.
        image_->repaint();
        paintBox_->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

float TProgressForm::Value() const { return paintBox_->Value(); }

void TProgressForm::HideProgress() {
    hide();
}

void TProgressForm::closeEvent(QCloseEvent* event) {
    event->ignore();  // only the job ends it
}

void TProgressForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return;  // no closing with Escape either
    QDialog::keyPressEvent(event);
}

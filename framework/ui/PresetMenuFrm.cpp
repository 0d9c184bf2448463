/*
 * Draws the preset grid inside a 3-pixel raised frame and runs it as a modal popup. Popup spins a
 * local event loop that hideEvent quits, so Escape, a left release, an item-menu action and a
 * press outside all end it by hiding; Command and HotSlot then carry the result. UpdateMetrics
 * derives the cell size and the fixed window size from the font, and CellRect and CellAt both use
 * them.
 */
#include "framework/ui/PresetMenuFrm.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>

namespace {

constexpr int Columns = 5;
constexpr int Rows = 4;
constexpr int Slots = Columns * Rows;
constexpr int Margin = 3;  // frame around the cells

TPresetMenuForm* sharedMenu = nullptr;

void DeleteSharedMenu() {
    delete sharedMenu;
    sharedMenu = nullptr;
}

}  // namespace

TPresetMenuForm& TPresetMenuForm::Instance() {
    if (!sharedMenu) {
        sharedMenu = new TPresetMenuForm;
        // Widgets must go before the application object does.
        qAddPostRoutine(DeleteSharedMenu);
    }
    return *sharedMenu;
}

TPresetMenuForm::TPresetMenuForm(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("PresetMenuForm"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    UpdateMetrics();

    itemMenu_ = new QMenu(this);
    recallAction_ = itemMenu_->addAction(QStringLiteral("Recall"));
    itemMenu_->setDefaultAction(recallAction_);
    itemMenu_->addSeparator();
    storeAction_ = itemMenu_->addAction(QStringLiteral("Store"));
    clearAction_ = itemMenu_->addAction(QStringLiteral("Clear"));
    connect(recallAction_, &QAction::triggered, this, [this] { Choose(pcRecall); });
    connect(storeAction_, &QAction::triggered, this, [this] { Choose(pcStore); });
    connect(clearAction_, &QAction::triggered, this, [this] { Choose(pcClear); });
}

TPresetMenuForm::~TPresetMenuForm() {
    if (loop_) loop_->quit();
    if (sharedMenu == this) sharedMenu = nullptr;
}

void TPresetMenuForm::UpdateMetrics() {
    const QFontMetrics fm(font());
    const QString sample = QStringLiteral("99  ");
    // The cell is the width of a two-digit label plus two spaces. With a 20-pixel advance and a
    // 14-pixel line height, cells are 20×21 and the window is 5*20+6 = 106 by 4*21+6 = 90. The
    // max(1, …) keeps CellAt's divisions away from zero.
    cellWidth_ = std::max(1, fm.horizontalAdvance(sample));
    cellHeight_ = std::max(1, int(1.5 * fm.height()));
    setFixedSize(Columns * cellWidth_ + 2 * Margin, Rows * cellHeight_ + 2 * Margin);
}

void TPresetMenuForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) UpdateMetrics();
    QWidget::changeEvent(event);
}

bool TPresetMenuForm::Stored(int n) const { return n >= 1 && n <= Slots && stored_[std::size_t(n)]; }

void TPresetMenuForm::SetStored(int n, bool stored) {
    // Out-of-range slots and unchanged flags do nothing; otherwise only that cell is repainted.
    if (n < 1 || n > Slots || stored_[std::size_t(n)] == stored) return;
    stored_[std::size_t(n)] = stored;
    update(CellRect(n));
}

void TPresetMenuForm::SetHotSlot(int slot) {
    // Anything outside 1..20 becomes -1, the no-cell value; only the old and the new cell are
    // repainted.
    if (slot < 1 || slot > Slots) slot = -1;
    if (slot == hot_) return;
    if (hot_ > 0) update(CellRect(hot_));
    hot_ = slot;
    if (hot_ > 0) update(CellRect(hot_));
}

QRect TPresetMenuForm::CellRect(int n) const {
    if (n < 1 || n > Slots) return {};
    // Slots run row by row: slot 7 is column (7-1)%5 = 1 and row (7-1)/5 = 1, so its rectangle
    // starts at (3 + cellWidth, 3 + cellHeight).
    return {Margin + (n - 1) % Columns * cellWidth_, Margin + (n - 1) / Columns * cellHeight_, cellWidth_,
            cellHeight_};
}

int TPresetMenuForm::CellAt(QPoint p) const {
    // Points on the frame, including the pixels at exactly Margin and at width - Margin, belong to
    // no cell. With 20×21 cells, (45, 30) gives column 42/20 = 2 and row 27/21 = 1, which is slot
    // 1*5+2+1 = 8.
    if (p.x() <= Margin || p.x() >= width() - Margin || p.y() <= Margin || p.y() >= height() - Margin) return -1;
    const int column = (p.x() - Margin) / cellWidth_;
    const int row = (p.y() - Margin) / cellHeight_;
    if (column >= Columns || row >= Rows) return -1;
    return row * Columns + column + 1;
}

QPoint TPresetMenuForm::KeepOnScreen(QPoint topLeft, QSize size, const QRect& screen) {
    int x = topLeft.x(), y = topLeft.y();
    // QRect::right() is left + width - 1, hence the +1. On a 1920-wide screen at x 0, a 100-wide
    // menu asked for at x 1870 would end past 1920, so it moves to 1820.
    if (x + size.width() > screen.right() + 1) x = screen.right() + 1 - size.width();
    if (y + size.height() > screen.bottom() + 1) y = screen.bottom() + 1 - size.height();
    // These run after the right and bottom moves, so a menu larger than the screen keeps its
    // top-left corner on the screen.
    x = std::max(x, screen.left());
    y = std::max(y, screen.top());
    return {x, y};
}

bool TPresetMenuForm::Popup(int screenX, int screenY) {
    // One popup at a time; a nested call returns false without a command.
    if (loop_) return false;  // already open
    const QPoint at(screenX, screenY);
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QPoint topLeft = screen ? KeepOnScreen(at, size(), screen->geometry()) : at;
    command_ = pcNone;
    leftPressed_ = false;
    move(topLeft);
    show();
    raise();

    // The menu may be deleted while the loop runs, and the destructor quits the loop. In that case
    // self tells Popup not to touch members.
    QPointer<TPresetMenuForm> self(this);
    QEventLoop loop;
    loop_ = &loop;
    // The loop ends only through hideEvent or the destructor, so a menu that is not visible does
    // not enter it.
    if (isVisible()) loop.exec();
    if (!self) return false;
    loop_ = nullptr;
    hide();
    return command_ != pcNone;
}

void TPresetMenuForm::Choose(TPresetCommand command) {
    command_ = command;
    hide();
}

void TPresetMenuForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (loop_) loop_->quit();
}

void TPresetMenuForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        hide();
    else
        QWidget::keyPressEvent(event);
}

void TPresetMenuForm::mouseMoveEvent(QMouseEvent* event) { SetHotSlot(CellAt(event->position().toPoint())); }

void TPresetMenuForm::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (!rect().contains(p)) {  // a press elsewhere closes a popup without a command
        QWidget::mousePressEvent(event);
        return;
    }
    SetHotSlot(CellAt(p));
    if (event->button() == Qt::LeftButton) {
        // Remembered so that mouseReleaseEvent acts only on a release whose press landed inside
        // this popup.
        leftPressed_ = true;
    } else if (event->button() == Qt::RightButton && hot_ >= 1) {
        const bool stored = Stored(hot_);
        recallAction_->setEnabled(stored);
        clearAction_->setEnabled(stored);
        storeAction_->setEnabled(true);
        QPointer<TPresetMenuForm> self(this);
        // The item menu runs its own modal loop. A chosen action calls Choose, and self guards
        // against the menu being deleted meanwhile.
        itemMenu_->exec(event->globalPosition().toPoint());
        if (self && command_ != pcNone) hide();
    }
}

void TPresetMenuForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !leftPressed_) return;
    leftPressed_ = false;
    SetHotSlot(CellAt(event->position().toPoint()));
    // Releasing over an empty cell, or outside the cells, closes the menu with no command, so
    // Popup returns false.
    if (Stored(hot_)) command_ = pcRecall;
    hide();
}

void TPresetMenuForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const int w = width(), h = height();
    p.fillRect(rect(), pal.color(QPalette::Button));
    // Raised frame: highlight one pixel in on the left and top, shadow two pixels
    // in on the right and bottom, the darkest shadow on the outermost edge.
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(1, 1, w - 3, 1);
    p.drawLine(1, 1, 1, h - 3);
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(1, h - 2, w - 2, h - 2);
    p.drawLine(w - 2, 1, w - 2, h - 2);
    p.setPen(pal.color(QPalette::Shadow));
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);

    for (int n = 1; n <= Slots; ++n) {
        const QRect cell = CellRect(n);
        const QString text = QString::number(n);
        const bool hot = n == hot_, stored = Stored(n);
        if (hot) p.fillRect(cell, pal.color(QPalette::Highlight));
        if (hot || stored) {
            // On the hot cell, stored numbers are drawn in HighlightedText and empty ones in Dark
            // over the highlight; stored numbers on other cells use ButtonText.
            p.setPen(pal.color(hot ? (stored ? QPalette::HighlightedText : QPalette::Dark) : QPalette::ButtonText));
            p.drawText(cell, Qt::AlignCenter, text);
        } else {
            // Embossed: a highlight copy one pixel down and right under the shadow.
            p.setPen(pal.color(QPalette::Light));
            p.drawText(cell.translated(1, 1), Qt::AlignCenter, text);
            p.setPen(pal.color(QPalette::Dark));
            p.drawText(cell, Qt::AlignCenter, text);
        }
    }
}

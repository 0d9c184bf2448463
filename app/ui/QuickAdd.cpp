/*
 * Shows a floating frame with a text line over a list, for picking one kind out of those given to
 * SetKinds. Each change of the text runs Filter, which asks Matches for the matching indices and
 * rebuilds every list item from kinds_, greying out kinds that are not available. The line keeps
 * the focus all the time: its event filter passes Return, Escape and the arrow and page keys to
 * the list, and closes the box when the focus leaves. Choose hides the box and emits KindChosen,
 * and Close hides it and emits Closed.
 */
#include "app/ui/QuickAdd.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Item data roles: KindRole holds the kind's name apart from the shown text, and CategoryRole
// holds the text the delegate draws on the right.
constexpr int KindRole = Qt::UserRole;
constexpr int CategoryRole = Qt::UserRole + 1;
// The list is made exactly this many rows high, and Page Up and Page Down move by this many
// enabled rows.
constexpr int VisibleRows = 10;

// Draws an item's kind as usual and its category right-aligned in grey.
class TKindDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws the normal item first, then the category on top of it, 6 pixels in from the right
    // edge. A selected row uses the highlighted-text colour so the category stays readable on the
    // selection. Other rows use the disabled text colour, which gives the grey. The pen is saved
    // and restored so the changed pen does not affect later items.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, option, index);
        const QString category = index.data(CategoryRole).toString();
        if (category.isEmpty()) return;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        p->save();
        p->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Disabled, QPalette::Text));
        p->drawText(option.rect.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, category);
        p->restore();
    }
};

// Tests for a case-insensitive substring. An empty part is contained in any text.
bool Holds(const std::string& text, const QString& part) {
    return QString::fromStdString(text).contains(part, Qt::CaseInsensitive);
}

}  // namespace

// The line installs this frame as its event filter, so the box handles the line's keys and focus
// before the line does.
TQuickAddBox::TQuickAddBox(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("QuickAddBox"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    line_ = new QLineEdit(this);
    line_->setObjectName(QStringLiteral("QuickAddLine"));
    line_->setPlaceholderText(QStringLiteral("Add: type a kind or a category"));
    line_->installEventFilter(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("QuickAddList"));
    list_->setFocusPolicy(Qt::NoFocus);  // the typing stays in the line
    list_->setItemDelegate(new TKindDelegate(list_));
    list_->setUniformItemSizes(true);
    layout->addWidget(line_);
    layout->addWidget(list_);
    connect(line_, &QLineEdit::textChanged, this, &TQuickAddBox::Filter);
    // Choose reads the current item, so the clicked item is made current first.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        list_->setCurrentItem(item);
        Choose();
    });
    // The list height is fixed to VisibleRows rows. For example, a font height of 16 gives rows of
    // 20 pixels, so the list is 200 pixels plus its frame at the top and bottom.
    const int rowHeight = list_->fontMetrics().height() + 4;
    list_->setFixedHeight(VisibleRows * rowHeight + 2 * list_->frameWidth());
    resize(260, sizeHint().height());
    hide();
}

// Refilters straight away, so an open box shows the new kinds under the text that is already
// typed.
void TQuickAddBox::SetKinds(std::vector<TKind> kinds) {
    kinds_ = std::move(kinds);
    Filter();
}

// The text is trimmed first, and the else-if chain puts each kind into only one group, so no index
// appears twice. Example: for the kinds [Tape Delay/Effects, Mixer/Modes, Delay/Effects] and the
// text " de ", the groups are starts [2], names [0] and categories [1], and the result is [2, 0,
// 1]. An empty text puts every kind into starts, in menu order.
std::vector<int> TQuickAddBox::Matches(const std::vector<TKind>& kinds, const QString& text) {
    const QString part = text.trimmed();
    std::vector<int> starts, names, categories;
    for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
        const TKind& k = kinds[static_cast<std::size_t>(i)];
        if (QString::fromStdString(k.name).startsWith(part, Qt::CaseInsensitive))
            starts.push_back(i);
        else if (Holds(k.name, part))
            names.push_back(i);
        else if (Holds(k.category, part))
            categories.push_back(i);
    }
    starts.insert(starts.end(), names.begin(), names.end());
    starts.insert(starts.end(), categories.begin(), categories.end());
    return starts;
}

// Reads KindRole from each row, so the greyed-out kinds are included as well.
std::vector<std::string> TQuickAddBox::Shown() const {
    std::vector<std::string> names;
    for (int i = 0; i < list_->count(); ++i) names.push_back(list_->item(i)->data(KindRole).toString().toStdString());
    return names;
}

// The list is cleared and refilled on every call, and shown_ keeps the kind indices in row order.
// The current row is set to the first enabled row. When there is no enabled row, no current row is
// set, and Enter then beeps in Choose.
void TQuickAddBox::Filter() {
    shown_ = Matches(kinds_, line_->text());
    list_->clear();
    int first = -1;
    for (int index : shown_) {
        const TKind& k = kinds_[static_cast<std::size_t>(index)];
        auto* item = new QListWidgetItem(QString::fromStdString(k.name), list_);
        item->setData(KindRole, QString::fromStdString(k.name));
        item->setData(CategoryRole, QString::fromStdString(k.category));
        if (!k.available) {
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            item->setToolTip(QStringLiteral("There can be only one %1.").arg(item->text()));
        } else if (first < 0) {
            first = list_->count() - 1;
        }
    }
    if (first >= 0) list_->setCurrentRow(first);
}

// Each position is clamped so the box stays inside its parent. The max(0, …) keeps the range valid
// when the parent is smaller than the box: a parent 200 pixels wide and a box 260 wide give an
// upper bound of 0, so x becomes 0.
void TQuickAddBox::Popup(QPoint pos) {
    const QWidget* area = parentWidget();
    if (area) {
        pos.setX(std::clamp(pos.x(), 0, std::max(0, area->width() - width())));
        pos.setY(std::clamp(pos.y(), 0, std::max(0, area->height() - height())));
    }
    move(pos);
    // clear emits textChanged only when there was text, so Filter is called directly as well. This
    // resets the list and its current row even when the line was already empty.
    line_->clear();
    Filter();
    show();
    raise();
    line_->setFocus(Qt::OtherFocusReason);
}

// Returns early when the box is hidden. A focus-out that follows hiding, such as the one after
// Choose, therefore emits nothing.
void TQuickAddBox::Close() {
    if (isHidden()) return;
    hide();
    Q_EMIT Closed();
}

// An unavailable or missing item only beeps. The box is hidden before the signal, so it is already
// gone when the receivers act.
void TQuickAddBox::Choose() {
    QListWidgetItem* item = list_->currentItem();
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) {
        QApplication::beep();
        return;
    }
    const std::string kind = item->data(KindRole).toString().toStdString();
    hide();
    Q_EMIT KindChosen(kind);
}

bool TQuickAddBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != line_) return QFrame::eventFilter(watched, event);
    // The event is still passed on to the line. A focus change with PopupFocusReason, which the
    // line's own context menu causes, leaves the box open.
    if (event->type() == QEvent::FocusOut) {
        // A click elsewhere closes the box; the text's own menu does not.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) Close();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    int step = 0;
    // Any other key goes on to the line as typing.
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: Choose(); return true;
    case Qt::Key_Escape: Close(); return true;
    case Qt::Key_Down: step = 1; break;
    case Qt::Key_Up: step = -1; break;
    case Qt::Key_PageDown: step = VisibleRows; break;
    case Qt::Key_PageUp: step = -VisibleRows; break;
    default: return false;
    }
    // Up and down the list, past the kinds that cannot be made now.
    int row = list_->currentRow();
    const int direction = step > 0 ? 1 : -1;
    for (int moved = 0; moved != step;) {
        int next = row + direction;
        while (next >= 0 && next < list_->count() && !(list_->item(next)->flags() & Qt::ItemIsEnabled))
            next += direction;
        if (next < 0 || next >= list_->count()) break;
        row = next;
        moved += direction;
    }
    if (row >= 0) list_->setCurrentRow(row);
    return true;
}

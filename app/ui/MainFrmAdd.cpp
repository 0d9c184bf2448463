// Adding contraptions besides the patcher's popup menu: the main menu's "Add",
// with the same categories and kinds as the popup's "New", and the quick-add
// box (Tab over the patcher pane, Ctrl+K, or the toolbar's button), which places
// the kind typed at the pointer or in free space of the pane, wired to nothing.
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>

#include "app/ui/MainFrm.h"
#include "app/ui/QuickAdd.h"
#include "app/ui/toolbaricons.h"
#include "audio/AudioEngine.h"
#include "controls/NXPatcherPanel.h"
#include "framework/contraption.h"

namespace {

// Room looked for around a new node: wider and taller than most nodes, so that
// a new one neither covers nor touches another.
constexpr int NodeRoomWidth = 120, NodeRoomHeight = 40, SpotMargin = 10;

// Tab on the patcher pane opens the quick-add box (the pane is the last stop of
// no focus chain worth walking); moves over the pane say where the pointer is.
class TPatcherAddKeys : public QObject {
public:
    TPatcherAddKeys(TMainForm& form, NXPatcherPanel& patcher, std::optional<QPoint>& pointer)
        : QObject(&form), form_(form), patcher_(patcher), pointer_(pointer) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (watched == &patcher_ && key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
                form_.ShowQuickAdd(true);
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            if (watched == patcher_.viewport()) pointer_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            break;
        case QEvent::Leave:
            if (watched == patcher_.viewport()) pointer_.reset();
            break;
        default: break;
        }
        return false;
    }

private:
    TMainForm& form_;
    NXPatcherPanel& patcher_;
    std::optional<QPoint>& pointer_;
};

}  // namespace

void TMainForm::BuildAddMenu() {
    addMenu_ = new QMenu(QStringLiteral("&Add"), this);
    addMenu_->setObjectName(QStringLiteral("AddMenu"));
    menuBar()->insertMenu(viewMenu_->menuAction(), addMenu_);
    auto* quick = new QAction(QStringLiteral("&Quick Add..."), addMenu_);
    quick->setObjectName(QStringLiteral("QuickAddItem"));
    quick->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    quick->setShortcutContext(Qt::WindowShortcut);
    connect(quick, &QAction::triggered, this, [this] { ShowQuickAdd(true); });
    addMenu_->addAction(quick);
    addMenu_->addSeparator();

    // The popup's "New" again, item for item: it is built from the factory.
    std::vector<std::pair<QAction*, std::string>> kinds;
    auto copy = [&](QMenu* from, QMenu* to, auto& self) -> void {
        for (QAction* a : from->actions()) {
            if (QMenu* sub = a->menu()) {
                QMenu* mine = to->addMenu(sub->title());
                mine->setObjectName(QStringLiteral("Add") + sub->objectName());
                self(sub, mine, self);
                continue;
            }
            const std::string kind = a->text().toStdString();
            QAction* item = to->addAction(a->text());
            item->setObjectName(QString::fromStdString("Add" + kind));
            connect(item, &QAction::triggered, this, [this, kind] {
                CreateContraption(kind, FreePatcherSpot());
                CommitGesture();
            });
            kinds.emplace_back(item, kind);
        }
    };
    copy(patcherNewMenu_, addMenu_, copy);
    connect(addMenu_, &QMenu::aboutToShow, this, [this, kinds] {
        for (const auto& [item, kind] : kinds) {
            if (kind == "SoundIn") item->setEnabled(!SoundInUsesDevice());
            if (kind == "SoundOut") item->setEnabled(!engine_.SoundOutExists());
        }
    });

    quickAdd_ = new TQuickAddBox(this);
    connect(quickAdd_, &TQuickAddBox::KindChosen, this, [this](const std::string& kind) {
        CreateContraption(kind, quickAddPlace_);
        CommitGesture();
        patcher_->setFocus(Qt::OtherFocusReason);
    });
    connect(quickAdd_, &TQuickAddBox::Closed, this, [this] {
        if (patcher_->isVisible()) patcher_->setFocus(Qt::OtherFocusReason);
    });
    auto* keys = new TPatcherAddKeys(*this, *patcher_, patcherPointer_);
    patcher_->installEventFilter(keys);
    patcher_->viewport()->installEventFilter(keys);

    // The toolbar's button, after the edit buttons.
    addButton_ = new QToolButton(speedPanel_);
    addButton_->setObjectName(QStringLiteral("AddButton"));
    addButton_->setToolTip(QStringLiteral("Add a contraption (Ctrl+K)"));
    addButton_->setIcon(ToolbarIcon(tiAdd, palette()));
    addButton_->setIconSize(QSize(18, 18));
    addButton_->setAutoRaise(true);
    addButton_->setFocusPolicy(Qt::NoFocus);
    connect(addButton_, &QToolButton::clicked, this, [this] { ShowQuickAdd(false); });
    QAction* before = nullptr;
    const QList<QAction*> actions = speedPanel_->actions();
    for (qsizetype i = 0; i + 1 < actions.size(); ++i)
        if (speedPanel_->widgetForAction(actions[i]) == undoButton_) before = actions[i + 1];
    // No separator of its own: the toolbar must still fit a window 800 pixels wide.
    speedPanel_->insertWidget(before, addButton_);
}

void TMainForm::ShowQuickAdd(bool atPointer) {
    if (!patcherPaneShown_) SetPatcherPaneVisible(true);
    const bool overPane = patcherPointer_ && patcher_->viewport()->rect().contains(*patcherPointer_);
    quickAddPlace_ = atPointer && overPane ? *patcherPointer_ : FreePatcherSpot();

    std::vector<TQuickAddBox::TKind> kinds;
    TContraptionFactory& factory = TContraptionFactory::Instance();
    for (int i = 0; i < factory.MakerCount(); ++i) {
        const TContraptionMaker* maker = factory.Maker(i);
        TQuickAddBox::TKind kind{maker->KindName(), maker->Category()};
        if (kind.name == "SoundIn") kind.available = !SoundInUsesDevice();
        if (kind.name == "SoundOut") kind.available = !engine_.SoundOutExists();
        kinds.push_back(std::move(kind));
    }
    quickAdd_->SetKinds(std::move(kinds));
    // Beside the place, so that the new node shows where it lands.
    quickAdd_->Popup(patcher_->viewport()->mapTo(this, quickAddPlace_) + QPoint(12, 12));
}

QPoint TMainForm::FreePatcherSpot() const {
    const QSize visible = patcher_->viewport()->size();
    // A narrow pane gets what room it has across.
    const int roomWidth = std::max(SpotMargin, std::min(NodeRoomWidth, visible.width() - 2 * SpotMargin));
    auto free = [&](const QRect& room) {
        for (int i = 0; i < patcher_->NodeCount(); ++i) {
            const NXPatcherNode* n = patcher_->Nodes(i);
            const QRect bounds(n->Left(), n->Top(), std::max(n->Width(), 1), std::max(n->Height(), 1));
            if (room.intersects(bounds.adjusted(-SpotMargin, -SpotMargin, SpotMargin, SpotMargin))) return false;
        }
        return true;
    };
    // Row by row from the top left of what the pane shows.
    for (int y = SpotMargin; y + NodeRoomHeight <= visible.height(); y += SpotMargin)
        for (int x = SpotMargin; x + roomWidth <= visible.width(); x += SpotMargin)
            if (free(QRect(x, y, roomWidth, NodeRoomHeight))) return {x, y};
    // A full pane: its middle.
    return {std::max(SpotMargin, visible.width() / 2 - roomWidth / 2),
            std::max(SpotMargin, visible.height() / 2 - NodeRoomHeight / 2)};
}

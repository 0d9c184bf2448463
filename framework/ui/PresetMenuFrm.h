// The shared preset menu: twenty cells in five columns and four rows, numbered 1
// to 20 row by row, popped up below an editor's preset button. Stored slots show
// their number plainly, empty ones embossed. A left click on a stored slot
// chooses Recall; a right press on a cell offers "Recall", "Store" and "Clear".
#pragma once

#include <QWidget>
#include <array>

class QMenu;
class QAction;

class TPresetMenuForm : public QWidget {
    Q_OBJECT
public:
    enum TPresetCommand { pcNone = 0, pcRecall = 1, pcStore = 2, pcClear = 3 };

    // The one menu of the program, created on first use.
    static TPresetMenuForm& Instance();

    explicit TPresetMenuForm(QWidget* parent = nullptr);
    ~TPresetMenuForm() override;

    // Shows the menu with its top-left corner at a screen point (moved so that the
    // menu stays on the screen) and returns when it hides: true when a command was
    // chosen. Command() and HotSlot() then tell which.
    bool Popup(int screenX, int screenY);
    int Command() const { return command_; }
    // The cell under the pointer, 1..20, or -1.
    int HotSlot() const { return hot_; }
    void SetHotSlot(int slot);

    // Whether cell n (1..20) holds a preset; the caller copies these in before Popup.
    bool Stored(int n) const;
    void SetStored(int n, bool stored);

    // Cell metrics, from the text "99  " in the menu's font.
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    QRect CellRect(int n) const;
    // The cell under a client point, or -1 (the frame and outside).
    int CellAt(QPoint p) const;

    // Where a window of the given size with its top-left corner at topLeft goes so
    // that it lies inside screen.
    static QPoint KeepOnScreen(QPoint topLeft, QSize size, const QRect& screen);

    // The item menu of a right press; exposed for tests.
    QMenu* ItemMenu() const { return itemMenu_; }
    QAction* RecallAction() const { return recallAction_; }
    QAction* StoreAction() const { return storeAction_; }
    QAction* ClearAction() const { return clearAction_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateMetrics();
    void Choose(TPresetCommand command);

    std::array<bool, 21> stored_{};  // index 1..20
    int hot_ = 17;
    int command_ = pcNone;
    int cellWidth_ = 0, cellHeight_ = 0;
    bool leftPressed_ = false;
    QMenu* itemMenu_ = nullptr;
    QAction* recallAction_ = nullptr;
    QAction* storeAction_ = nullptr;
    QAction* clearAction_ = nullptr;
    class QEventLoop* loop_ = nullptr;
};

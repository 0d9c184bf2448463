// The quick-add box: a line to type part of a contraption kind's name or
// category into, over the list of the kinds that match. Up and Down choose in
// the list, Enter (or a click on an item) takes the chosen kind, Escape or a
// click elsewhere closes the box.
#pragma once

#include <QFrame>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;

class TQuickAddBox : public QFrame {
    Q_OBJECT
public:
    struct TKind {
        std::string name, category;
        bool available = true;  // false: cannot be made now (a second SoundOut)
    };

    explicit TQuickAddBox(QWidget* parent);

    // The kinds offered, in the order of the "New" menu.
    void SetKinds(std::vector<TKind> kinds);
    const std::vector<TKind>& Kinds() const { return kinds_; }
    // Shows the box with its top-left corner at pos (moved inside the parent),
    // empty and with the focus in its line.
    void Popup(QPoint pos);
    void Close();

    // Indices of the kinds that match text: every kind for an empty text, else
    // those whose name or category holds it (in any letter case); names that
    // begin with it first, then other names, then categories, each in menu order.
    static std::vector<int> Matches(const std::vector<TKind>& kinds, const QString& text);

    QLineEdit* Line() const { return line_; }
    QListWidget* List() const { return list_; }
    // The kinds the list shows now, top first.
    std::vector<std::string> Shown() const;

Q_SIGNALS:
    void KindChosen(const std::string& kind);
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Filter();
    void Choose();

    QLineEdit* line_;
    QListWidget* list_;
    std::vector<TKind> kinds_;
    std::vector<int> shown_;
};

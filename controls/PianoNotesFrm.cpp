/*
 * A modal note picker: a piano keyboard across the top, and below it a panel with the selected
 * key's name and a Cancel button. Each keyboard change rewrites the name, and releasing the mouse
 * over the keyboard ends the dialog with the selected key as its result. PickNote builds a picker,
 * sets the keyboard's range and selection, fits the window to the keyboard, places it around a
 * screen point and runs it modally. done keeps only the first answer of each showing; showEvent
 * clears that guard.
 */
#include "controls/PianoNotesFrm.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <memory>

#include "controls/notename.h"
#include "controls/nxpianokeyboard.h"

namespace {

// The row below starts one pixel under the 65-pixel keyboard, at 66, and is 21 high.
constexpr int KeyboardHeight = 65;
constexpr int RowTop = 66;      // the bottom row, below the keyboard
constexpr int RowHeight = 21;
constexpr int NamePanelWidth = 41;
constexpr int ButtonLeft = 42;  // the name panel and a one-pixel gap

}  // namespace

TPianoNotes::TPianoNotes(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Select A Note..."));
    Keyboard = new NXPianoKeyboard(this);
    Keyboard->setGeometry(0, 0, 383, KeyboardHeight);
    Keyboard->SetAutoSize(true);
    Keyboard->SetBottomKey(12);
    Keyboard->SetKeyRange(65);
    Keyboard->SetSelectedKey(12);
    Panel2 = new QLabel(this);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setGeometry(0, RowTop, NamePanelWidth, RowHeight);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TPianoNotes::reject);
    connect(Keyboard, &NXPianoKeyboard::OnChange, this, &TPianoNotes::ShowNoteName);
    // Releasing the mouse over the keyboard answers with the selected key.
    connect(Keyboard, &NXPianoKeyboard::OnMouseUp, this, [this] {
        const int key = Keyboard->SelectedKey();
        // A selected key of 0 closes nothing; the picker stays open.
        if (key != 0) done(key);
    });
    // A first size only; FitToKeyboard replaces it with the keyboard's width and a height of 66 +
    // 21 + 1.
    setFixedSize(383, 88);
    FitToKeyboard();
    ShowNoteName();
}

void TPianoNotes::ShowNoteName() { Panel2->setText(QString::fromStdString(NoteName(Keyboard->SelectedKey()))); }

void TPianoNotes::FitToKeyboard() {
    const int w = Keyboard->width();
    // The button takes the width left after the name panel and gap, but at least one pixel when
    // the keyboard is narrower than 42.
    Button1->setGeometry(ButtonLeft, RowTop, std::max(1, w - ButtonLeft), RowHeight);
    setFixedSize(w, RowTop + RowHeight + 1);  // 88 pixels
}

// Example: a 383 x 88 window centred on (100, 50) of a (0, 0, 1920, 1080) screen gives x = 100 -
// 191 = -91 and y = 50 - 44 = 6; the right and bottom clamps leave both, the left clamp moves x to
// 0, and the corner is (0, 6).
QPoint TPianoNotes::PlaceInside(const QSize& size, const QPoint& centre, const QRect& screen) {
    int x = centre.x() - size.width() / 2;
    int y = centre.y() - size.height() / 2;
    x = std::min(x, screen.left() + screen.width() - size.width());
    y = std::min(y, screen.top() + screen.height() - size.height());
    return {std::max(x, screen.left()), std::max(y, screen.top())};
}

void TPianoNotes::CentreOn(int screenX, int screenY) {
    const QPoint centre(screenX, screenY);
    QScreen* screen = QGuiApplication::screenAt(centre);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) {
        move(centre);
        return;
    }
    // The frame may not be known before the window is shown; allow for a
    // typical one so that the edges stay on the screen.
    const QSize frameExtra = isVisible() ? frameGeometry().size() - size() : QSize(8, 30);
    const QPoint topLeft = PlaceInside(size() + frameExtra, centre, screen->availableGeometry());
    move(topLeft);
}

void TPianoNotes::reject() { done(-1); }

void TPianoNotes::done(int result) {
    if (answered_) return;
    answered_ = true;
    QDialog::done(result);
}

void TPianoNotes::showEvent(QShowEvent* event) {
    // Cleared on each showing, so a picker that is shown again can answer again.
    answered_ = false;
    QDialog::showEvent(event);
}

bool TPianoNotes::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // Deactivation cancels only once the window has been active, so a window that never got
        // activation is not closed by it.
        wasActive_ = true;
    } else if (event->type() == QEvent::WindowDeactivate && wasActive_ && isVisible()) {
        // Clicking elsewhere dismisses the picker like "Cancel".
        done(-1);
    }
    return QDialog::event(event);
}

int PickNote(int screenX, int screenY, int key, int bottomKey, int keyRange, QWidget* parent) {
    // Owned here, so the picker is deleted when exec returns.
    auto picker = std::make_unique<TPianoNotes>(parent);
    picker->Keyboard->SetBottomKey(bottomKey);
    picker->Keyboard->SetKeyRange(keyRange);
    picker->Keyboard->SetSelectedKey(key);
    // The constructor's name text was for key 12; this writes the one for the preselected key.
    picker->Panel2->setText(QString::fromStdString(NoteName(picker->Keyboard->SelectedKey())));
    // Fitted after the range is set, since the keyboard auto-sizes to its keys; centring comes
    // next because it uses the fitted size.
    picker->FitToKeyboard();
    picker->CentreOn(screenX, screenY);
    return picker->exec();
}

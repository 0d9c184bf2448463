// The note picker: a small modal tool window with a keyboard that returns the
// key the user clicks, used by the editors that set musical notes.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class NXPianoKeyboard;

class TPianoNotes : public QDialog {
    Q_OBJECT
public:
    explicit TPianoNotes(QWidget* parent = nullptr);

    NXPianoKeyboard* Keyboard;  // at the top, 65 pixels high, sized to its keys
    QLabel* Panel2;             // the selected key's note name, bottom left
    QPushButton* Button1;       // "Cancel", the rest of the bottom row

    // Sizes the window to the keyboard and the Cancel button to the rest of the
    // bottom row.
    void FitToKeyboard();
    // Centres the window on a screen point and keeps it inside that screen.
    void CentreOn(int screenX, int screenY);
    // Top-left corner of a window of the given size centred on centre and moved
    // inside screen (its left and top edges win when it cannot fit).
    static QPoint PlaceInside(const QSize& size, const QPoint& centre, const QRect& screen);

public Q_SLOTS:
    // "Cancel", Escape and losing activation all answer -1.
    void reject() override;
    // The first answer stands: the window system deactivates the picker while
    // it closes, which must not turn the key just released into a cancel.
    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowNoteName();
    bool wasActive_ = false;
    bool answered_ = false;
};

// Shows a note picker centred on the screen point with the keyboard's bottom
// key, key range and preselected key, and waits for the user. Returns the key
// the mouse was released on, or -1 when the user cancelled.
int PickNote(int screenX, int screenY, int key, int bottomKey, int keyRange, QWidget* parent = nullptr);

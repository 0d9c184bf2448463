// Helpers for the dialog tests: choosing combo box items and typing with real
// key events, and catching the texts the program would show in message boxes.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "framework/usermessages.h"

namespace dialogtest {

// Picks the item showing text as the keyboard does: Home, then Down.
inline bool Choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    if (index < 0) return false;
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
    return box->currentIndex() == index;
}

// Replaces an edit's text by typing: select all, then the keys of text (an
// empty text deletes).
inline void Retype(QLineEdit* edit, const QString& text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

// Runs fn as soon as the next modal dialog's event loop is running.
inline void WhenModal(std::function<void()> fn) { QTimer::singleShot(0, qApp, std::move(fn)); }

// Collects what would be shown in message boxes while it lives.
class CapturedMessages : public TUserMessages {
public:
    CapturedMessages() { TUserMessages::Install(this); }
    ~CapturedMessages() override { TUserMessages::Install(nullptr); }
    void ShowMessage(const std::string& text, const std::string& caption, TUserMessageIcon) override {
        texts.push_back(caption + "|" + text);
    }
    std::vector<std::string> texts;
};

}  // namespace dialogtest

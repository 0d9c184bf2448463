// The program's help: HTML pages compiled into the program, shown in one
// shared window with a contents link and back and forward buttons. F1 and
// "&Help Topics" open the contents; an editor's help button opens the page of
// its topic number.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QTextBrowser;

void ShowHelpContents();
// An unknown topic number shows the contents.
void ShowHelpTopic(int topic);

// The page of a topic number ("qrc:/help/....html"); the contents for an
// unknown one.
QString HelpPageForTopic(int topic);
QString HelpContentsPage();
// Perceived brightness, 0..255: the help window keeps its links at least 100
// away from the page.
int HelpLuminance(const QColor& color);

class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* parent = nullptr);
    void ShowPage(const QString& page);
    QTextBrowser* Browser() const { return browser_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void FollowPalette();

    QTextBrowser* browser_;
};

// The shared window, null before the first showing.
THelpWindow* HelpWindow();
// Closes and destroys the shared window (done when the application quits).
void DestroyHelpWindow();

// "About Tarnwave": the icon, a read-only text naming the program with its
// version, the build date and "OK".
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The date this program was built, as YYYY-MM-DD.
QString TarnwaveBuildDate();

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // An empty build date shows TarnwaveBuildDate().
    explicit TAboutForm(QWidget* parent = nullptr, const QString& buildDate = QString());

    QPlainTextEdit* Text() const { return text_; }
    QLabel* BuildDateLabel() const { return buildDate_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QPlainTextEdit* text_;
    QLabel* buildDate_;
    QPushButton* ok_;
};

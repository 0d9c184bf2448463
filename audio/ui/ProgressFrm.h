// The progress window of long jobs that run on the user-interface thread (the
// pattern rendering): a picture, two lines of text, a bar of cells and a
// "Cancel" button that is disabled, because the jobs cannot be interrupted.
// The user cannot close it either; the job hides it when it is done.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The bar: cells 7 pixels wide at a pitch of 8 from x = 1, inset 1 pixel at top
// and bottom, in the highlight colour; cell i is drawn while
// i < (width / 8) × value.
class TProgressBarBox : public QWidget {
public:
    explicit TProgressBarBox(QWidget* parent = nullptr);
    float Value() const { return value_; }
    void SetValue(float value);
    // How many cells a box of this width shows at value.
    static int CellCount(int width, float value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float value_ = 0.0f;
};

class TProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget* parent = nullptr);

    // Shows the window at value 0 with these texts.
    void ShowProgress(const QString& caption, const QString& label1, const QString& label2);
    // 0..1; the window repaints at once while it is visible, because the job
    // keeps the event loop from running.
    void SetValue(float value);
    float Value() const;
    void HideProgress();

    QLabel* Label1() const { return label1_; }
    QLabel* Label2() const { return label2_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    TProgressBarBox* PaintBox() const { return paintBox_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* image_;
    QLabel* label1_;
    QLabel* label2_;
    QPushButton* cancelButton_;
    TProgressBarBox* paintBox_;
};

// A typed whole number with spin buttons beside it, as the editors use for
// counts and offsets. Typing applies only numbers inside [Min, Max]: a number
// outside shows in the grey-text colour and changes nothing; text that is not a
// whole number is reported in the error box. The spin buttons step the number
// inside the range and write it into the text, which applies it.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class TIntEditUpDown : public QWidget {
    Q_OBJECT
public:
    TIntEditUpDown(int min, int max, int position, QWidget* parent = nullptr);

    QLineEdit* Edit() const { return edit_; }
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }
    int Min() const { return min_; }
    int Max() const { return max_; }
    // The spin buttons' position: the last number applied.
    int Position() const { return position_; }
    // Shows a value without raising OnChange (a value outside the range shows grey).
    void SetValue(int value);
    // Whether the text shows in the grey-text colour.
    bool Greyed() const { return greyed_; }

Q_SIGNALS:
    void OnChange(int value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void TextChanged(const QString& text);
    void Step(int delta);
    void ShowInRange(bool inRange);

    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
    int min_, max_, position_;
    bool greyed_ = false;
};

/*
 * Keeps a whole number both as text in a line edit and as position_, the last applied value, with
 * two spin buttons that step it. Every change goes through the text: typing runs TextChanged,
 * which parses the text, checks it against [min_, max_], sets the colour and, when the value is in
 * range, stores position_ and raises OnChange. The buttons only write a new text. SetValue shows a
 * value from outside with both signals blocked. greyed_ records whether the last value shown was
 * out of range.
 */
#include "contraptions/ui/IntEditUpDown.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>
#include <charconv>
#include <string>

#include "framework/usermessages.h"

namespace {
constexpr int ButtonWidth = 15;
}

TIntEditUpDown::TIntEditUpDown(int min, int max, int position, QWidget* parent)
    : QWidget(parent), min_(min), max_(max), position_(std::clamp(position, min, max)) {
    edit_ = new QLineEdit(this);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        // The buttons take no focus, so clicking them leaves the caret in the edit; auto-repeat
        // keeps stepping while a button is held.
        b->setFocusPolicy(Qt::NoFocus);
    }
    edit_->setText(QString::number(position_));
    connect(edit_, &QLineEdit::textChanged, this, &TIntEditUpDown::TextChanged);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    resize(60, 21);
}

void TIntEditUpDown::SetValue(int value) {
    const QSignalBlocker block(this);
    {
        const QSignalBlocker blockEdit(edit_);
        edit_->setText(QString::number(value));
    }
    // With the edit blocked TextChanged does not run, so the range check is repeated here; an
    // out-of-range value shows grey and position_ keeps its last applied number.
    const bool inRange = value >= min_ && value <= max_;
    if (inRange) position_ = value;
    ShowInRange(inRange);
}

void TIntEditUpDown::TextChanged(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    // An emptied box, or a number begun with its sign, is no value yet.
    if (s.empty() || s == "-" || s == "+") return;
    int value = 0;
    // A leading '+' is skipped by hand because std::from_chars does not accept one; overflow and
    // trailing characters both land in the error branch.
    const char* first = s.data() + (s.front() == '+' ? 1 : 0);
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(first, end, value);
    if (ec != std::errc() || ptr != end) {
        ShowUserMessage("'" + text.toStdString() + "' is not a valid integer value", "Tarnwave", umError);
        return;
    }
    const bool inRange = value >= min_ && value <= max_;
    ShowInRange(inRange);
    if (!inRange) return;
    position_ = value;
    Q_EMIT OnChange(value);
}

void TIntEditUpDown::Step(int delta) {
    const int next = std::clamp(position_ + delta, min_, max_);
    // When the text is grey, a step still rewrites it even if the number stays the same: with
    // position 16 in 1..16 and a grey 99 shown, Up writes 16, which applies again.
    if (next == position_ && !greyed_) return;
    // Written into the text, which applies it; the caret keeps its place.
    const int caret = edit_->cursorPosition();
    edit_->setText(QString::number(next));
    edit_->setCursorPosition(std::min(caret, static_cast<int>(edit_->text().size())));
}

void TIntEditUpDown::ShowInRange(bool inRange) {
    greyed_ = !inRange;
    QPalette palette = edit_->palette();
    const QPalette& source = this->palette();
    // Grey is the palette's disabled text colour; the active and inactive groups both get the
    // colour, so the edit looks the same with or without focus.
    const QColor colour = inRange ? source.color(QPalette::Active, QPalette::Text) : source.color(QPalette::Disabled, QPalette::Text);
    palette.setColor(QPalette::Active, QPalette::Text, colour);
    palette.setColor(QPalette::Inactive, QPalette::Text, colour);
    edit_->setPalette(palette);
}

void TIntEditUpDown::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    edit_->setGeometry(0, 0, std::max(0, w - ButtonWidth), h);
    up_->setGeometry(w - ButtonWidth, 0, ButtonWidth, h / 2);
    // The down button takes the remainder, so an odd height of 21 splits into 10 over 11.
    down_->setGeometry(w - ButtonWidth, h / 2, ButtonWidth, h - h / 2);
}

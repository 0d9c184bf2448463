/*
 * Formats and reads the values that the floating readouts and typed-entry boxes show, and runs
 * those two widgets for one control. NXValueAssist creates both on the control's window and
 * positions them with Place: Refresh shows the readout while the control is hovered or dragged,
 * and BeginEntry opens an NXValueEntry in its place. The entry reports through Closed, which gives
 * focus back to the control and lets the readout return. Typed text goes through NXParseValueText
 * unless a parser was set.
 */
#include "controls/valueentry.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// A number at the start of s (a leading "+" allowed) and where it ends.
std::optional<double> LeadingNumber(const std::string& s, std::size_t& end) {
    std::size_t start = 0;
    if (!s.empty() && s[0] == '+') start = 1;
    // from_chars would take the sign after a skipped "+", so "+-1" is refused here.
    if (start < s.size() && s[start] == '-' && start == 1) return std::nullopt;  // "+-1"
    double value = 0.0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    // from_chars skips no blanks, so callers pass trimmed text.
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr == first || !std::isfinite(value)) return std::nullopt;
    end = static_cast<std::size_t>(ptr - s.data());
    return value;
}

// Text compared as units are: blanks left out, letters in any case.
QString UnitKey(const QString& text) {
    QString key;
    for (const QChar c : text)
        if (!c.isSpace()) key += c.toLower();
    return key;
}

}  // namespace

double NXWheelNotches(const QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    return (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;  // 120: one notch, in eighths of a degree
}

QString NXPlainValueText(double value) {
    if (!std::isfinite(value)) return QStringLiteral("--");
    const double magnitude = std::abs(value);
    // Four significant digits in fixed notation: 1234, 123.4, 12.34, 1.234, 0.1234.
    int decimals = 0;
    if (magnitude < 1000.0) decimals = 1;
    if (magnitude < 100.0) decimals = 2;
    if (magnitude < 10.0) decimals = 3;
    // Example: 12.3456 stops at 2 decimals and gives "12.35"; 0.5 gets 4 and gives "0.5000".
    if (magnitude < 1.0) decimals = 4;
    QString text = QString::number(value, 'f', decimals);
    // Example: -0.00001 prints as "-0.0000", which reads back as zero and so loses its sign.
    if (text.startsWith(u'-') && text.toDouble() == 0.0) text.remove(0, 1);  // no "-0.000"
    return text;
}

std::optional<double> NXParseValueText(const QString& text, const QString& example) {
    const std::string typed = text.trimmed().toStdString();
    std::size_t end = 0;
    const std::optional<double> value = LeadingNumber(typed, end);
    if (!value) return std::nullopt;
    const QString rest = QString::fromStdString(typed.substr(end)).trimmed();
    if (rest.isEmpty()) return value;
    // Anything after the number must be the unit the readouts show.
    const std::string shown = example.trimmed().toStdString();
    std::size_t exampleEnd = 0;
    // Example "440.00 Hz" gives the unit key "hz", so "440hz" and "440 HZ" both read as 440. When
    // the example has no leading number, or nothing after it, every trailing text is refused.
    if (!LeadingNumber(shown, exampleEnd)) return std::nullopt;
    const QString unit = UnitKey(QString::fromStdString(shown.substr(exampleEnd)));
    if (unit.isEmpty() || UnitKey(rest) != unit) return std::nullopt;
    return value;
}

// ---------------------------------------------------------------------------
// NXValueReadout

NXValueReadout::NXValueReadout(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("ValueReadout"));
    // Lets mouse events pass through to what lies under the readout, so it cannot steal the hover
    // from the control.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setMargin(2);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
}

// ---------------------------------------------------------------------------
// NXValueEntry

NXValueEntry::NXValueEntry(QWidget* parent, Acceptor acceptor) : QLineEdit(parent), acceptor_(std::move(acceptor)) {
    setObjectName(QStringLiteral("ValueEntry"));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void NXValueEntry::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        event->accept();
        // With no acceptor the refusal stays empty, so Enter closes the box as applied.
        refusal_ = acceptor_ ? acceptor_(text()) : QString();
        if (refusal_.isEmpty()) {
            Close(true);
            return;
        }
        // Refused: the text turns grey, as in the editors' typed-number boxes,
        // and the reason shows until the text is corrected or given up.
        QPalette pal = palette();
        // The grey is the palette's own disabled text colour, set for the active and inactive
        // groups so it holds while the box has focus.
        const QColor grey = pal.color(QPalette::Disabled, QPalette::Text);
        pal.setColor(QPalette::Active, QPalette::Text, grey);
        pal.setColor(QPalette::Inactive, QPalette::Text, grey);
        setPalette(pal);
        setToolTip(refusal_);
        QToolTip::showText(mapToGlobal(QPoint(0, height())), refusal_, this);
        // Selecting everything lets the next keystroke replace the refused text.
        selectAll();
        return;
    }
    case Qt::Key_Escape:
        event->accept();
        Close(false);
        return;
    default: break;
    }
    // Typing again after a refusal: back to the normal colour.
    if (!refusal_.isEmpty() && !event->text().isEmpty()) {
        setPalette(QPalette());
        refusal_.clear();
    }
    QLineEdit::keyPressEvent(event);
}

void NXValueEntry::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A popup (the text menu) takes the focus only for a moment.
    if (event->reason() != Qt::PopupFocusReason) Close(false);
}

void NXValueEntry::Close(bool applied) {
    // hide() can move the focus away and call focusOutEvent, which calls Close again. The flag
    // makes Closed go out once.
    if (closing_) return;
    closing_ = true;
    QToolTip::hideText();
    hide();
    Q_EMIT Closed(applied);
    // Deleted later, not now, because Close runs inside this widget's own event handlers.
    deleteLater();
}

// ---------------------------------------------------------------------------
// NXValueAssist

NXValueAssist::~NXValueAssist() {
    delete readout_;
    delete entry_;
}

QString NXValueAssist::Text(double value) const { return formatter_ ? formatter_(value) : NXPlainValueText(value); }

std::optional<double> NXValueAssist::Parse(const QString& text, const QString& example) const {
    return parser_ ? parser_(text) : NXParseValueText(text, example);
}

void NXValueAssist::SetHovered(bool hovered) {
    hovered_ = hovered;
    Refresh();
}

void NXValueAssist::SetDragging(bool dragging) {
    dragging_ = dragging;
    Refresh();
}

void NXValueAssist::Refresh() {
    // The readout never shows while an entry is open or while the control is hidden.
    const bool shown = (hovered_ || dragging_) && !entry_ && control_->isVisible();
    if (!shown) {
        if (readout_) readout_->hide();
        return;
    }
    QWidget* window = control_->window();
    // A control moved to another window gets a new readout parented to that window.
    if (!readout_ || readout_->parentWidget() != window) {
        delete readout_;
        readout_ = new NXValueReadout(window);
    }
    readout_->setText(source_ ? source_() : QString());
    // Sized before Place, which centres it by its size.
    readout_->adjustSize();
    Place(readout_, false);
    readout_->show();
    readout_->raise();
}

void NXValueAssist::Hide() {
    // Clearing both flags keeps a later Refresh from bringing the readout back.
    hovered_ = dragging_ = false;
    if (readout_) readout_->hide();
    if (entry_) entry_->hide();
    delete entry_;
}

void NXValueAssist::BeginEntry(const QString& initial, NXValueEntry::Acceptor acceptor) {
    delete entry_;
    auto* entry = new NXValueEntry(control_->window(), std::move(acceptor));
    entry_ = entry;
    entry->setText(initial);
    // Example: a 40-pixel control with 30 pixels of text gets max(40, 46, 64) = 64 pixels.
    const int textWidth = entry->fontMetrics().horizontalAdvance(initial) + 16;
    entry->resize(std::max({control_->width(), textWidth, 64}), entry->sizeHint().height());
    Place(entry, true);
    // The control is the connection's context, so the lambda stops being called once the control
    // is destroyed. The QPointer also guards the captured pointer.
    QObject::connect(entry, &NXValueEntry::Closed, control_, [this, control = QPointer<QWidget>(control_)](bool) {
        if (!control) return;
        if (control->isVisible()) control->setFocus(Qt::OtherFocusReason);
        // The entry goes later; the readout may come back at once.
        entry_ = nullptr;
        Refresh();
    });
    if (readout_) readout_->hide();
    entry->show();
    entry->raise();
    entry->selectAll();
    entry->setFocus(Qt::OtherFocusReason);
}

void NXValueAssist::Place(QWidget* floating, bool over) const {
    QWidget* window = control_->window();
    const QRect control(control_->mapTo(window, QPoint(0, 0)), control_->size());
    const QSize size = floating->size();
    // Example: a control at x 100 with width 40 has center x 119. A 30-pixel readout then lands at
    // 119 + 1 - 15 = 105.
    int x = control.center().x() + 1 - size.width() / 2;
    int y = over ? control.center().y() + 1 - size.height() / 2 : control.top() - size.height() - 2;
    // Example: a control whose bottom is at 69 puts the readout at y 72.
    if (!over && y < 0) y = control.bottom() + 3;  // no room above: below the control
    // The max(0, …) keeps the clamp range valid when the floating widget is wider or taller than
    // the window.
    x = std::clamp(x, 0, std::max(0, window->width() - size.width()));
    y = std::clamp(y, 0, std::max(0, window->height() - size.height()));
    floating->move(x, y);
}

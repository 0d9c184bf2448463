// What the knob and the sliders share to show their value as text and to take a
// typed one: a readout beside the control while the pointer is over it or drags
// it, and a box to type an exact value into (a double click, or Enter while the
// control has the focus).
//
// The controls stay ignorant of what their values mean: the editor hands each
// one a formatter that writes a value the way the editor's own captions do
// ("440.00 Hz", "1.50 (sec)"). Typed text is read as a number, optionally
// followed by the unit the formatter writes, so "440", "440 Hz" and a readout
// copied back all read the same.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

using NXValueFormatter = std::function<QString(double)>;
// Reads a typed text into a value, for an editor whose readouts show the value
// in another unit than the control holds it in (seconds for milliseconds).
using NXValueParser = std::function<std::optional<double>(const QString& text)>;

class QWheelEvent;

// One notch of the mouse wheel turns a control by this share of its travel; with
// Shift (Ctrl on the range slider, as its drags have it) by a tenth of that.
inline constexpr double NXWheelStep = 0.02;
inline constexpr double NXFineWheelFactor = 0.1;
// The notches a wheel event turns (fractions from fine-grained wheels and
// touchpads), positive away from the user; either axis counts, since some
// systems turn a wheel held with Shift into a sideways one.
double NXWheelNotches(const QWheelEvent* event);

// A value as the readouts show it when no formatter was given: up to four
// significant digits, never in exponent form for the ranges the editors use.
QString NXPlainValueText(double value);

// The number that text holds ("." as the separator, blanks around it allowed),
// optionally followed by the unit that the formatter writes after the number in
// example (compared without regard to case or blanks); nothing for anything else.
std::optional<double> NXParseValueText(const QString& text, const QString& example);

// The floating readout: one line of text in the tooltip colours, drawn over the
// window, that never takes the mouse.
class NXValueReadout : public QLabel {
    Q_OBJECT
public:
    explicit NXValueReadout(QWidget* parent);
};

// The box a value is typed into. Enter applies the text through the acceptor,
// which returns why it refused it (the box then stays open, its text greyed and
// the reason in its tooltip) or an empty text when it took it (the box closes).
// Escape, or the focus going elsewhere, closes it and changes nothing.
class NXValueEntry : public QLineEdit {
    Q_OBJECT
public:
    using Acceptor = std::function<QString(const QString& text)>;
    NXValueEntry(QWidget* parent, Acceptor acceptor);

    // Why the last Enter was refused; empty when nothing was refused yet.
    const QString& Refusal() const { return refusal_; }

Q_SIGNALS:
    // The box is closing; applied tells whether a value was taken.
    void Closed(bool applied);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Close(bool applied);

    Acceptor acceptor_;
    QString refusal_;
    bool closing_ = false;
};

// The readout and the typed entry of one control, which owns it. The control
// reports hovering, dragging and value changes; this places and fills the
// floating widgets on the control's window. The readout is up while the pointer
// is over the control or drags it, and no entry is open.
class NXValueAssist {
public:
    // source: the control's value as text now, asked only while the readout is up.
    NXValueAssist(QWidget* control, std::function<QString()> source)
        : control_(control), source_(std::move(source)) {}
    ~NXValueAssist();
    NXValueAssist(const NXValueAssist&) = delete;
    NXValueAssist& operator=(const NXValueAssist&) = delete;

    void SetFormatter(NXValueFormatter formatter) { formatter_ = std::move(formatter); }
    void SetParser(NXValueParser parser) { parser_ = std::move(parser); }
    // A value as the formatter writes it (plain without one).
    QString Text(double value) const;
    // A typed text as a value: through the parser when there is one, otherwise
    // as a number with or without the unit that example (a formatted value) shows.
    std::optional<double> Parse(const QString& text, const QString& example) const;

    // The pointer entered or left the control; a drag began or ended.
    void SetHovered(bool hovered);
    void SetDragging(bool dragging);
    // The value changed: the readout, when up, shows it.
    void Refresh();
    // Takes everything down (the control is hidden or goes away).
    void Hide();
    NXValueReadout* Readout() const { return readout_; }

    // Opens the typed entry over the control with initial text selected; the
    // acceptor applies a text or says why not (see NXValueEntry). The focus
    // comes back to the control when the entry closes.
    void BeginEntry(const QString& initial, NXValueEntry::Acceptor acceptor);
    NXValueEntry* Entry() const { return entry_; }

private:
    // Places a floating widget beside the control inside its window: above it,
    // or below when there is no room above; centred on it when over is set.
    void Place(QWidget* floating, bool over) const;

    QWidget* control_;
    std::function<QString()> source_;
    NXValueFormatter formatter_;
    NXValueParser parser_;
    QPointer<NXValueReadout> readout_;
    QPointer<NXValueEntry> entry_;
    bool hovered_ = false;
    bool dragging_ = false;
};

/*
 * Provides the editor window of a contraption inside a scrolling pane: a header with the
 * contraption's name, a preset button, help and close buttons, above a body that editors fill with
 * controls. The form installs itself as event filter on every widget of its header and body, on
 * widgets added to them later, and on the pane's client area; that filter drives dragging by the
 * header, the preset button's hover bevel, marking the document edited when a control is used, and
 * the controller learn menu. Every move or resize is snapped to Grid in content coordinates
 * through SnappedBounds and SetBounds, and LayoutHeader runs after each one. CloseEditor is the
 * single way out: it tells the editor state, drops the contraption and state pointers and
 * schedules deletion, and from then on closed_ makes every entry point return early. ControlId and
 * FindControl are inverse mappings between learnable controls and stable string ids.
 */
#include "framework/ui/ContraptionForm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "controls/NXDWRangeSlider.h"
#include "controls/NXDWSlider.h"
#include "controls/nxdwknob.h"
#include "controls/patternedscrollbox.h"
#include "framework/ui/PresetMenuFrm.h"
#include "framework/ui/controllerlearn.h"
#include "framework/ui/helprequest.h"

namespace {

constexpr int HoverInterval = 100;  // ms between checks whether the pointer left the preset button

// Shared by every form and set through SetControllerLearnHost; while it is null ShowControlMenu
// returns false, so controls get no learn menu.
TControllerLearnHost* learnHost = nullptr;
// The QPointer turns null once the menu deletes itself on closing (WA_DeleteOnClose), so
// ControlMenu yields null when no control menu is open.
QPointer<QMenu> controlMenu;

// Rounds up to a multiple of grid, with zero or negative giving 0; with grid 8: 13 gives (13 + 7)
// / 8 * 8 = 16, 16 stays 16.
int RoundUp(int value, int grid) { return value <= 0 ? 0 : (value + grid - 1) / grid * grid; }

// Raised (or, pressed, sunken) one-pixel bevel around r.
void DrawBevel(QPainter& p, const QPalette& pal, QRect r, bool sunken) {
    // Sunken swaps the two colours, so the top and left edges are dark and the bottom and right
    // edges light.
    p.setPen(pal.color(sunken ? QPalette::Dark : QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pal.color(sunken ? QPalette::Light : QPalette::Dark));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// A small flat-faced button of the header with a drawn glyph.
class THeaderButton : public QAbstractButton {
public:
    enum TGlyph { gHelp, gClose };
    THeaderButton(TGlyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph) {
        // Clicking a header button thus leaves keyboard focus with the editor's controls.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        const QRect r = rect();
        p.fillRect(r, pal.color(QPalette::Button));
        const bool down = isDown();
        // Pressed: a one-pixel sunken bevel; released: the same two-pixel raised frame the form
        // draws around itself.
        if (down) {
            DrawBevel(p, pal, r, true);
        } else {
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(pal.color(QPalette::Shadow));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
            p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
        }
        // The glyph moves one pixel down and right while pressed, following the sunken face.
        const QPoint shift = down ? QPoint(1, 1) : QPoint(0, 0);
        // The Disabled colour group greys the glyph of a disabled button.
        const QColor ink = pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        if (glyph_ == gClose) {
            // A 6 × 6 cross, two pixels thick.
            const QPoint c = QPoint(r.width() / 2 - 3, r.height() / 2 - 3) + shift;
            p.setPen(ink);
            // Each row i sets two adjacent pixels on each diagonal, which gives the two-pixel
            // thickness.
            for (int i = 0; i < 6; ++i) {
                p.drawPoint(c + QPoint(i, i));
                p.drawPoint(c + QPoint(i + 1, i));
                p.drawPoint(c + QPoint(5 - i, i));
                p.drawPoint(c + QPoint(6 - i, i));
            }
        } else {
            // A question mark: hook, stem and dot.
            const QPoint c = QPoint(r.width() / 2 - 2, 2) + shift;
            p.setPen(ink);
            p.drawLine(c + QPoint(0, 1), c + QPoint(1, 0));
            p.drawLine(c + QPoint(1, 0), c + QPoint(3, 0));
            p.drawLine(c + QPoint(4, 1), c + QPoint(4, 2));
            p.drawLine(c + QPoint(3, 3), c + QPoint(2, 4));
            p.drawLine(c + QPoint(2, 4), c + QPoint(2, 5));
            p.drawLine(c + QPoint(2, 7), c + QPoint(2, 7));
            // These repeat the stem and dot one column to the right, making them two pixels wide.
            p.drawLine(c + QPoint(3, 1), c + QPoint(3, 2));
            p.drawLine(c + QPoint(3, 4), c + QPoint(3, 5));
            p.drawLine(c + QPoint(3, 7), c + QPoint(3, 7));
        }
    }

private:
    TGlyph glyph_;
};

}  // namespace

// The preset button: a caption ("--" or the preset number) with a raised bevel
// while the pointer is over it.
class TPresetPanel : public QWidget {
public:
    // Mouse tracking delivers MouseMove without a button held; the form's event filter uses those
    // moves to raise the bevel.
    explicit TPresetPanel(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }
    QString Caption() const { return caption_; }
    // Unchanged captions are ignored so that repeated refreshes cause no repaint.
    void SetCaption(const QString& caption) {
        if (caption == caption_) return;
        caption_ = caption;
        update();
    }
    bool Raised() const { return raised_; }
    // Same as SetCaption: a repaint only on a real change.
    void SetRaised(bool raised) {
        if (raised == raised_) return;
        raised_ = raised;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (raised_) DrawBevel(p, palette(), rect(), false);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(rect(), Qt::AlignCenter, caption_);
    }

private:
    // "--" is the caption for no current preset, as PresetCaption also returns.
    QString caption_ = QStringLiteral("--");
    bool raised_ = false;
};

TContraptionForm::TContraptionForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane, contraption.Maker() ? contraption.Maker()->Help().topic : 0) {}

TContraptionForm::TContraptionForm(TWeavingContraption& contraption, TPatternedScrollBox& pane, int helpTopic)
    : QWidget(pane.ClientArea()),
      contraption_(&contraption),
      state_(&contraption.EditorState()),
      pane_(pane),
      helpTopic_(helpTopic) {
    // Deletion is left to the deleteLater in CloseEditor, after the editor state has been told.
    setAttribute(Qt::WA_DeleteOnClose, false);  // closing goes through CloseEditor
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    const QString name = QString::fromStdString(contraption.Name());
    setWindowTitle(name);

    headerPanel_ = new QFrame(this);
    headerPanel_->setObjectName(QStringLiteral("QWHeaderPanel"));
    headerPanel_->setFrameShape(QFrame::NoFrame);

    bevel_ = new QFrame(headerPanel_);
    bevel_->setObjectName(QStringLiteral("QWBevel1"));
    bevel_->setFrameShape(QFrame::HLine);
    bevel_->setFrameShadow(QFrame::Sunken);
    bevel_->setLineWidth(1);

    formLabel_ = new QLabel(name, headerPanel_);
    formLabel_->setObjectName(QStringLiteral("QWFormLabel"));
    QFont labelFont = formLabel_->font();
    labelFont.setBold(true);
    labelFont.setItalic(true);
    formLabel_->setFont(labelFont);
    formLabel_->setForegroundRole(QPalette::ButtonText);
    formLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    headerControlsPanel_ = new QWidget(headerPanel_);
    headerControlsPanel_->setObjectName(QStringLiteral("QWHeaderControlsPanel"));

    presetPanel_ = new TPresetPanel(headerControlsPanel_);
    presetPanel_->setObjectName(QStringLiteral("QWPresetPanel"));
    presetPanel_->setGeometry(17, 1, 21, 13);

    helpButton_ = new THeaderButton(THeaderButton::gHelp, headerControlsPanel_);
    helpButton_->setObjectName(QStringLiteral("QWHelpButton"));
    helpButton_->setGeometry(42, 2, 13, 12);
    helpButton_->setToolTip(QStringLiteral("Help"));
    // The topic is read at click time through this.
    connect(helpButton_, &QAbstractButton::clicked, this, [this] { RequestHelpTopic(helpTopic_); });

    closeButton_ = new THeaderButton(THeaderButton::gClose, headerControlsPanel_);
    closeButton_->setObjectName(QStringLiteral("QWCloseButton"));
    closeButton_->setGeometry(57, 2, 13, 12);
    closeButton_->setToolTip(QStringLiteral("Close"));
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { CloseEditor(); });

    hoverTimer_ = new QTimer(this);
    hoverTimer_->setObjectName(QStringLiteral("QWTimer"));
    hoverTimer_->setInterval(HoverInterval);
    // The panel's bevel is lowered by polling the pointer position every HoverInterval ms
    // (PresetHoverTick) once it has been raised.
    connect(hoverTimer_, &QTimer::timeout, this, [this] { PresetHoverTick(); });

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("QWBody"));

    // Watch covers the widgets existing now; widgets added later reach Watch through ChildAdded in
    // event and eventFilter.
    Watch(headerPanel_);
    Watch(body_);
    pane.ClientArea()->installEventFilter(this);  // its size decides where the header's buttons go
    // Set directly rather than through SetBounds, so building the window does not mark the
    // document edited; both sizes are grid multiples, so resizeEvent leaves them alone.
    setGeometry(0, 0, 12 * Grid, RoundUp(HeaderHeight, Grid));
    LayoutHeader();
    body_->lower();
}

TContraptionForm::~TContraptionForm() {
    // Destroyed with its parent (the pane) without having been closed: the
    // contraption must still learn that its editor is gone.
    if (!closed_ && state_) {
        closed_ = true;
        state_->EditorDestroyed();
    }
}

void TContraptionForm::UpdateControls() { presetPanel_->SetCaption(PresetCaption()); }

// Presets are counted from 0 but shown from 1: preset 0 shows "1"; -1, or no contraption after
// closing, shows "--".
QString TContraptionForm::PresetCaption() const {
    const int preset = contraption_ ? contraption_->CurrentPreset() : -1;
    return preset < 0 ? QStringLiteral("--") : QString::number(preset + 1);
}

void TContraptionForm::ShowInPane() {
    if (closed_) return;
    QWidget* area = pane_.ClientArea();
    // The form may have been given another parent meanwhile; it is put back into the pane's client
    // area.
    if (parentWidget() != area) setParent(area);
    if (!placed_) {
        placed_ = true;
        // The stored position is in content coordinates; SetBounds takes coordinates in the
        // visible area, hence the scroll offsets are subtracted below: stored left 160 with the
        // pane scrolled 100 to the right gives x 60.
        QPoint at(state_->editorLeft, state_->editorTop);
        // An editor that never had a place of its own (a new contraption, or a
        // document that kept none) looks for free space rather than covering
        // the editors already open.
        if (at.isNull()) at = FreePlace();
        SetBounds(at.x() - pane_.HorzPosition(), at.y() - pane_.VertPosition(), width(), height());
    }
    show();
    raise();
    // Whole, when the pane can show it whole; otherwise from its top left, and
    // the header's buttons follow into view (LayoutHeader).
    pane_.ScrollInView(this);
}

QPoint TContraptionForm::FreePlace() const {
    // The other editors in content coordinates, each with a grid step of room.
    std::vector<QRect> taken;
    // Adding the scroll offsets turns window positions into content coordinates, the same space
    // FreePlace returns.
    const QPoint scroll(pane_.HorzPosition(), pane_.VertPosition());
    for (QObject* object : pane_.ClientArea()->children()) {
        auto* other = qobject_cast<TContraptionForm*>(object);
        if (!other || other == this || other->isHidden()) continue;
        taken.push_back(other->geometry().translated(scroll).adjusted(-Grid, -Grid, Grid, Grid));
    }
    // Candidates: the content origin, and right of and below every editor,
    // taken top row first, then leftmost; only places that leave the editor
    // whole inside the pane's width, unless no place can.
    std::vector<int> xs{0}, ys{0};
    // The first column right of, and the first row below, each enlarged rectangle are candidate
    // edges.
    for (const QRect& r : taken) {
        xs.push_back(r.left() + r.width());
        ys.push_back(r.top() + r.height());
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    const int visibleWidth = pane_.ClientArea()->width();
    for (int y : ys)
        for (int x : xs) {
            const QRect wanted(x, y, width(), height());
            // The origin column is always tried, even for an editor wider than the pane.
            if (x > 0 && x + width() > visibleWidth) continue;
            // Example with Grid 8: one editor at content (0, 0), 96 × 48, is taken as (-8, -8, 112
            // × 64), so xs is {0, 104} and ys is {0, 56}; in a 300-pixel pane a 96-pixel editor at
            // (0, 0) collides, at (104, 0) it does not and is chosen.
            if (std::none_of(taken.begin(), taken.end(), [&](const QRect& r) { return r.intersects(wanted); }))
                return wanted.topLeft();
        }
    // Nothing fitted: the left edge below the lowest candidate row. With no other editors the
    // origin always fits before this point.
    return {0, ys.back()};
}

void TContraptionForm::ContentPosition(int& top, int& left) const {
    // Content position is the scroll offset plus the position in the visible area; note the out
    // parameters come top first.
    left = pane_.HorzPosition() + x();
    top = pane_.VertPosition() + y();
}

void TContraptionForm::CloseEditor() {
    if (closed_) return;
    // Stops the hover poll and any header drag, so neither acts on a window being closed.
    hoverTimer_->stop();
    dragging_ = false;
    hide();
    // The state stores the position (through ContentPosition) and forgets the
    // window; from here on the window does not refer to the contraption.
    closed_ = true;
    // The pointers are still valid during EditorDestroyed and are cleared only afterwards; later
    // calls see closed_ or a null contraption_ and do nothing.
    if (state_) state_->EditorDestroyed();
    contraption_ = nullptr;
    state_ = nullptr;
    // Deferred because CloseEditor can run from the close button's clicked signal, inside a child
    // of this window.
    deleteLater();
}

void TContraptionForm::closeEvent(QCloseEvent* event) {
    // CloseEditor has already hidden the window and scheduled its deletion; accepting only
    // confirms the close.
    CloseEditor();
    event->accept();
}

// The header height is added to the client height; snapping may then add up to Grid - 1 pixels
// more.
void TContraptionForm::SetClientSize(int w, int h) { SetBounds(x(), y(), w, HeaderHeight + h); }

// Positions round down and sizes round up. Example with Grid 8, left 13 and horizontal scroll 100:
// content 113 becomes 112, giving 12. Left -150 with scroll 100: content -50 is held at 0, giving
// -100.
QRect TContraptionForm::SnappedBounds(QRect wanted, int horzPosition, int vertPosition) {
    // Content coordinates on the grid, never left of or above the content origin.
    // Rounding is done on the content coordinate itself, so that a position already
    // on the grid stays where it is whatever the scroll positions are.
    auto snap = [](int at, int scroll) {
        const int content = std::max(at + scroll, 0);
        return content / Grid * Grid - scroll;
    };
    return {snap(wanted.left(), horzPosition), snap(wanted.top(), vertPosition), RoundUp(wanted.width(), Grid),
            RoundUp(wanted.height(), Grid)};
}

void TContraptionForm::SetBounds(int left, int top, int width, int height) {
    if (closed_) return;
    const QRect snapped =
        SnappedBounds(QRect(left, top, width, height), pane_.HorzPosition(), pane_.VertPosition());
    // Leaving out unchanged bounds keeps a no-op call from marking the document edited.
    if (snapped == geometry()) return;
    setGeometry(snapped);
    LayoutHeader();
    // Every real move or resize of the window counts as an edit of the document.
    MarkEdited();
}

void TContraptionForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    LayoutHeader();  // scrolling the pane moves the window too
}

void TContraptionForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Editors that size the window themselves still end up on the grid.
    if (width() % Grid != 0 || height() % Grid != 0) {
        SetBounds(x(), y(), this->width(), this->height());
        return;
    }
    LayoutHeader();
}

// Example: window 200 wide at x 20 in a client area 150 wide gives right = clamp(130,
// HeaderControlsWidth, 200) = 130, so the buttons end at the pane's edge. A window entirely
// visible gets right = w. One narrower than HeaderControlsWidth gets the controls at 0.
void TContraptionForm::LayoutHeader() {
    const int w = width();
    headerPanel_->setGeometry(0, 0, w, HeaderHeight);
    bevel_->setGeometry(0, HeaderHeight - 2, w, 2);
    // The buttons sit at the right end, or at the pane's right edge while that
    // cuts the window off: closing, help and presets stay within reach.
    int right = w;
    // Outside the pane's client area the buttons simply sit at the window's right end.
    if (parentWidget() == pane_.ClientArea())
        right = std::clamp(pane_.ClientArea()->width() - x(), HeaderControlsWidth, std::max(w, HeaderControlsWidth));
    const int controls = std::max(0, right - HeaderControlsWidth);
    headerControlsPanel_->setGeometry(controls, 0, HeaderControlsWidth, HeaderHeight - 2);
    // The label ends where the header controls begin, so a long name is cut rather than drawn
    // under the buttons.
    formLabel_->setGeometry(2, 1, std::max(0, controls - 2), HeaderHeight - 3);
    // The body fills the rest below the header; a window no taller than the header gets an empty
    // body.
    body_->setGeometry(0, HeaderHeight, w, std::max(0, height() - HeaderHeight));
}

void TContraptionForm::paintEvent(QPaintEvent*) {
    // A raised two-pixel frame, as dialogs have, so that the window stands out
    // from the pane's background.
    QPainter p(this);
    const QPalette& pal = palette();
    const QRect r = rect();
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pal.color(QPalette::Shadow));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
}

void TContraptionForm::MarkEdited() {
    if (!contraption_) return;
    // The caption is then read back from the contraption, which decides whether a preset is still
    // current.
    contraption_->MarkEdited();
    presetPanel_->SetCaption(PresetCaption());
}

void TContraptionForm::ChildControlPressed() {
    // Unlike MarkEdited alone, a press always clears the caption to "--" and brings this window to
    // the front.
    MarkEdited();
    presetPanel_->SetCaption(QStringLiteral("--"));
    raise();
}

// Recurses through the whole subtree. Separate windows such as dialogs and menus are skipped, so
// their events pass unfiltered. Installing the same filter again replaces the earlier installation
// in Qt, so repeated Watch calls do not filter twice.
void TContraptionForm::Watch(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || widget->isWindow()) return;
    widget->installEventFilter(this);
    for (QObject* child : widget->children()) Watch(child);
}

bool TContraptionForm::IsValueControl(const QWidget* widget) {
    // Knobs and sliders; IsLearnableControl adds check boxes, which take a controller but not
    // wheel or Enter edits.
    return qobject_cast<const NXDWKnob*>(widget) || qobject_cast<const NXDWSliderBase*>(widget);
}

bool TContraptionForm::IsLearnableControl(const QWidget* widget) {
    return IsValueControl(widget) || qobject_cast<const QCheckBox*>(widget);
}

void TContraptionForm::SetControllerLearnHost(TControllerLearnHost* host) { learnHost = host; }

QMenu* TContraptionForm::ControlMenu() { return controlMenu; }

namespace {
// The controls of the same class as control in the editor, in the order they were made.
QList<QWidget*> Siblings(const QWidget& form, const QWidget* control) {
    QList<QWidget*> same;
    for (QWidget* w : form.findChildren<QWidget*>())
        if (std::string_view(w->metaObject()->className()) == control->metaObject()->className()) same.push_back(w);
    return same;
}
}  // namespace

// A unique object name free of ':' and '#', the separators FindControl parses, is the id itself;
// any other control becomes class name, "#" and its index among same-class controls, such as
// "NXDWKnob#1" for the second knob. ":1" marks the upper end of a range slider. Non-learnable
// controls and controls of other windows get "".
QString TContraptionForm::ControlId(QWidget* control, int end) const {
    if (!control || !IsLearnableControl(control) || !isAncestorOf(control)) return {};
    const QString suffix = qobject_cast<NXDWRangeSlider*>(control) && end == 1 ? QStringLiteral(":1") : QString();
    const QString name = control->objectName();
    if (!name.isEmpty() && !name.contains(QLatin1Char(':')) && !name.contains(QLatin1Char('#')) &&
        findChildren<QWidget*>(name).size() == 1)
        return name + suffix;
    const QList<QWidget*> same = Siblings(*this, control);
    return QString::fromLatin1(control->metaObject()->className()) + QLatin1Char('#') +
           QString::number(same.indexOf(control)) + suffix;
}

// Reverses ControlId: strips ":1" into end, then looks up by unique name or by class name and
// index. An ambiguous name, a non-numeric or out-of-range index, a header widget or ":1" on
// anything but a range slider gives null.
QWidget* TContraptionForm::FindControl(const QString& id, int& end) const {
    QString base = id;
    end = 0;
    if (base.endsWith(QStringLiteral(":1"))) {
        base.chop(2);
        end = 1;
    }
    QWidget* found = nullptr;
    const qsizetype hash = base.indexOf(QLatin1Char('#'));
    if (hash < 0) {
        const QList<QWidget*> named = findChildren<QWidget*>(base);
        if (named.size() == 1) found = named.front();
    } else {
        bool ok = false;
        const int index = base.mid(hash + 1).toInt(&ok);
        const QByteArray className = base.left(hash).toLatin1();
        QList<QWidget*> same;
        for (QWidget* w : findChildren<QWidget*>())
            if (className == w->metaObject()->className()) same.push_back(w);
        if (ok && index >= 0 && index < same.size()) found = same[index];
    }
    if (!found || !IsLearnableControl(found) || InHeader(found)) return nullptr;
    if (end == 1 && !qobject_cast<NXDWRangeSlider*>(found)) return nullptr;
    return found;
}

bool TContraptionForm::MoveControl(const QString& id, int value) {
    if (closed_) return false;
    int end = 0;
    QWidget* control = FindControl(id, end);
    if (!control || !control->isEnabled()) return false;
    // value is held to 0–127 and mapped onto 0–1: 64 gives about 0.504, 127 gives 1.
    const double position = std::clamp(value, 0, 127) / 127.0;
    // Moving by controller counts as a press: edited, no current preset.
    MarkEdited();
    presetPanel_->SetCaption(QStringLiteral("--"));
    if (auto* knob = qobject_cast<NXDWKnob*>(control))
        knob->MoveTo(position);
    else if (auto* slider = qobject_cast<NXDWSlider*>(control))
        slider->MoveTo(position);
    else if (auto* range = qobject_cast<NXDWRangeSlider*>(control))
        range->MoveEndTo(end, position);
    else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // Values 64 and above mean checked; click() only when the state differs, so the box's own
        // signals run as for a mouse click.
        if (box->isChecked() != (value >= 64)) box->click();
    }
    return true;
}

bool TContraptionForm::ShowControlMenu(QWidget* control, QContextMenuEvent* event) {
    if (!learnHost || !contraption_) return false;
    const auto* range = qobject_cast<NXDWRangeSlider*>(control);
    // For a range slider the end nearer the click is the one learned.
    const QString id = ControlId(control, range ? range->EndNear(event->pos()) : 0);
    if (id.isEmpty()) return false;
    // Copies are captured by the actions below instead of this, so choosing an item never touches
    // this window.
    const std::string name = contraption_->Name(), control_id = id.toStdString();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ControlMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* learn = menu->addAction(QString::fromUtf8(LearnControllerText));
    learn->setObjectName(QStringLiteral("LearnControllerItem"));
    QAction* forget = menu->addAction(QString::fromUtf8(ForgetControllerText));
    forget->setObjectName(QStringLiteral("ForgetControllerItem"));
    forget->setEnabled(learnHost->ControllerBound(name, control_id));
    // The host is asked again when the item is chosen: the window may have gone meanwhile.
    connect(learn, &QAction::triggered, this, [name, control_id] {
        if (learnHost) learnHost->LearnController(name, control_id);
    });
    connect(forget, &QAction::triggered, this, [name, control_id] {
        if (learnHost) learnHost->ForgetController(name, control_id);
    });
    // Remembered for ControlMenu until the menu deletes itself.
    controlMenu = menu;
    menu->popup(event->globalPos());
    return true;
}

bool TContraptionForm::InHeader(const QWidget* widget) const {
    // Walks the parent chain up to this window; a widget outside it is never in the header.
    for (const QWidget* w = widget; w && w != this; w = w->parentWidget())
        if (w == headerPanel_) return true;
    return false;
}

bool TContraptionForm::event(QEvent* event) {
    // ChildAdded of the form's own children; children of watched widgets arrive through
    // eventFilter.
    if (event->type() == QEvent::ChildAdded) Watch(static_cast<QChildEvent*>(event)->child());
    return QWidget::event(event);
}

void TContraptionForm::mousePressEvent(QMouseEvent* event) {
    // A click on the window's frame brings it to the front.
    raise();
    QWidget::mousePressEvent(event);
}

bool TContraptionForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pane_.ClientArea()) {
        // The client area's width decides where the header buttons go (LayoutHeader).
        if (event->type() == QEvent::Resize && !closed_) LayoutHeader();
        return QWidget::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // After closing, every event passes through untouched.
    if (!widget || closed_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Controls that editors add later are watched as well.
        Watch(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::ContextMenu:
        // The event is consumed only when the menu was actually shown; otherwise the control
        // handles it as usual.
        if (IsLearnableControl(widget) && !InHeader(widget) &&
            ShowControlMenu(widget, static_cast<QContextMenuEvent*>(event)))
            return true;
        break;
    case QEvent::Wheel:
        // A knob or slider turned by the wheel, or about to take a typed value,
        // counts as pressed: the document changes and no preset is current.
        if (IsValueControl(widget)) ChildControlPressed();
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && IsValueControl(widget)) ChildControlPressed();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // The preset panel's mouse events are all consumed: moves raise its bevel and start the
        // poll, presses open the preset menu.
        if (widget == presetPanel_) {
            if (event->type() == QEvent::MouseMove) {
                if (!presetPanel_->Raised()) {
                    presetPanel_->SetRaised(true);
                    hoverTimer_->start();
                }
            } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
                PresetButtonPressed();
            }
            return true;
        }
        // The plain header pieces drag the window; the help and close buttons are not among them
        // and keep their normal clicks.
        if (widget == headerPanel_ || widget == formLabel_ || widget == headerControlsPanel_ || widget == bevel_)
            return HeaderMouseEvent(widget, event);
        // Only left presses on controls mark the document edited; a right press opens the menu
        // instead. A press on the body's background only raises.
        if (event->type() == QEvent::MouseButtonPress && !InHeader(widget)) {
            if (widget == body_)
                raise();  // the window's own background
            else if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                ChildControlPressed();
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// Pointer movement is summed and the window moves in whole grid steps. With Grid 8, a sum of 11
// moves 8 and keeps 3; -11 moves -8 and keeps -3, as the division truncates towards zero. Every
// header mouse event is consumed.
bool TContraptionForm::HeaderMouseEvent(QWidget* source, QEvent* event) {
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint p = source->mapTo(headerPanel_, me->position().toPoint());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        raise();
        if (me->button() == Qt::LeftButton) {
            dragging_ = true;
            lastPos_ = p;
            accumX_ = accumY_ = 0;
        }
        break;
    case QEvent::MouseMove: {
        if (!dragging_ || !(me->buttons() & Qt::LeftButton)) break;
        accumX_ += p.x() - lastPos_.x();
        accumY_ += p.y() - lastPos_.y();
        if (std::abs(accumX_) > Grid - 1 || std::abs(accumY_) > Grid - 1) {
            const int moveX = accumX_ / Grid * Grid, moveY = accumY_ / Grid * Grid;
            const QPoint before = pos();
            // Should SetBounds lead to this window's deletion, return without touching its
            // members.
            QPointer<TContraptionForm> self(this);
            SetBounds(x() + moveX, y() + moveY, width(), height());
            if (!self) return true;
            accumX_ -= moveX;
            accumY_ -= moveY;
            // The pointer stays where it is on the screen, so in header coordinates
            // it went back by what the window moved, scrolling of the pane included.
            lastPos_ = p - (pos() - before);
        } else {
            lastPos_ = p;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (me->button() == Qt::LeftButton) dragging_ = false;
        break;
    default: break;
    }
    return true;
}

void TContraptionForm::SetPresetRaised(bool raised) { presetPanel_->SetRaised(raised); }

void TContraptionForm::PresetHoverTick() {
    // The bevel is lowered, and the poll stopped, only once the pointer is outside the panel.
    const QPoint local = presetPanel_->mapFromGlobal(QCursor::pos());
    if (!presetPanel_->rect().contains(local)) {
        SetPresetRaised(false);
        hoverTimer_->stop();
    }
}

void TContraptionForm::PresetButtonPressed() {
    if (!contraption_) return;
    // The poll pauses while the preset menu is open.
    hoverTimer_->stop();
    TPresetMenuForm& menu = TPresetMenuForm::Instance();
    // The menu opens one pixel left of the panel, directly below it.
    const QPoint at = presetPanel_->mapToGlobal(QPoint(-1, presetPanel_->height()));
    // The menu counts slots from 1, the contraption from 0.
    for (int slot = 0; slot < PresetCount; ++slot) menu.SetStored(slot + 1, contraption_->HasPreset(slot));
    QPointer<TContraptionForm> self(this);
    const bool chosen = menu.Popup(at.x(), at.y());
    // The window may have been closed while the menu was open.
    if (!self || !contraption_) return;
    if (chosen) {
        const int slot = menu.HotSlot() - 1;
        switch (menu.Command()) {
        case TPresetMenuForm::pcRecall:
            contraption_->RecallPreset(slot);
            // Recall changes the contraption's values, so the controls are refreshed; store and
            // clear change only the caption, refreshed below.
            UpdateControls();
            break;
        case TPresetMenuForm::pcStore: contraption_->StorePreset(slot); break;
        case TPresetMenuForm::pcClear: contraption_->ClearPreset(slot); break;
        default: break;
        }
    }
    presetPanel_->SetCaption(PresetCaption());
    // Restarted so that the bevel drops once the pointer has left the button after the menu.
    hoverTimer_->start();
}

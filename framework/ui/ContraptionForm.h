// The base of every contraption editor window. It gives all editors the same
// frame: a 17-pixel header bar with the contraption's name, a preset button that
// opens the shared preset menu, a help button and a close button. The window
// lives inside the properties pane, moves by its header in 10-pixel steps and
// keeps its position and size on a 10-pixel grid of the pane's content.
//
// Writing a concrete editor:
//
//   class TRingForm : public TContraptionForm {
//   public:
//       TRingForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
//           : TContraptionForm(contraption, pane) {
//           knob_ = new NXDWKnob(Body());      // Body() coordinates: (0, 0) is just
//           knob_->setGeometry(8, 6, 32, 32);  // below the header
//           connect(knob_, &NXDWKnob::OnChange, this, [this](double v) { ... SetValue(v) ... });
//           SetClientSize(120, 60);            // the area below the header
//       }
//       void UpdateControls() override {
//           const QSignalBlocker block(knob_);
//           knob_->SetValue(...);              // from the properties
//           TContraptionForm::UpdateControls();  // last: the preset button's caption
//       }
//   };
//
// - Put controls on Body() (or directly on the window at y >= HeaderHeight), at
//   least 2 pixels from the left, right and bottom edges (the window's frame).
// - Size the window with SetClientSize: the window becomes w wide and
//   HeaderHeight + h high, both rounded up to multiples of 10.
// - Register the class for its kind in its family's editor table
//   (contraptions/ui/contraptioneditors.cpp): {"RingAM", MakeEditor<TRingForm>}.
// - The help button asks for the kind's help topic, which the kind table
//   (contraptions/kinds.cpp) gives with its page.
// - A left press on any control marks the document changed and shows "--" on the
//   preset button by itself; the editor does nothing for that.
// - The constructor must not touch the pane's scroll positions or show the window:
//   the editor state places and shows it (ShowInPane).
// - Once CloseEditor has run, the window no longer refers to its contraption
//   (Contraption() must not be used) and the event loop destroys it. An editor that
//   registers itself somewhere unregisters both in an override of CloseEditor (then
//   calling the base) and in its destructor (the pane may go first).
#pragma once

#include <QPoint>
#include <QWidget>

#include "framework/contraption.h"

class QAbstractButton;
class QContextMenuEvent;
class QFrame;
class QMenu;
class TControllerLearnHost;
class QLabel;
class QTimer;
class TPatternedScrollBox;

class TContraptionForm : public QWidget, public TContraptionEditor {
    Q_OBJECT
public:
    // Height of the header bar; concrete controls go below it.
    static constexpr int HeaderHeight = 17;
    // Width of the header's button panel.
    static constexpr int HeaderControlsWidth = 72;
    // Pixels of the grid that positions and sizes snap to.
    static constexpr int Grid = 10;

    // The help button asks for the topic of the contraption's kind.
    TContraptionForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);
    TContraptionForm(TWeavingContraption& contraption, TPatternedScrollBox& pane, int helpTopic);
    ~TContraptionForm() override;

    TWeavingContraption& Contraption() const { return *contraption_; }
    TPatternedScrollBox& Pane() const { return pane_; }
    int HelpTopic() const { return helpTopic_; }

    // Concrete editors write every control from the properties and then call this,
    // which shows the current preset on the preset button.
    void UpdateControls() override;
    void ShowInPane() override;
    void ContentPosition(int& top, int& left) const override;
    void CloseEditor() override;

    // The parent for the editor's controls: the whole window below the header.
    QWidget* Body() const { return body_; }
    // Sizes the window so that the area below the header is at least w × h.
    void SetClientSize(int w, int h);
    // Moves and sizes the window in pane client coordinates, through the grid
    // snapping; the document counts as changed when the geometry changes.
    void SetBounds(int left, int top, int width, int height);
    // The grid-snapped geometry for a wanted one at the given scroll positions.
    static QRect SnappedBounds(QRect wanted, int horzPosition, int vertPosition);

    // The preset button's text: "--" or the current preset's number.
    QString PresetCaption() const;

    // Where the controls' context menus send "Learn MIDI Controller" and
    // "Forget MIDI Controller"; without a host the controls have no such menu.
    static void SetControllerLearnHost(TControllerLearnHost* host);
    // A control's name inside the editor, the same each time the editor is
    // made: its object name when no other control has it, else its class and
    // its place among the editor's controls of that class; ":1" follows for the
    // high end of a range slider. Empty for anything but a knob, a slider, a
    // range slider or a switch (a check box).
    QString ControlId(QWidget* control, int end = 0) const;
    // Moves the named control to a controller's value (0..127) as the user
    // would: over the control's range and scale, a switch on from 64 up. False
    // when the editor has no such control.
    bool MoveControl(const QString& id, int value);
    // The menu a control's context menu request opened last (while it is open).
    static QMenu* ControlMenu();

protected:
    // A left press on one of the editor's controls: the document has changed and
    // no preset is current any more.
    virtual void ChildControlPressed();

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Watch(QObject* object);
    bool InHeader(const QWidget* widget) const;
    static bool IsValueControl(const QWidget* widget);
    static bool IsLearnableControl(const QWidget* widget);
    // The learnable control with this id, and its end.
    QWidget* FindControl(const QString& id, int& end) const;
    bool ShowControlMenu(QWidget* control, QContextMenuEvent* event);
    bool HeaderMouseEvent(QWidget* source, QEvent* event);
    void PresetButtonPressed();
    void PresetHoverTick();
    void SetPresetRaised(bool raised);
    void LayoutHeader();
    // Where a window without a remembered place goes: free space of the pane's
    // content, on the grid, beside or below the editors already open.
    QPoint FreePlace() const;
    void MarkEdited();

    TWeavingContraption* contraption_;  // none once the window is closed
    // Kept apart from the contraption: the state closes the window while it is
    // being destroyed, when the contraption no longer hands it out.
    TContraptionFormState* state_;
    TPatternedScrollBox& pane_;
    int helpTopic_;

    QFrame* headerPanel_ = nullptr;
    QFrame* bevel_ = nullptr;
    QLabel* formLabel_ = nullptr;
    QWidget* headerControlsPanel_ = nullptr;
    class TPresetPanel* presetPanel_ = nullptr;
    QAbstractButton* helpButton_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QTimer* hoverTimer_ = nullptr;
    QWidget* body_ = nullptr;

    // Header drag: the last pointer position in header coordinates and the
    // movement not yet applied.
    bool dragging_ = false;
    QPoint lastPos_;
    int accumX_ = 0, accumY_ = 0;
    bool placed_ = false;
    bool closed_ = false;
};

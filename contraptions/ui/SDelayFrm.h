// The editor of "SDelay": delay units, the two delay times as integer edits
// with spin buttons, and knobs for feedback and the wet/dry mix.
#pragma once

#include "framework/ui/ContraptionForm.h"

class QComboBox;
class QLineEdit;
class NXDWKnob;
class QWSDelay;

// Spin buttons for a whole number edit: a click (held: repeated) steps the
// position by one within Min..Max and tells the owner the new position.
class TDelaySpinButtons : public QWidget {
    Q_OBJECT
public:
    explicit TDelaySpinButtons(QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int min, int max);
    int Position() const { return position_; }
    void SetPosition(int position);  // clamped; raises nothing
    // One step up (+1) or down (-1); OnClick follows when the position moved.
    void Step(int direction);

Q_SIGNALS:
    void OnClick(int position);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class QToolButton* up_;
    class QToolButton* down_;
    int min_ = 0, max_ = 100, position_ = 0;
};

class TSDelayForm : public TContraptionForm {
    Q_OBJECT
public:
    TSDelayForm(TWeavingContraption& contraption, TPatternedScrollBox& pane);
    void UpdateControls() override;

    QWSDelay& Delay() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UnitsChanged(int index);
    void DelayEdited(QLineEdit* edit, TDelaySpinButtons* upDown, bool left);
    void SetSpinRanges(int units);

    QComboBox* unitsComboBox_;
    QLineEdit* leftDelayEdit_;
    QLineEdit* rightDelayEdit_;
    TDelaySpinButtons* leftUpDown_;
    TDelaySpinButtons* rightUpDown_;
    NXDWKnob* feedbackKnob_;
    NXDWKnob* wetDryMixKnob_;
};

/*
 * Builds the stereo delay editor: a units box, left and right delay texts each with a
 * TDelaySpinButtons beside it, and feedback and wet/dry knobs. TDelaySpinButtons keeps a clamped
 * position and raises OnClick only when a step moves it. The form answers OnClick by writing the
 * number into the matching edit, whose textChanged runs DelayEdited to check the range, colour the
 * text and set the delay. Arrow keys in an edit step the same buttons. UnitsChanged converts both
 * delays between milliseconds and semiquavers and gives the buttons new ranges, and UpdateControls
 * copies every value in with signals blocked.
 */
#include "contraptions/ui/SDelayFrm.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>

#include "contraptions/SDelay.h"
#include "contraptions/ui/EffectEdits.h"
#include "contraptions/ui/EffectLayout.h"
#include "contraptions/ui/FormParts.h"
#include "controls/nxdwknob.h"

TDelaySpinButtons::TDelaySpinButtons(QWidget* parent) : QWidget(parent) {
    up_ = new QToolButton(this);
    up_->setObjectName("Up");
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setObjectName("Down");
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        // Auto-repeat keeps stepping while a button is held, and taking no focus keeps the caret
        // in the edit beside it.
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TDelaySpinButtons::SetRange(int min, int max) {
    min_ = min;
    // max_ is raised to at least min_ so the clamp below has a valid range; the position is then
    // pulled inside, so 500 in 1..32 becomes 32.
    max_ = std::max(min, max);
    position_ = std::clamp(position_, min_, max_);
}

// Sets the position without a signal; only Step raises OnClick.
void TDelaySpinButtons::SetPosition(int position) { position_ = std::clamp(position, min_, max_); }

void TDelaySpinButtons::Step(int direction) {
    const int next = std::clamp(position_ + direction, min_, max_);
    // At either end a step changes nothing and raises no signal, as with Up at 32 in 1..32.
    if (next == position_) return;
    position_ = next;
    Q_EMIT OnClick(position_);
}

void TDelaySpinButtons::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

namespace {

// A caption centred under a knob.
void KnobLabel(QWidget* parent, const char* text, const QRect& knob) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The 80-pixel label is centred on the knob and starts 3 pixels below the knob's last row: a
    // 36-pixel knob at 206,40 gives a label at 183,78.
    label->setGeometry(knob.center().x() - 40, knob.bottom() + 3, 80, 16);
}

}  // namespace

TSDelayForm::TSDelayForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    twform::UseDialogFont(*this);
    QWidget* body = Body();

    // Positions here are in body coordinates, with no header offset.
    tweffects::Caption(body, "Delay units:", 8, 12);
    unitsComboBox_ = new QComboBox(body);
    unitsComboBox_->setObjectName("UnitsComboBox");
    unitsComboBox_->addItems({"Milliseconds", "Semiquavers"});
    unitsComboBox_->setGeometry(82, 8, 108, 22);

    tweffects::Caption(body, "Delay times:", 8, 40);
    tweffects::Caption(body, "Left:", 16, 62);
    tweffects::Caption(body, "Right:", 16, 90);
    leftDelayEdit_ = new QLineEdit(body);
    leftDelayEdit_->setObjectName("LeftDelayEdit");
    leftDelayEdit_->setGeometry(54, 58, 50, 22);
    leftUpDown_ = new TDelaySpinButtons(body);
    leftUpDown_->setObjectName("LeftUpDown");
    leftUpDown_->setGeometry(104, 58, 16, 22);
    rightDelayEdit_ = new QLineEdit(body);
    rightDelayEdit_->setObjectName("RightDelayEdit");
    rightDelayEdit_->setGeometry(54, 86, 50, 22);
    rightUpDown_ = new TDelaySpinButtons(body);
    rightUpDown_->setObjectName("RightUpDown");
    rightUpDown_->setGeometry(104, 86, 16, 22);
    for (QLineEdit* edit : {leftDelayEdit_, rightDelayEdit_}) {
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->installEventFilter(this);  // arrow keys step the spin buttons
    }

    feedbackKnob_ = new NXDWKnob(body);
    feedbackKnob_->setObjectName("FeedbackKnob");
    feedbackKnob_->setGeometry(206, 40, 36, 36);
    feedbackKnob_->SetValueFormatter(twvalue::FactorText);
    KnobLabel(body, "Feedback", feedbackKnob_->geometry());
    wetDryMixKnob_ = new NXDWKnob(body);
    wetDryMixKnob_->setObjectName("WetDryMixKnob");
    wetDryMixKnob_->setGeometry(282, 40, 36, 36);
    wetDryMixKnob_->SetValueFormatter(twvalue::FactorText);
    KnobLabel(body, "Wet/Dry mix", wetDryMixKnob_->geometry());

    connect(unitsComboBox_, &QComboBox::currentIndexChanged, this, &TSDelayForm::UnitsChanged);
    connect(leftDelayEdit_, &QLineEdit::textChanged, this,
            [this] { DelayEdited(leftDelayEdit_, leftUpDown_, true); });
    connect(rightDelayEdit_, &QLineEdit::textChanged, this,
            [this] { DelayEdited(rightDelayEdit_, rightUpDown_, false); });
    // Writing the text is what applies the step, because textChanged then runs DelayEdited.
    connect(leftUpDown_, &TDelaySpinButtons::OnClick, this,
            [this](int position) { leftDelayEdit_->setText(QString::number(position)); });
    connect(rightUpDown_, &TDelaySpinButtons::OnClick, this,
            [this](int position) { rightDelayEdit_->setText(QString::number(position)); });
    connect(feedbackKnob_, &NXDWKnob::OnChange, this, [this](double v) { Delay().Feedback.SetValue(v); });
    connect(wetDryMixKnob_, &NXDWKnob::OnChange, this, [this](double v) { Delay().WetDryMix.SetValue(v); });

    SetClientSize(350, 118);
}

QWSDelay& TSDelayForm::Delay() const { return *static_cast<QWSDelay*>(Contraption().Processor()); }

void TSDelayForm::SetSpinRanges(int units) {
    // Both spin buttons get the semiquaver limits or the millisecond limits of the current units.
    const bool sq = units == QWSDelay::duSemiquavers;
    for (TDelaySpinButtons* upDown : {leftUpDown_, rightUpDown_}) {
        upDown->SetRange(sq ? QWSDelay::MinSemiquavers : QWSDelay::MinDelayMs,
                         sq ? QWSDelay::MaxSemiquavers : QWSDelay::MaxDelayMs);
    }
}

void TSDelayForm::UpdateControls() {
    const QWSDelay& delay = Delay();
    {
        const QSignalBlocker b1(unitsComboBox_), b2(leftDelayEdit_), b3(rightDelayEdit_), b4(feedbackKnob_),
            b5(wetDryMixKnob_);
        const int units = delay.DelayUnits.Value();
        // A preset may bring other units, so the box follows them too.
        unitsComboBox_->setCurrentIndex(units == QWSDelay::duSemiquavers ? 1 : 0);
        // The ranges are set before the positions so that SetPosition clamps against the new
        // units' limits.
        SetSpinRanges(units);
        const int left = delay.LeftDelay.Value(), right = delay.RightDelay.Value();
        leftUpDown_->SetPosition(left);
        rightUpDown_->SetPosition(right);
        leftDelayEdit_->setText(QString::number(left));
        rightDelayEdit_->setText(QString::number(right));
        // The edits' signals are blocked, so DelayEdited does not run and the colour is set here
        // against the same ranges.
        tweffects::ShowValid(leftDelayEdit_, left >= leftUpDown_->Min() && left <= leftUpDown_->Max());
        tweffects::ShowValid(rightDelayEdit_, right >= rightUpDown_->Min() && right <= rightUpDown_->Max());
        feedbackKnob_->SetValue(delay.Feedback.Value());
        wetDryMixKnob_->SetValue(delay.WetDryMix.Value());
    }
    TContraptionForm::UpdateControls();
}

void TSDelayForm::DelayEdited(QLineEdit* edit, TDelaySpinButtons* upDown, bool left) {
    // An emptied box is left alone: it is neither greyed nor applied.
    if (edit->text().isEmpty()) return;
    const std::optional<int> value = tweffects::ParseIntText(edit->text());
    // Text that is not an integer and numbers outside the spin range both turn grey and leave the
    // delay unchanged.
    if (!value || *value < upDown->Min() || *value > upDown->Max()) {
        tweffects::ShowValid(edit, false);
        return;
    }
    tweffects::ShowValid(edit, true);
    upDown->SetPosition(*value);  // the text, and so the caret, stay as typed
    // The left flag picks which delay property gets the value, so one method serves both edits.
    QWSDelay& delay = Delay();
    (left ? delay.LeftDelay : delay.RightDelay).SetValue(*value);
}

void TSDelayForm::UnitsChanged(int index) {
    QWSDelay& delay = Delay();
    // The box's index is compared with the unit values directly, so choosing the current units
    // again converts nothing.
    if (index == delay.DelayUnits.Value()) return;
    // The rate is read once, before any change, so both directions convert with the same
    // milliseconds per semiquaver.
    const double msPerSq = delay.MsPerSemiquaver();
    if (index == QWSDelay::duSemiquavers) {
        delay.LeftDelay.SetValue(QWSDelay::MsToSemiquavers(delay.LeftDelay.Value(), msPerSq));
        delay.RightDelay.SetValue(QWSDelay::MsToSemiquavers(delay.RightDelay.Value(), msPerSq));
        delay.DelayUnits.SetValue(QWSDelay::duSemiquavers);
    } else {
        delay.DelayUnits.SetValue(QWSDelay::duMilliseconds);
        delay.LeftDelay.SetValue(QWSDelay::SemiquaversToMs(delay.LeftDelay.Value(), msPerSq));
        delay.RightDelay.SetValue(QWSDelay::SemiquaversToMs(delay.RightDelay.Value(), msPerSq));
    }
    // The ranges follow the new units before the texts are written, so DelayEdited checks the
    // values against them.
    SetSpinRanges(delay.DelayUnits.Value());
    // Setting the texts runs the edit action for each: in range they take the
    // spin buttons along, out of range (32 semiquavers are 4000 ms) they show grey.
    const QString leftText = QString::number(delay.LeftDelay.Value());
    const QString rightText = QString::number(delay.RightDelay.Value());
    leftDelayEdit_->setText(leftText);
    DelayEdited(leftDelayEdit_, leftUpDown_, true);
    rightDelayEdit_->setText(rightText);
    DelayEdited(rightDelayEdit_, rightUpDown_, false);
}

bool TSDelayForm::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the two delay edits are handled here; everything else goes on to the
    // base filter.
    if (event->type() == QEvent::KeyPress && (watched == leftDelayEdit_ || watched == rightDelayEdit_)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            (watched == leftDelayEdit_ ? leftUpDown_ : rightUpDown_)->Step(key == Qt::Key_Up ? 1 : -1);
            // Returning true consumes Up and Down, so the edit does not also receive them.
            return true;
        }
    }
    return TContraptionForm::eventFilter(watched, event);
}

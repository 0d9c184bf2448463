/*
 * Builds the ring modulator's editor: a frequency knob with its caption, and two radio buttons
 * that choose ring or amplitude modulation. The knob writes Frequency, and each button's click
 * writes the AM flag. UpdateControls copies both back with the signals of all three controls
 * blocked.
 */
#include "contraptions/ui/RingAMFrm.h"

#include <QFont>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

#include "contraptions/RingAM.h"
#include "controls/nxdwknob.h"
#include "framework/ui/valueformats.h"

TRingForm::TRingForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    setWindowTitle(QStringLiteral("RingAM"));
    // Positions below are in the window's coordinates, the header included.
    SetClientSize(140, 73 - HeaderHeight);
    // The layout is measured for the small dialog font of 11 pixels.
    QFont small = Body()->font();
    small.setPixelSize(11);
    Body()->setFont(small);

    frequencyKnob_ = new NXDWKnob(Body());
    frequencyKnob_->setObjectName(QStringLiteral("FrequencyKnob"));
    // The range runs from 20 to 1500 Hz, and the maximum is set first, as the shared knob builder
    // does.
    frequencyKnob_->SetMax(1500.0);
    frequencyKnob_->SetMin(20.0);
    frequencyKnob_->setGeometry(15, 35 - HeaderHeight, 35, 35);
    frequencyKnob_->SetValueFormatter(twvalue::HertzText);
    // Wide enough for the whole word, clear of the window's border and of the buttons.
    frequencyLabel_ = new QLabel(QStringLiteral("Frequency"), Body());
    frequencyLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    frequencyLabel_->setGeometry(2, 21 - HeaderHeight, 60, 13);

    ringRadioButton_ = new QRadioButton(QStringLiteral("Ring Mod"), Body());
    ringRadioButton_->setObjectName(QStringLiteral("RingRadioButton"));
    ringRadioButton_->setGeometry(64, 25 - HeaderHeight, 74, 17);
    // Ring modulation stays checked until UpdateControls shows the stored choice; as sibling radio
    // buttons, the two exclude each other.
    ringRadioButton_->setChecked(true);
    amRadioButton_ = new QRadioButton(QStringLiteral("AM"), Body());
    amRadioButton_->setObjectName(QStringLiteral("AMRadioButton"));
    amRadioButton_->setGeometry(64, 45 - HeaderHeight, 74, 17);

    connect(frequencyKnob_, &NXDWKnob::OnChange, this, [this](double value) { RingAM().Frequency.SetValue(value); });
    // clicked fires on user clicks but not on setChecked, so showing the stored choice never
    // writes AM back.
    connect(ringRadioButton_, &QRadioButton::clicked, this, [this] { RingAM().AM.SetValue(false); });
    connect(amRadioButton_, &QRadioButton::clicked, this, [this] { RingAM().AM.SetValue(true); });
}

QWRingAM& TRingForm::RingAM() const { return *static_cast<QWRingAM*>(Contraption().Processor()); }

void TRingForm::UpdateControls() {
    QWRingAM& ring = RingAM();
    {
        // Checking one radio button unchecks its sibling, so the AM flag alone decides which
        // button to check.
        const QSignalBlocker knob(frequencyKnob_), ringButton(ringRadioButton_), amButton(amRadioButton_);
        frequencyKnob_->SetValue(ring.Frequency.Value());
        (ring.AM.Value() ? amRadioButton_ : ringRadioButton_)->setChecked(true);
    }
    TContraptionForm::UpdateControls();
}

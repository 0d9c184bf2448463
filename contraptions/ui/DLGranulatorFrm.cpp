/*
 * Builds the granulator editor: twelve columns of sliders, eight range sliders for parameters that
 * take a low and a high value and four plain sliders for single values, with a row below for the
 * grain limit, Freeze and the quantize grid. Tables of pointers to members tie each slider to its
 * property, so a single lambda shape writes every slider of a kind to the processor.
 * UpdateControls reads every property back through the same kind of table under signal blockers.
 * SelectQuantItem matches the combo box to QuantizeClocks, both there and each time the window is
 * shown.
 */
#include "contraptions/ui/DLGranulatorFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include "contraptions/DLGranulator.h"
#include "contraptions/ui/FormParts.h"
#include "contraptions/ui/IntEditUpDown.h"
#include "controls/NXDWRangeSlider.h"
#include "controls/NXDWSlider.h"

namespace {
// Column k starts at 4 + k * ColumnPitch, so column 11 starts at 488 and the client width 4 + 12 *
// 44 = 532 holds exactly twelve columns.
constexpr int ColumnPitch = 44, SliderTop = 16, SliderHeight = 130, SliderWidth = 22;
}  // namespace

// Each item's clock count is what QuantizeClocks gets; each "t" item holds two thirds of its plain
// neighbour, for example 24 for 1/4 and 16 for 1/4t, and "[none]" stores 0.
const TDLGranulatorForm::QuantItem TDLGranulatorForm::QuantItems[12] = {
    {"[none]", 0}, {"1", 96},   {"1/2", 48}, {"1/2t", 32}, {"1/4", 24},  {"1/4t", 16},
    {"1/8", 12},   {"1/8t", 8}, {"1/16", 6}, {"1/16t", 4}, {"1/32", 3}, {"1/32t", 2}};

TDLGranulatorForm::TDLGranulatorForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    setWindowTitle(QStringLiteral("Granulator"));
    twform::UseDialogFont(*this);
    delaySlider_ = AddRange("DelaySlider", "Delay", 0, 0.0, 9500.0, rscLinear);
    ampSlider_ = AddRange("AmpSlider", "Amp", 1, 0.0, 1.0, rscLinear);
    panSlider_ = AddRange("PanSlider", "Pan", 2, 0.0, 1.0, rscLinear);
    // 0.25 and 4.0 each lie two octaves from 1.0, and the single manual tick marks 1.0 between
    // them.
    pitchSlider_ = AddRange("PitchSlider", "Trans", 3, 0.25, 4.0, rscOctave);
    pitchSlider_->SetTickStyle(tsManual);
    pitchSlider_->AddTick(1.0);
    iotSlider_ = AddRange("IOTSlider", "IOT", 4, 5.0, 2000.0, rscLogarithmic);
    gDurSlider_ = AddRange("GDurSlider", "GDur", 5, 10.0, 500.0, rscLogarithmic);
    // The three time sliders swap the FactorText formatter that AddRange gave them for
    // milliseconds.
    for (NXDWRangeSlider* times : {delaySlider_, iotSlider_, gDurSlider_})
        times->SetValueFormatter(twvalue::MillisecondsText);
    trapFactSlider_ = AddRange("TrapFactSlider", "Shape", 6, 0.0, 0.9, rscLinear);
    skewSlider_ = AddRange("SkewSlider", "Skew", 7, 0.05, 0.95, rscLogarithmic);
    // Plain sliders always run from 0 up to the maximum given here.
    feedbackSlider_ = AddSlider("FeedbackSlider", "Feed", 8, 0.9);
    mixSlider_ = AddSlider("MixSlider", "Mix", 9, 1.0);
    inputGainSlider_ = AddSlider("InputGainSlider", "InGain", 10, 1.5);
    quantSlider_ = AddSlider("QuantSlider", "Quant", 11, 1.0);

    // The bottom row starts 8 pixels below the sliders' lower edge: 16 + 130 + 8 = 154.
    const int bottom = SliderTop + SliderHeight + 8;
    auto* maxLabel = new QLabel(QStringLiteral("Max Grains:"), Body());
    maxLabel->setGeometry(4, bottom + 3, 70, 15);
    maxGrains_ = new TIntEditUpDown(1, QWDLGranulator::SlotCount, QWDLGranulator::SlotCount, Body());
    maxGrains_->setObjectName(QStringLiteral("MaxGrainsEdit"));
    maxGrains_->Edit()->setObjectName(QStringLiteral("MaxGrainsEditText"));
    maxGrains_->UpButton()->setObjectName(QStringLiteral("MaxGrainsUpDown"));
    maxGrains_->setGeometry(76, bottom, 50, 21);
    freezeCheckBox_ = new QCheckBox(QStringLiteral("Freeze"), Body());
    freezeCheckBox_->setObjectName(QStringLiteral("FreezeCheckBox"));
    freezeCheckBox_->setGeometry(140, bottom + 2, 70, 17);
    quantComboBox_ = new QComboBox(Body());
    quantComboBox_->setObjectName(QStringLiteral("QuantComboBox"));
    for (const QuantItem& item : QuantItems) quantComboBox_->addItem(QString::fromLatin1(item.text), item.clocks);
    // The box starts with no item selected, and SelectQuantItem only ever selects a matching item,
    // so a clock count found in no item leaves it blank until a match appears.
    quantComboBox_->setCurrentIndex(-1);
    // The box runs from 418 to 518, one pixel past the Quant slider's right edge (495 + 22) in
    // column 11, so it ends under that slider and reaches 70 pixels to its left.
    quantComboBox_->setGeometry(4 + 11 * ColumnPitch - 70, bottom, 70 + SliderWidth + 8, 21);
    SetClientSize(4 + 12 * ColumnPitch, bottom + 25);

    using Range = SGRangeProperty QWDLGranulator::*;
    // The processor is fetched inside each lambda on every change, and each range is narrowed to
    // float because SGRangeProperty's SetValue takes floats here.
    const std::pair<NXDWRangeSlider*, Range> ranges[] = {
        {delaySlider_, &QWDLGranulator::DelayTime},     {ampSlider_, &QWDLGranulator::Amplitude},
        {panSlider_, &QWDLGranulator::Panning},         {pitchSlider_, &QWDLGranulator::PitchScaler},
        {iotSlider_, &QWDLGranulator::InteronsetTime},  {gDurSlider_, &QWDLGranulator::GrainDuration},
        {trapFactSlider_, &QWDLGranulator::AttDecRatio}, {skewSlider_, &QWDLGranulator::GrainSkew}};
    for (const auto& [slider, property] : ranges)
        connect(slider, &NXDWRangeSlider::OnChange, this, [this, property](double low, double high) {
            (Granulator().*property).SetValue(static_cast<float>(low), static_cast<float>(high));
        });
    using Real = SGDoubleProperty QWDLGranulator::*;
    const std::pair<NXDWSlider*, Real> reals[] = {{feedbackSlider_, &QWDLGranulator::Feedback},
                                                  {mixSlider_, &QWDLGranulator::WetDryMix},
                                                  {inputGainSlider_, &QWDLGranulator::InputGain},
                                                  {quantSlider_, &QWDLGranulator::QuantizeAmount}};
    for (const auto& [slider, property] : reals)
        connect(slider, &NXDWSlider::OnChange, this, [this, property](double v) { (Granulator().*property).SetValue(v); });
    // activated fires only when the user picks an item, never on setCurrentIndex; the bounds check
    // also turns away -1, the no-selection index.
    connect(quantComboBox_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < 12) Granulator().QuantizeClocks.SetValue(QuantItems[index].clocks);
    });
    connect(maxGrains_, &TIntEditUpDown::OnChange, this, [this](int v) { Granulator().MaxGrains.SetValue(v); });
    connect(freezeCheckBox_, &QCheckBox::toggled, this, [this](bool on) { Granulator().Freeze.SetValue(on); });
}

// The scale arrives as an int and is cast to NXDWRangeSliderScale, so callers must pass one of
// that enum's values.
NXDWRangeSlider* TDLGranulatorForm::AddRange(const char* name, const char* label, int column, double min, double max,
                                             int scale) {
    const int left = 4 + column * ColumnPitch;
    auto* caption = new QLabel(QString::fromLatin1(label), Body());
    caption->setGeometry(left - 2, 2, ColumnPitch - 4, 13);
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto* slider = new NXDWRangeSlider(Body());
    slider->setObjectName(QString::fromLatin1(name));
    slider->SetMax(max);  // the upper bound first: the logarithmic scales need min > 0
    slider->SetMin(min);
    slider->SetScale(static_cast<NXDWRangeSliderScale>(scale));
    // The slider is centred in the column less 8 pixels of gap: (44 - 8 - 22) / 2 = 7, so column 0
    // puts it at x = 11.
    slider->setGeometry(left + (ColumnPitch - 8 - SliderWidth) / 2, SliderTop, SliderWidth, SliderHeight);
    slider->SetValueFormatter(twvalue::FactorText);  // the times get their unit in the constructor
    return slider;
}

// Unlike AddRange, this takes no scale and no minimum; the minimum is always 0.
NXDWSlider* TDLGranulatorForm::AddSlider(const char* name, const char* label, int column, double max) {
    const int left = 4 + column * ColumnPitch;
    auto* caption = new QLabel(QString::fromLatin1(label), Body());
    caption->setGeometry(left - 2, 2, ColumnPitch - 4, 13);
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto* slider = new NXDWSlider(Body());
    slider->setObjectName(QString::fromLatin1(name));
    slider->SetMax(max);
    slider->SetMin(0.0);
    slider->setGeometry(left + (ColumnPitch - 8 - SliderWidth) / 2, SliderTop, SliderWidth, SliderHeight);
    slider->SetValueFormatter(twvalue::FactorText);
    return slider;
}

// The processor is cast to QWDLGranulator as it is, so this form may only be made for a
// contraption whose processor is one.
QWDLGranulator& TDLGranulatorForm::Granulator() const { return *static_cast<QWDLGranulator*>(Contraption().Processor()); }

// Checks all twelve items and selects the one whose clocks equal the stored value; the table holds
// no repeated counts, so at most one matches.
void TDLGranulatorForm::SelectQuantItem() {
    const int clocks = Granulator().QuantizeClocks.Value();
    for (int i = 0; i < 12; ++i)
        if (QuantItems[i].clocks == clocks) quantComboBox_->setCurrentIndex(i);
}

void TDLGranulatorForm::UpdateControls() {
    QWDLGranulator& g = Granulator();
    {
        // The three other controls stay blocked for the whole block; each slider below gets its
        // own blocker inside its loop.
        const QSignalBlocker blocks[] = {QSignalBlocker(quantComboBox_), QSignalBlocker(maxGrains_),
                                         QSignalBlocker(freezeCheckBox_)};
        const std::pair<NXDWRangeSlider*, const SGRangeProperty*> ranges[] = {
            {delaySlider_, &g.DelayTime},     {ampSlider_, &g.Amplitude},   {panSlider_, &g.Panning},
            {pitchSlider_, &g.PitchScaler},   {iotSlider_, &g.InteronsetTime}, {gDurSlider_, &g.GrainDuration},
            {trapFactSlider_, &g.AttDecRatio}, {skewSlider_, &g.GrainSkew}};
        for (const auto& [slider, property] : ranges) {
            const QSignalBlocker block(slider);
            float low = 0.0f, high = 0.0f;
            // Get fills the two floats, which start at zero, with the property's low and high
            // values.
            property->Get(low, high);
            slider->SetValue0(low);
            slider->SetValue1(high);
        }
        const std::pair<NXDWSlider*, const SGDoubleProperty*> reals[] = {
            {feedbackSlider_, &g.Feedback}, {mixSlider_, &g.WetDryMix}, {inputGainSlider_, &g.InputGain},
            {quantSlider_, &g.QuantizeAmount}};
        for (const auto& [slider, property] : reals) {
            const QSignalBlocker block(slider);
            slider->SetValue(property->Value());
        }
        // Runs while the combo box is still blocked, though setCurrentIndex never raises activated
        // anyway.
        SelectQuantItem();
        maxGrains_->SetValue(g.MaxGrains.Value());
        freezeCheckBox_->setChecked(g.Freeze.Value());
    }
    TContraptionForm::UpdateControls();
}

// The stored clocks are matched again each time the window is shown, so the box reflects
// QuantizeClocks even if it changed after the last UpdateControls.
void TDLGranulatorForm::showEvent(QShowEvent* event) {
    SelectQuantItem();
    TContraptionForm::showEvent(event);
}

/*
 * Builds the equaliser editor as a fixed grid of knobs, each writing one QWParametricEqualiser
 * property on change. UpdateControls loads all ten back with signals blocked, so loading does not
 * write them again. The two shelf rows have no bandwidth knob, so the twelve grid places hold ten
 * knobs.
 */
#include "contraptions/ui/StereoBiquadFrm.h"

#include <QSignalBlocker>
#include <array>

#include "contraptions/StereoBiquad.h"
#include "contraptions/ui/FormParts.h"

using namespace twform;

namespace {

// Columns (Cf, Bw, Gain) and rows (Hi, Mid1, Mid2, Low) of the knob grid.
constexpr std::array<int, 3> ColumnLeft = {45, 90, 135};
constexpr std::array<int, 4> RowTop = {33, 70, 107, 144};
constexpr int HeadingTop = 19;
constexpr int Cf = 0, Bw = 1, Gain = 2;

// Shelves and bands cut or boost by up to 30 dB.
constexpr double MaxBoost = 30.0;

}  // namespace

TStereoBiquadraticFilter::TStereoBiquadraticFilter(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    setWindowTitle(QStringLiteral("ParaEQ"));
    UseDialogFont(*this);
    // 183 is measured from the window's top with the header included, hence the subtraction.
    SetClientSize(182, 183 - HeaderHeight);

    const std::array<const char*, 3> headings = {"Cf", "Bw", "Gain"};
    // Headings are 10 pixels wider than a knob and start 5 pixels to its left, so each is centred
    // over its column.
    for (std::size_t c = 0; c < headings.size(); ++c)
        MakeLabel(*this, QString::fromLatin1(headings[c]), ColumnLeft[c] - 5, HeadingTop, KnobSize + 10,
                  Qt::AlignHCenter);
    const std::array<const char*, 4> rows = {"Hi:", "Mid1:", "Mid2:", "Low:"};
    // Row captions are centred vertically on the knob row, offset by half the difference between
    // knob and label heights.
    for (std::size_t r = 0; r < rows.size(); ++r)
        MakeLabel(*this, QString::fromLatin1(rows[r]), 4, RowTop[r] + (KnobSize - LabelHeight) / 2, 38);

    // Makes a knob at a grid place and binds it to one equaliser property by member pointer; row
    // and column index the position tables.
    auto knob = [this](const char* name, int row, int column, double min, double max, NXDWKnobScale scale,
                       SGDoubleProperty QWParametricEqualiser::*property) {
        NXDWKnob* k = MakeKnob(*this, QString::fromLatin1(name), ColumnLeft[static_cast<std::size_t>(column)],
                               RowTop[static_cast<std::size_t>(row)], min, max, scale);
        // Gain knobs show decibels; the centre, corner and bandwidth knobs all show hertz.
        k->SetValueFormatter(column == Gain ? twvalue::DecibelText : twvalue::HertzText);
        connect(k, &NXDWKnob::OnChange, this, [this, property](double v) { (Equaliser().*property).SetValue(v); });
        return k;
    };
    using E = QWParametricEqualiser;
    // Frequencies span decades, so they turn logarithmically; gains run linearly from -30 to +30
    // dB.
    hsCFKnob_ = knob("hsCFKnob", 0, Cf, 3000.0, 18000.0, ksLogarithmic, &E::HSCutoffFrequency);
    hsGainKnob_ = knob("hsGainKnob", 0, Gain, -MaxBoost, MaxBoost, ksLinear, &E::HSGain);
    bp1CFKnob_ = knob("bp1CFKnob", 1, Cf, 50.0, 15000.0, ksLogarithmic, &E::BP1CenterFrequency);
    bp1BWKnob_ = knob("bp1BWKnob", 1, Bw, 10.0, 2000.0, ksLogarithmic, &E::BP1Bandwidth);
    bp1GainKnob_ = knob("bp1GainKnob", 1, Gain, -MaxBoost, MaxBoost, ksLinear, &E::BP1Gain);
    bp2CFKnob_ = knob("bp2CFKnob", 2, Cf, 50.0, 15000.0, ksLogarithmic, &E::BP2CenterFrequency);
    bp2BWKnob_ = knob("bp2BWKnob", 2, Bw, 10.0, 2000.0, ksLogarithmic, &E::BP2Bandwidth);
    bp2GainKnob_ = knob("bp2GainKnob", 2, Gain, -MaxBoost, MaxBoost, ksLinear, &E::BP2Gain);
    lsCFKnob_ = knob("lsCFKnob", 3, Cf, 20.0, 3000.0, ksLogarithmic, &E::LSCutoffFrequency);
    lsGainKnob_ = knob("lsGainKnob", 3, Gain, -MaxBoost, MaxBoost, ksLinear, &E::LSGain);
}

QWParametricEqualiser& TStereoBiquadraticFilter::Equaliser() const {
    return *static_cast<QWParametricEqualiser*>(Contraption().Processor());
}

void TStereoBiquadraticFilter::UpdateControls() {
    QWParametricEqualiser& eq = Equaliser();
    const std::array<std::pair<NXDWKnob*, double>, 10> values = {{
        {hsCFKnob_, eq.HSCutoffFrequency.Value()},
        {hsGainKnob_, eq.HSGain.Value()},
        {bp1CFKnob_, eq.BP1CenterFrequency.Value()},
        {bp1BWKnob_, eq.BP1Bandwidth.Value()},
        {bp1GainKnob_, eq.BP1Gain.Value()},
        {bp2CFKnob_, eq.BP2CenterFrequency.Value()},
        {bp2BWKnob_, eq.BP2Bandwidth.Value()},
        {bp2GainKnob_, eq.BP2Gain.Value()},
        {lsCFKnob_, eq.LSCutoffFrequency.Value()},
        {lsGainKnob_, eq.LSGain.Value()},
    }};
    for (const auto& [knob, value] : values) {
        // Blocked so that SetValue fires no OnChange back into the equaliser.
        const QSignalBlocker block(knob);
        knob->SetValue(value);
    }
    TContraptionForm::UpdateControls();
}

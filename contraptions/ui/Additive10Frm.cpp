/*
 * Builds and runs the editor window for the ten-harmonic additive generator: a frequency box with
 * a slider, a gain slider, ten harmonic-amplitude sliders and a drawn single cycle of the
 * resulting wave. Each control writes straight to a property of the generator. The frequency box
 * and slider keep each other in step, with signals blocked so that setting one does not call back
 * into the other. UpdateControls works the other way: it loads every control from the properties
 * and redraws the picture.
 */
#include "contraptions/ui/Additive10Frm.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "contraptions/Additive10.h"
#include "contraptions/ui/FormParts.h"
#include "controls/NXDWSlider.h"
#include "framework/usermessages.h"

using namespace twform;

namespace {

// A real in the program's number format ("." as separator), blanks around it
// allowed; false for anything else.
bool ParseReal(const QString& text, double& value) {
    // A leading '+' is removed here because std::from_chars does not accept one. from_chars
    // ignores the locale, so "," is never taken as a decimal separator.
    std::string s = text.trimmed().toStdString();
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    // Trailing text such as "12abc" fails because ptr stops short of end. An overflow such as
    // "1e400" sets ec. "inf" and "nan" parse, but isfinite rejects them.
    const auto [ptr, ec] = std::from_chars(s.data(), end, value, std::chars_format::general);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// The shortest text of the value to 15 significant digits, so a slider's
// 440.00000000000006 shows as 440.
QString FrequencyText(double value) { return QString::number(value, 'g', 15); }

NXDWSlider* MakeVerticalSlider(QWidget* parent, const QString& name, QRect bounds, double min, double max) {
    auto* slider = new NXDWSlider(parent);
    slider->setObjectName(name);
    slider->SetOrientation(soVertical);
    slider->SetMax(max);
    slider->SetMin(min);
    slider->setGeometry(bounds);
    // This is the default text for every slider. The frequency slider replaces it with HertzText
    // after it is built.
    slider->SetValueFormatter(twvalue::FactorText);
    return slider;
}

// The picture's line colour.
const QColor Teal(0, 128, 128);

// Sizes in the window's coordinates, the header included.
constexpr int SliderTop = 58, SliderLength = 110;
// The box is in window coordinates and is shifted up by the header height when placed. Slider k
// starts at 10 + 22k, so slider 9 ends at 10 + 198 + 20 = 228, inside the box's width of 232.
constexpr QRect HarmonicsBox(100, 20, 232, 150);
constexpr int HarmonicStep = 22;
// This is the paint box's size. The panel around it is 4 pixels larger on each axis, which leaves
// room for its 2-pixel sunken frame on every side.
constexpr QSize WaveformSize(117, 125);

}  // namespace

// Column j samples the wave at phase 2π·j/w, so the width holds exactly one period of the
// fundamental, with harmonic k + 1 completing k + 1 cycles. The peak starts at 0 and takes only
// the largest positive sum.
QImage AdditiveWaveformPicture(const std::array<double, 10>& amplitudes, QSize size) {
    const int w = size.width(), h = size.height();
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // An empty size returns the black image before the vector is sized and before anything is
    // divided by w.
    if (w <= 0 || h <= 0) return picture;
    std::vector<double> wave(static_cast<std::size_t>(w));
    double peak = 0.0;
    for (int j = 0; j < w; ++j) {
        double sum = 0.0;
        for (int k = 0; k < 10; ++k)
            sum += std::sin(static_cast<double>(j) / w * 2.0 * std::numbers::pi * (k + 1)) *
                   amplitudes[static_cast<std::size_t>(k)];
        wave[static_cast<std::size_t>(j)] = sum;
        peak = std::max(peak, sum);
    }
    // A silent waveform divides by a large number and stays on the middle line.
    const double divisor = peak == 0.0 ? 10000.0 : peak;
    QPainter p(&picture);
    p.setPen(QPen(Teal, 1));
    QPoint from(0, h / 2);
    for (int j = 0; j < w; ++j) {
        // The peak maps 2 pixels below the top. For example, with h = 125 it is drawn at 62.5 −
        // 60.5·peak/peak = 2.
        const QPoint to(j, static_cast<int>(h * 0.5 - wave[static_cast<std::size_t>(j)] * (h * 0.5 - 2) / divisor));
        p.drawLine(from, to);
        from = to;
    }
    return picture;
}

// The picture is stored and a repaint is scheduled. paintEvent fills black first, so any area the
// picture does not cover stays black.
void TWaveformPaintBox::SetPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void TWaveformPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.drawImage(0, 0, picture_);
}

TAdditive10Form::TAdditive10Form(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    UseDialogFont(*this);
    SetClientSize(462, 173 - HeaderHeight);
    // Positions are written in window coordinates. Widgets parented to Body() subtract top, while
    // MakeLabel on the form receives window coordinates directly.
    const int top = HeaderHeight;  // window to body coordinates

    MakeLabel(*this, QStringLiteral("Frequency"), 4, 20, 62);
    frequencyEdit_ = new QLineEdit(Body());
    frequencyEdit_->setObjectName(QStringLiteral("FrequencyEdit"));
    frequencyEdit_->setGeometry(4, 34 - top, 52, 20);
    frequencySlider_ = MakeVerticalSlider(Body(), QStringLiteral("FrequencySlider"),
                                          QRect(20, SliderTop - top, 20, SliderLength), MinFrequency, MaxFrequency);

    MakeLabel(*this, QStringLiteral("Gain"), 60, 42, 36, Qt::AlignHCenter);
    frequencySlider_->SetValueFormatter(twvalue::HertzText);
    gainSlider_ = MakeVerticalSlider(Body(), QStringLiteral("GainSlider"), QRect(68, SliderTop - top, 20, SliderLength),
                                     0.0, 1.0);

    auto* harmonics = new QGroupBox(QStringLiteral("Harmonic Amplitudes"), Body());
    harmonics->setObjectName(QStringLiteral("HarmonicsGroupBox"));
    harmonics->setGeometry(HarmonicsBox.translated(0, -top));
    for (int k = 0; k < 10; ++k) {
        const int left = 10 + HarmonicStep * k;
        NXDWSlider* slider = MakeVerticalSlider(harmonics, QStringLiteral("Amp%1Slider").arg(k),
                                                QRect(left, 18, 20, SliderLength), 0.0, 1.0);
        slider->setProperty("Tag", k);
        // Each lambda captures its own k, so every slider reports the index of its harmonic. The
        // "Tag" property holds the same index.
        connect(slider, &NXDWSlider::OnChange, this, [this, k](double v) { AmplitudeSliderChange(k, v); });
        ampSliders_[static_cast<std::size_t>(k)] = slider;
        auto* label = new QLabel(QStringLiteral("f%1").arg(k + 1), harmonics);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(left - 2, 18 + SliderLength + 2, 24, LabelHeight);
    }

    MakeLabel(*this, QStringLiteral("Waveform"), 340, 20, 80);
    auto* waveformPanel = new QFrame(Body());
    waveformPanel->setObjectName(QStringLiteral("WaveformPanel"));
    waveformPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    waveformPanel->setLineWidth(2);
    waveformPanel->setGeometry(340, 36 - top, WaveformSize.width() + 4, WaveformSize.height() + 4);
    waveformPaintBox_ = new TWaveformPaintBox(waveformPanel);
    waveformPaintBox_->setObjectName(QStringLiteral("WaveformPaintBox"));
    waveformPaintBox_->setGeometry(QRect(QPoint(2, 2), WaveformSize));

    connect(frequencySlider_, &NXDWSlider::OnChange, this, &TAdditive10Form::FrequencySliderChange);
    connect(frequencyEdit_, &QLineEdit::textEdited, this, &TAdditive10Form::FrequencyEditChange);
    connect(gainSlider_, &NXDWSlider::OnChange, this, [this](double v) { Generator().Gain.SetValue(v); });
    // The first picture is drawn only after the paint box has its final geometry, because the
    // picture's size comes from the box.
    UpdateWaveform();
}

// This is a precondition: the contraption's processor must be a QWAdditive10, because static_cast
// does not check the type.
QWAdditive10& TAdditive10Form::Generator() const { return *static_cast<QWAdditive10*>(Contraption().Processor()); }

void TAdditive10Form::ShowFrequencyInRange(bool inRange) {
    // Out-of-range numbers show in the grey-text colour and are not applied.
    QPalette palette = frequencyEdit_->palette();
    const QPalette& source = Body()->palette();
    const QColor color = inRange ? source.color(QPalette::Active, QPalette::Text)
                                 : source.color(QPalette::Disabled, QPalette::Text);
    // Both the Active and Inactive groups are set, so the grey or normal colour stays when focus
    // leaves the box.
    palette.setColor(QPalette::Active, QPalette::Text, color);
    palette.setColor(QPalette::Inactive, QPalette::Text, color);
    frequencyEdit_->setPalette(palette);
}

void TAdditive10Form::FrequencySliderChange(double value) {
    Generator().BaseFrequency.SetValue(value);
    // setText does not emit textEdited, so this does not feed back into FrequencyEditChange. A
    // value coming from the slider is always in range.
    frequencyEdit_->setText(FrequencyText(value));
    ShowFrequencyInRange(true);
}

void TAdditive10Form::FrequencyEditChange(const QString& text) {
    // A box being cleared, or a number begun with its sign or point, is no value yet.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == u"-" || trimmed == u"+" || trimmed == u".") return;
    double value = 0.0;
    // ParseReal trims for itself, so the raw text is passed. Invalid text shows an error and
    // changes nothing.
    if (!ParseReal(text, value)) {
        ShowUserMessage("'" + text.toStdString() + "' is not a valid floating point value", "Tarnwave", umError);
        return;
    }
    const bool inRange = value >= MinFrequency && value <= MaxFrequency;
    ShowFrequencyInRange(inRange);
    // Out-of-range input is shown in grey, and both the slider and the property keep their old
    // values.
    if (!inRange) return;
    {
        // Without the blocker, the slider's OnChange would run FrequencySliderChange, which would
        // rewrite the box with reformatted text (for example "440.0" would become "440") while the
        // user is still typing.
        const QSignalBlocker block(frequencySlider_);
        frequencySlider_->SetValue(value);
    }
    Generator().BaseFrequency.SetValue(value);
}

void TAdditive10Form::AmplitudeSliderChange(int index, double value) {
    Generator().AmpProperty(index).SetValue(value);
    UpdateWaveform();
}

void TAdditive10Form::UpdateWaveform() {
    std::array<double, 10> amplitudes{};
    // The amplitudes are read back from the generator's properties rather than from the sliders,
    // so the picture shows the stored values.
    for (int k = 0; k < 10; ++k) amplitudes[static_cast<std::size_t>(k)] = Generator().AmpProperty(k).Value();
    waveformPaintBox_->SetPicture(AdditiveWaveformPicture(amplitudes, waveformPaintBox_->size()));
}

void TAdditive10Form::UpdateControls() {
    QWAdditive10& generator = Generator();
    {
        // The blockers stop these SetValue and setText calls from writing the same values back to
        // the properties. Each amplitude slider is blocked in its own scope.
        const QSignalBlocker slider(frequencySlider_), edit(frequencyEdit_), gain(gainSlider_);
        const double frequency = generator.BaseFrequency.Value();
        frequencySlider_->SetValue(frequency);
        frequencyEdit_->setText(FrequencyText(frequency));
        ShowFrequencyInRange(frequency >= MinFrequency && frequency <= MaxFrequency);
        gainSlider_->SetValue(generator.Gain.Value());
        for (int k = 0; k < 10; ++k) {
            const QSignalBlocker amp(ampSliders_[static_cast<std::size_t>(k)]);
            ampSliders_[static_cast<std::size_t>(k)]->SetValue(generator.AmpProperty(k).Value());
        }
    }
    // The redraw and the base-class update run after the blockers are released.
    UpdateWaveform();
    TContraptionForm::UpdateControls();
}

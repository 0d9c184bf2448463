/*
 * Builds the test-signal editor: waveform radio buttons, an editable frequency box and a volume
 * knob, each writing one QWTestSignalGenerator property. Frequency text is parsed strictly. Text
 * that is not a number brings an error message, and a number outside MinFrequency..MaxFrequency is
 * greyed and not applied. UpdateControls reloads every widget with signals blocked.
 */
#include "contraptions/ui/TestSignalGenFrm.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <charconv>
#include <cmath>
#include <string>

#include "contraptions/TestSignalGen.h"
#include "controls/nxdwknob.h"
#include "framework/ui/valueformats.h"
#include "framework/usermessages.h"

namespace {

// A real in the program's number format ("." as separator), blanks around it
// allowed; false for anything else.
bool ParseReal(const QString& text, double& value) {
    // std::from_chars accepts no leading plus and ignores the locale, so one '+' is stripped here.
    // The whole text must be consumed and finite: "4e2" gives 400, "12abc" stops at 'a' and fails,
    // and "inf" parses but is rejected.
    std::string s = text.trimmed().toStdString();
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, value, std::chars_format::general);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// The shortest text that reads back as the same double.
QString ShortestText(double value) {
    char text[32];
    // With no precision given, std::to_chars writes the shortest round-tripping form, so 440.0
    // becomes "440"; on error the text is empty.
    const auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? QString::fromLatin1(text, static_cast<int>(ptr - text)) : QString();
}

// Typed numbers out of range show in the grey-text colour.
void ShowInRange(QLineEdit* edit, bool inRange) {
    QPalette palette = edit->palette();
    // Colours come from the parent's palette, so an earlier greying is undone; the Disabled text
    // colour serves as the grey.
    const QPalette& source = edit->parentWidget() ? edit->parentWidget()->palette() : palette;
    palette.setColor(QPalette::Active, QPalette::Text,
                     inRange ? source.color(QPalette::Active, QPalette::Text)
                             : source.color(QPalette::Disabled, QPalette::Text));
    // The inactive colour follows the active one, so the edit keeps its colour when it loses
    // focus.
    palette.setColor(QPalette::Inactive, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
    edit->setPalette(palette);
}

}  // namespace

TTestSignalGeneratorForm::TTestSignalGeneratorForm(TWeavingContraption& contraption, TPatternedScrollBox& pane)
    : TContraptionForm(contraption, pane) {
    setWindowTitle(QStringLiteral("Test Signal Generator"));
    // Positions below are in the window's coordinates, the header included.
    SetClientSize(182, 73 - HeaderHeight);
    // The layout is measured for the small dialog font of 11 pixels.
    QFont small = Body()->font();
    small.setPixelSize(11);
    Body()->setFont(small);

    sineRadioButton_ = new QRadioButton(QStringLiteral("Sine"), Body());
    sineRadioButton_->setObjectName(QStringLiteral("SineRadioButton"));
    sineRadioButton_->setGeometry(2, 20 - HeaderHeight, 45, 17);
    // Sine is checked and 440 entered before any connection is made, so these defaults write
    // nothing to the generator.
    sineRadioButton_->setChecked(true);
    noiseRadioButton_ = new QRadioButton(QStringLiteral("Noise"), Body());
    noiseRadioButton_->setObjectName(QStringLiteral("NoiseRadioButton"));
    noiseRadioButton_->setGeometry(2, 50 - HeaderHeight, 52, 17);

    frequencyComboBox_ = new QComboBox(Body());
    frequencyComboBox_->setObjectName(QStringLiteral("FrequencyComboBox"));
    frequencyComboBox_->setEditable(true);
    // Typed values are not added to the list of presets.
    frequencyComboBox_->setInsertPolicy(QComboBox::NoInsert);
    frequencyComboBox_->addItems({QStringLiteral("220"), QStringLiteral("440"), QStringLiteral("880")});
    frequencyComboBox_->setEditText(QStringLiteral("440"));
    // Two pixels right of the classic place, so that "Sine" keeps its last letter.
    frequencyComboBox_->setGeometry(47, 22 - HeaderHeight, 56, 21);
    hzLabel_ = new QLabel(QStringLiteral("(Hz)"), Body());
    hzLabel_->setGeometry(105, 25 - HeaderHeight, 30, 13);

    volumeKnob_ = new NXDWKnob(Body());
    volumeKnob_->setObjectName(QStringLiteral("VolumeKnob"));
    volumeKnob_->SetMin(0.0);
    volumeKnob_->SetMax(1.0);
    volumeKnob_->setGeometry(140, 35 - HeaderHeight, 35, 35);
    volumeKnob_->SetValueFormatter(twvalue::FactorText);
    volumeLabel_ = new QLabel(QStringLiteral("Volume"), Body());
    volumeLabel_->setGeometry(137, 21 - HeaderHeight, 44, 13);

    connect(sineRadioButton_, &QRadioButton::clicked, this, &TTestSignalGeneratorForm::WaveformClick);
    connect(noiseRadioButton_, &QRadioButton::clicked, this, &TTestSignalGeneratorForm::WaveformClick);
    connect(frequencyComboBox_, &QComboBox::editTextChanged, this, &TTestSignalGeneratorForm::FrequencyChange);
    connect(volumeKnob_, &NXDWKnob::OnChange, this, [this](double value) { Generator().Amplitude.SetValue(value); });
}

QWTestSignalGenerator& TTestSignalGeneratorForm::Generator() const {
    return *static_cast<QWTestSignalGenerator*>(Contraption().Processor());
}

// Both buttons call this; Waveform 1 is sine and 0 is noise, matching how UpdateControls reads it
// back.
void TTestSignalGeneratorForm::WaveformClick() { Generator().Waveform.SetValue(sineRadioButton_->isChecked() ? 1 : 0); }

void TTestSignalGeneratorForm::FrequencyChange(const QString& text) {
    // A box being cleared, or a number begun with its sign or point, is no value yet.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == u"-" || trimmed == u"+" || trimmed == u".") return;
    double value = 0.0;
    // Any other unparsable text raises the error message on every edit that leaves it unparsable.
    if (!ParseReal(text, value)) {
        ShowUserMessage("'" + text.toStdString() + "' is not a valid floating point value", "Tarnwave", umError);
        return;
    }
    const bool inRange = value >= MinFrequency && value <= MaxFrequency;
    // An out-of-range number is only greyed; the generator keeps its previous frequency.
    ShowInRange(frequencyComboBox_->lineEdit(), inRange);
    if (inRange) Generator().Frequency.SetValue(value);
}

void TTestSignalGeneratorForm::UpdateControls() {
    QWTestSignalGenerator& generator = Generator();
    {
        // Blocking the combo box stops setEditText from calling FrequencyChange, so reloading
        // neither shows messages nor writes back; the grey is therefore set directly below.
        const QSignalBlocker sine(sineRadioButton_), noise(noiseRadioButton_), knob(volumeKnob_),
            combo(frequencyComboBox_);
        const int waveform = generator.Waveform.Value();
        // A waveform other than 0 or 1 leaves the buttons as they were.
        if (waveform == 1) sineRadioButton_->setChecked(true);
        if (waveform == 0) noiseRadioButton_->setChecked(true);
        volumeKnob_->SetValue(generator.Amplitude.Value());
        const double frequency = generator.Frequency.Value();
        frequencyComboBox_->setEditText(ShortestText(frequency));
        ShowInRange(frequencyComboBox_->lineEdit(), frequency >= MinFrequency && frequency <= MaxFrequency);
    }
    TContraptionForm::UpdateControls();
}

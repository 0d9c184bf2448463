/*
 * Implements the dialog that renders a pattern to a sound file. TUpDown is a pair of arrow buttons
 * that steps a bounded integer and writes it into a buddy line edit, while the edit's textChanged
 * handler feeds typed values back into the same position, so buttons and text stay in step. The
 * dialog restores its format and rate choices from settings when built; on OK it saves them, asks
 * for a file name, stops any running audio devices, renders with progress shown and restarts those
 * devices. It closes only when the file was written.
 */
#include "audio/ui/Pattern2WaveFrm.h"

#include "framework/settingsstorage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "audio/AudioEngine.h"
#include "audio/Pattern2Wave.h"
#include "audio/ui/ProgressFrm.h"
#include "framework/soundfilepaths.h"
#include "framework/usermessages.h"

// position is stored as given here; only SetPosition clamps it.
TUpDown::TUpDown(QLineEdit* buddy, int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent), buddy_(buddy), minimum_(minimum), maximum_(maximum), position_(position),
      up_(new QToolButton(this)), down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up_, down_}) {
        // Auto-repeat keeps stepping while an arrow is held, and NoFocus leaves keyboard focus in
        // the edit.
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, 11);
        button->setIconSize(QSize(7, 5));
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
}

// Clamps into the range, so 40 in a 1..32 box becomes 32; the buddy's text is left alone, which
// lets EditChanged call this without a feedback loop.
void TUpDown::SetPosition(int position) { position_ = std::clamp(position, minimum_, maximum_); }

void TUpDown::Step(int delta) {
    SetPosition(position_ + delta);
    // Setting the text fires the edit's textChanged; the value is already in range, so EditChanged
    // only restores the normal colour and sets the same position again.
    buddy_->setText(QString::number(position_));
}

namespace {
// The settings key of the rendering dialog's choices.
constexpr const char* SettingsKeyRender = "Render";
}  // namespace

const std::vector<int>& TPattern2WaveForm::OfferedRates() {
    // Listed in the combo's order; the first, 44100, is what LoadChoices falls back to when the
    // stored rate is not offered.
    static const std::vector<int> rates = {44100, 48000, 88200, 96000, 176400, 192000, 22050, 32000};
    return rates;
}

TPattern2WaveForm::TPattern2WaveForm(TAudioEngineModule& engine, QWidget* parent)
    : QDialog(parent), engine_(engine), preRollEdit_(new QLineEdit(QStringLiteral("0"), this)),
      recordEdit_(new QLineEdit(QStringLiteral("1"), this)), progress_(new TProgressForm(this)),
      chooseFile_(&TPattern2WaveForm::ChooseWaveFile) {
    setWindowTitle(QStringLiteral("Save Pattern as Wave File..."));
    setObjectName(QStringLiteral("Pattern2WaveForm"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    preRollEdit_->setObjectName(QStringLiteral("PreRollEdit"));
    recordEdit_->setObjectName(QStringLiteral("RecordEdit"));
    // Pre-roll may be 0 bars, while recording needs at least 1; both stop at 32.
    preRollUpDown_ = new TUpDown(preRollEdit_, 0, 32, 0, this);
    preRollUpDown_->setObjectName(QStringLiteral("PreRollUpDown"));
    recordUpDown_ = new TUpDown(recordEdit_, 1, 32, 1, this);
    recordUpDown_->setObjectName(QStringLiteral("RecordUpDown"));
    for (QLineEdit* edit : {preRollEdit_, recordEdit_}) {
        // Wide enough for five digits plus a margin.
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
        edit->setAlignment(Qt::AlignRight);
    }
    // Each typed valid number updates its up-down, so PreRollBars and RecordBars return the last
    // valid value.
    connect(preRollEdit_, &QLineEdit::textChanged, this, [this] { EditChanged(preRollEdit_, preRollUpDown_); });
    connect(recordEdit_, &QLineEdit::textChanged, this, [this] { EditChanged(recordEdit_, recordUpDown_); });

    auto* grid = new QGridLayout;
    auto addRow = [&](int row, const QString& caption, QLineEdit* edit, TUpDown* upDown) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        auto* box = new QHBoxLayout;
        box->setSpacing(1);
        box->addWidget(edit);
        box->addWidget(upDown);
        grid->addLayout(box, row, 1);
        grid->addWidget(new QLabel(QStringLiteral("(bars)"), this), row, 2);
    };
    addRow(0, QStringLiteral("Pre-roll:"), preRollEdit_, preRollUpDown_);
    addRow(1, QStringLiteral("Record:"), recordEdit_, recordUpDown_);

    formatComboBox_ = new QComboBox(this);
    formatComboBox_->setObjectName(QStringLiteral("FormatComboBox"));
    for (TRenderFormat f : {rfWav16, rfWav24, rfFloat, rfFlac})
        formatComboBox_->addItem(QString::fromLatin1(RenderFormatLabel(f)), static_cast<int>(f));
    rateComboBox_ = new QComboBox(this);
    rateComboBox_->setObjectName(QStringLiteral("RateComboBox"));
    for (int rate : OfferedRates()) rateComboBox_->addItem(QString::number(rate), rate);
    auto* formatLabel = new QLabel(QStringLiteral("Format:"), this);
    formatLabel->setBuddy(formatComboBox_);
    grid->addWidget(formatLabel, 2, 0);
    grid->addWidget(formatComboBox_, 2, 1, 1, 2);
    auto* rateLabel = new QLabel(QStringLiteral("Rate:"), this);
    rateLabel->setBuddy(rateComboBox_);
    grid->addWidget(rateLabel, 3, 0);
    grid->addWidget(rateComboBox_, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("(Hz)"), this), 3, 2);
    // Must follow the filling of both combos, because it selects items by their data.
    LoadChoices();
    grid->setColumnStretch(3, 1);

    auto* buttons = new QDialogButtonBox(this);
    okButton_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cancelButton_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &TPattern2WaveForm::Render);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int TPattern2WaveForm::PreRollBars() const { return preRollUpDown_->Position(); }

TRenderOptions TPattern2WaveForm::RenderOptions() const {
    TRenderOptions options;
    options.format = static_cast<TRenderFormat>(formatComboBox_->currentData().toInt());
    options.rate = rateComboBox_->currentData().toInt();
    return options;
}

void TPattern2WaveForm::LoadChoices() {
    // Without a settings opener the combos keep their first items.
    if (!openSettings_) return;
    const std::unique_ptr<TSettingsStorage> opened = openSettings_();
    const TSettingsStorage& settings = *opened;
    const std::optional<TRenderFormat> format =
        RenderFormatFromName(settings.ReadString(SettingsKeyRender, "Format").value_or(""));
    // An unknown stored name falls back to rfWav16; a stored rate not offered, such as 50000,
    // makes findData return -1, which max turns into index 0, that is 44100.
    formatComboBox_->setCurrentIndex(std::max(0, formatComboBox_->findData(static_cast<int>(format.value_or(rfWav16)))));
    const int rate = settings.ReadInt(SettingsKeyRender, "Rate").value_or(44100);
    rateComboBox_->setCurrentIndex(std::max(0, rateComboBox_->findData(rate)));
}

void TPattern2WaveForm::SaveChoices() const {
    if (!openSettings_) return;
    const std::unique_ptr<TSettingsStorage> opened = openSettings_();
    TSettingsStorage& settings = *opened;
    const TRenderOptions options = RenderOptions();
    // The format is stored by name, the text RenderFormatFromName reads back in LoadChoices.
    settings.WriteString(SettingsKeyRender, "Format", RenderFormatName(options.format));
    settings.WriteInt(SettingsKeyRender, "Rate", options.rate);
}
int TPattern2WaveForm::RecordBars() const { return recordUpDown_->Position(); }

void TPattern2WaveForm::EditChanged(QLineEdit* edit, TUpDown* upDown) {
    // A number outside the range turns grey and changes nothing. So does an
    // empty box: it is what the user passes through while typing a new number.
    QPalette palette = edit->palette();
    const QString text = edit->text().trimmed();
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    // Text that is no integer at all, like "12a", is reported at once and leaves colour and
    // position as they were.
    if (!text.isEmpty() && !isNumber) {
        ShowUserMessage("'" + edit->text().toStdString() + "' is not a valid integer value.", "Tarnwave", umError);
        return;
    }
    // An out-of-range number, such as 40 in a 1..32 box, is drawn in the disabled text colour and
    // keeps the last valid position.
    const bool valid = isNumber && value >= upDown->Minimum() && value <= upDown->Maximum();
    const QPalette& own = this->palette();
    palette.setColor(QPalette::Text, valid ? own.color(QPalette::Text) : own.color(QPalette::Disabled, QPalette::Text));
    edit->setPalette(palette);
    if (valid) upDown->SetPosition(value);
}

QString TPattern2WaveForm::ChooseWaveFile(QWidget* parent, const QString& proposed) {
    QFileDialog dialog(parent, QStringLiteral("Save Pattern as..."));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Sound files (*.wav *.flac)"));
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.selectFile(proposed);
    // Cancelling, or accepting with no file selected, returns an empty string, which Render takes
    // as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

void TPattern2WaveForm::Render() {
    TSoundFilePaths& paths = SoundFilePaths();
    const TRenderOptions options = RenderOptions();
    // Saved before the file is chosen, so the choices are kept even when the user then cancels.
    SaveChoices();
    const QString proposed = QString::fromStdString(
        JoinPath(paths.OutputDialogDirectory(), options.format == rfFlac ? "Untitled.flac" : "Untitled.wav"));
    const QString fileName = chooseFile_ ? chooseFile_(this, proposed) : QString();
    if (fileName.isEmpty()) return;  // the dialog stays open
    paths.SwallowMouseUp();
    paths.SetOutputDialogDirectory(fileName.toStdString());

    // Only this rendering may drive the graph while it runs. The main window
    // stops audio before showing the dialog; should it still run, it is
    // stopped here and started again afterwards.
    const bool dacs = engine_.DACsRunning(), adcs = engine_.ADCsRunning();
    bool written = false;
    // On an exception the progress is hidden and the message shown; written keeps the value it
    // had, so a file finished before a device failed to restart still closes the dialog.
    try {
        // Only devices that were running are stopped, so the restarts below return each to its
        // earlier state.
        if (adcs) engine_.StopADCs();
        if (dacs) engine_.StopDACs();
        progress_->ShowProgress(QStringLiteral("Saving Pattern as Wave File..."),
                                QStringLiteral("Rendering the pattern into"), fileName);
        written = RenderPatternToFile(engine_, fileName.toStdString(), options, PreRollBars(), RecordBars(),
                                      [this](float value) { progress_->SetValue(value); });
        progress_->HideProgress();
        if (adcs) engine_.StartADCs();
        if (dacs) engine_.StartDACs();
    } catch (const std::exception& error) {  // a device that failed to stop or start again
        progress_->HideProgress();
        ShowUserMessage(error.what(), "Tarnwave", umError);
    }
    // A file that could not be written has been reported; the dialog stays open
    // so another place can be chosen.
    if (written) accept();
}

#include "audio/ui/Pattern2WaveFrm.h"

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

TUpDown::TUpDown(QLineEdit* buddy, int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent), buddy_(buddy), minimum_(minimum), maximum_(maximum), position_(position),
      up_(new QToolButton(this)), down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up_, down_}) {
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

void TUpDown::SetPosition(int position) { position_ = std::clamp(position, minimum_, maximum_); }

void TUpDown::Step(int delta) {
    SetPosition(position_ + delta);
    buddy_->setText(QString::number(position_));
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
    preRollUpDown_ = new TUpDown(preRollEdit_, 0, 32, 0, this);
    preRollUpDown_->setObjectName(QStringLiteral("PreRollUpDown"));
    recordUpDown_ = new TUpDown(recordEdit_, 1, 32, 1, this);
    recordUpDown_->setObjectName(QStringLiteral("RecordUpDown"));
    for (QLineEdit* edit : {preRollEdit_, recordEdit_}) {
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
        edit->setAlignment(Qt::AlignRight);
    }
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
int TPattern2WaveForm::RecordBars() const { return recordUpDown_->Position(); }

void TPattern2WaveForm::EditChanged(QLineEdit* edit, TUpDown* upDown) {
    // A number outside the range turns grey and changes nothing. So does an
    // empty box: it is what the user passes through while typing a new number.
    QPalette palette = edit->palette();
    const QString text = edit->text().trimmed();
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    if (!text.isEmpty() && !isNumber) {
        ShowUserMessage("'" + edit->text().toStdString() + "' is not a valid integer value.", "Tarnwave", umError);
        return;
    }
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
    dialog.setNameFilter(QStringLiteral("Wave file (*.wav)"));
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

void TPattern2WaveForm::Render() {
    TSoundFilePaths& paths = SoundFilePaths();
    const QString proposed = QString::fromStdString(JoinPath(paths.OutputDialogDirectory(), "Untitled.wav"));
    const QString fileName = chooseFile_ ? chooseFile_(this, proposed) : QString();
    if (fileName.isEmpty()) return;  // the dialog stays open
    paths.SwallowMouseUp();
    paths.SetOutputDialogDirectory(fileName.toStdString());

    // Only this rendering may drive the graph while it runs. The main window
    // stops audio before showing the dialog; should it still run, it is
    // stopped here and started again afterwards.
    const bool dacs = engine_.DACsRunning(), adcs = engine_.ADCsRunning();
    bool written = false;
    try {
        if (adcs) engine_.StopADCs();
        if (dacs) engine_.StopDACs();
        progress_->ShowProgress(QStringLiteral("Saving Pattern as Wave File..."),
                                QStringLiteral("Rendering the pattern into"), fileName);
        written = RenderPatternToWave(engine_, fileName.toStdString(), PreRollBars(), RecordBars(),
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

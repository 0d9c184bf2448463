/*
 * Runs the settings dialog, with pages for audio output, audio input, sound-file directories and
 * MIDI. Each showing started by the program reloads every control from the engine, the paths and
 * the MIDI ports with signals blocked, then disables Apply; any later edit enables it again
 * through EnableApply. ApplyChanges pushes the output, input and thread count inside one try, then
 * the directories and MIDI. OK applies only when Apply is enabled, and closes only when that
 * succeeds. Each StreamPage holds one direction's widgets together with the chosen size, count,
 * the device rates and the direction, which UpdateDurations needs to show the duration and
 * latency.
 */
#include "audio/ui/Settings.h"

#include <algorithm>
#include <cctype>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

#include "audio/AudioEngine.h"
#include "audio/midiports.h"
#include "audio/ui/SelectDirectoryFrm.h"
#include "framework/soundfilepaths.h"
#include "framework/usermessages.h"

namespace {
// Sizes are in bytes; the text functions treat 4 bytes as one frame at 44100 Hz.
const int bufferSizes[] = {2048, 4096, 8192, 16384, 32768, 65536};
constexpr int minBufferCount = 2;
constexpr int maxBufferCount = 8;

// Milliseconds of frames frames, cut, not rounded (16384 bytes: 92 ms).
int Milliseconds(long long frames) { return static_cast<int>(static_cast<double>(frames) / 44100.0 * 1000.0); }

// Selects the item showing value; a value the box does not offer leaves no item
// selected and shows the value greyed as the placeholder.
void SelectValue(QComboBox* box, int value) {
    const int index = box->findText(QString::number(value));
    box->setPlaceholderText(QString::number(value));
    box->setCurrentIndex(index);
}
}  // namespace

QString BufferDurationText(int bufferSize) {
    // For example, 2048 bytes is 512 frames, about 11.6 ms, which is cut to "( 11 ms )".
    return QStringLiteral("( %1 ms )").arg(Milliseconds(bufferSize / 4));
}

// The rate is always 44100 here; the device's own rate enters only through conversionFrames. For
// example, 4096 bytes × 4 buffers is 4096 frames, which with no conversion gives 92.9 ms, shown as
// 92.
QString TotalLatencyText(int bufferSize, int count, int conversionFrames) {
    const double frames = bufferSize / 4;
    return QStringLiteral("( Total latency = %1 ms )")
        .arg(static_cast<int>((frames * count + conversionFrames) / 44100.0 * 1000.0));
}

TSettingsForm::TSettingsForm(TAudioEngineModule& engine, TSoundFilePaths& paths, QWidget* parent)
    : QDialog(parent), engine_(engine), paths_(paths), pages_(new QTabWidget(this)),
      directoryForm_(new TDirectorySelectionForm(this)) {
    setWindowTitle(QStringLiteral("Tarnwave Settings"));
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QWidget* outPage = MakeStreamPage(out_, QStringLiteral("Output Device"), QStringLiteral("Out"));
    // Inserts at index 1 of the page's QVBoxLayout, so the threads box sits under the device group
    // (index 0) and above the stretch that MakeStreamPage adds.
    static_cast<QVBoxLayout*>(outPage->layout())->insertWidget(1, MakeThreadsBox());
    pages_->addTab(outPage, QStringLiteral("Audio Output"));
    pages_->addTab(MakeStreamPage(in_, QStringLiteral("Input Device"), QStringLiteral("In")),
                   QStringLiteral("Audio Input"));
    pages_->addTab(MakeDirectoriesPage(), QStringLiteral("Directories"));
    pages_->addTab(MakeMidiPage(), QStringLiteral("MIDI"));

    auto* buttons = new QDialogButtonBox(this);
    okButton_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cancelButton_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    applyButton_ = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, [this] {
        // A disabled Apply means nothing has changed, so OK closes at once. Otherwise it closes
        // only when ApplyChanges returns true, and a failure keeps the dialog open.
        if (!applyButton_->isEnabled() || ApplyChanges()) accept();
    });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(applyButton_, &QPushButton::clicked, this, [this] { ApplyChanges(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed dialog border
}

QWidget* TSettingsForm::MakeThreadsBox() {
    auto* box = new QGroupBox(QStringLiteral("Processing"));
    threads_ = new QComboBox(box);
    threads_->setObjectName(QStringLiteral("ThreadsComboBox"));
    const int cores = TAudioEngineModule::DefaultThreads();
    // Offers 1 up to max(8, 2 × cores), capped at MaxThreads. With 6 cores this is 12 choices,
    // unless MaxThreads is lower.
    for (int count = 1; count <= std::min(std::max(8, 2 * cores), TAudioEngineModule::MaxThreads); ++count)
        threads_->addItem(QString::number(count));
    threads_->setToolTip(QStringLiteral("Threads computing the patch's independent branches side by side"));
    auto* label = new QLabel(QStringLiteral("Threads:"), box);
    label->setBuddy(threads_);
    auto* hint = new QLabel(QStringLiteral("( this machine has %1 core%2 )").arg(cores).arg(cores == 1 ? "" : "s"), box);
    auto* row = new QHBoxLayout(box);
    row->addWidget(label);
    row->addWidget(threads_);
    row->addWidget(hint, 1);
    // Choosing a count only enables Apply; the engine gets it in ApplyChanges.
    connect(threads_, &QComboBox::currentIndexChanged, this, &TSettingsForm::EnableApply);
    return box;
}

QWidget* TSettingsForm::MakeStreamPage(StreamPage& page, const QString& group, const QString& prefix) {
    auto* widget = new QWidget;
    auto* box = new QGroupBox(group, widget);
    auto* grid = new QGridLayout(box);
    page.device = new QComboBox(box);
    page.device->setObjectName(prefix + QStringLiteral("DeviceComboBox"));
    page.device->setMinimumWidth(300);
    page.device->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    page.refresh = new QPushButton(QStringLiteral("Refresh"), box);
    page.refresh->setObjectName(prefix + QStringLiteral("RefreshButton"));
    page.refresh->setToolTip(QStringLiteral("List the audio devices again (a JACK server started since, a card plugged in)"));
    // Without this, a focused Refresh button would become the default and take Enter from OK.
    page.refresh->setAutoDefault(false);
    connect(page.refresh, &QPushButton::clicked, this, &TSettingsForm::RefreshDevices);
    page.bufferSize = new QComboBox(box);
    page.bufferSize->setObjectName(prefix + QStringLiteral("BufferSizeComboBox"));
    for (int size : bufferSizes) page.bufferSize->addItem(QString::number(size));
    page.bufferDuration = new QLabel(box);
    page.bufferDuration->setObjectName(prefix + QStringLiteral("BufferDurationLabel"));
    page.bufferCount = new QComboBox(box);
    page.bufferCount->setObjectName(prefix + QStringLiteral("BufferCountComboBox"));
    for (int count = minBufferCount; count <= maxBufferCount; ++count) page.bufferCount->addItem(QString::number(count));
    page.latency = new QLabel(box);
    page.latency->setObjectName(prefix + QStringLiteral("LatencyLabel"));

    auto* deviceLabel = new QLabel(QStringLiteral("Device:"), box);
    deviceLabel->setBuddy(page.device);
    auto* sizeLabel = new QLabel(QStringLiteral("Buffer size (bytes):"), box);
    sizeLabel->setBuddy(page.bufferSize);
    auto* countLabel = new QLabel(QStringLiteral("Number of buffers:"), box);
    countLabel->setBuddy(page.bufferCount);
    grid->addWidget(deviceLabel, 0, 0);
    grid->addWidget(page.device, 0, 1, 1, 2);
    grid->addWidget(page.refresh, 0, 3);
    grid->addWidget(sizeLabel, 1, 0);
    grid->addWidget(page.bufferSize, 1, 1);
    grid->addWidget(page.bufferDuration, 1, 2);
    grid->addWidget(countLabel, 2, 0);
    grid->addWidget(page.bufferCount, 2, 1);
    grid->addWidget(page.latency, 2, 2);
    grid->setColumnStretch(2, 1);

    // The lambdas keep a reference to page, which is the member out_ or in_ and so lives as long
    // as the dialog.
    connect(page.device, &QComboBox::currentIndexChanged, this, [this, &page] {
        UpdateDurations(page);  // another device may convert, with its delay
        EnableApply();
    });
    connect(page.bufferSize, &QComboBox::currentIndexChanged, this, [this, &page](int index) {
        // Index -1 means the box shows a value it does not offer. page.size then keeps the value
        // that was loaded, so an unlisted value from the stream survives until the user picks
        // another.
        if (index >= 0) page.size = page.bufferSize->itemText(index).toInt();
        UpdateDurations(page);
        EnableApply();
    });
    connect(page.bufferCount, &QComboBox::currentIndexChanged, this, [this, &page](int index) {
        if (index >= 0) page.count = page.bufferCount->itemText(index).toInt();
        UpdateDurations(page);
        EnableApply();
    });

    auto* layout = new QVBoxLayout(widget);
    layout->addWidget(box);
    layout->addStretch(1);
    return widget;
}

QWidget* TSettingsForm::MakeDirectoriesPage() {
    auto* widget = new QWidget;
    auto* box = new QGroupBox(QStringLiteral("Soundfile Directories"), widget);
    directoriesList_ = new QListWidget(box);
    directoriesList_->setObjectName(QStringLiteral("DirectoriesListBox"));
    directoriesList_->setFixedHeight(140);
    addButton_ = new QPushButton(QStringLiteral("Add..."), box);
    removeButton_ = new QPushButton(QStringLiteral("Remove"), box);
    connect(addButton_, &QPushButton::clicked, this, &TSettingsForm::AddDirectory);
    connect(removeButton_, &QPushButton::clicked, this, &TSettingsForm::RemoveDirectory);

    // The rule by which documents store and find sound files. A label never
    // takes the focus, so tabbing through the dialog passes over it.
    auto* rule = new QLabel(
        QStringLiteral("Soundfiles referenced within Tarnwave documents are stored in "
                       "relative form if they are contained within directories or sub-directories "
                       "of either: the directory the Tarnwave document is contained in, the "
                       "directories listed above, or the Tarnwave application directory. "
                       "Files are also searched for in that order."),
        box);
    rule->setObjectName(QStringLiteral("DirectoriesRuleText"));
    rule->setWordWrap(true);
    rule->setFocusPolicy(Qt::NoFocus);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(directoriesList_, 1);
    row->addLayout(buttons);
    auto* inner = new QVBoxLayout(box);
    inner->addLayout(row);
    inner->addWidget(rule);

    auto* layout = new QVBoxLayout(widget);
    layout->addWidget(box);
    return widget;
}

QWidget* TSettingsForm::MakeMidiPage() {
    auto* widget = new QWidget;
    auto* inputs = new QGroupBox(QStringLiteral("Input Ports"), widget);
    // The input check boxes are added to this layout after the "no inputs" label, which is only
    // hidden, never removed.
    midiInputList_ = new QVBoxLayout(inputs);
    midiNoInputs_ = new QLabel(QStringLiteral("( no MIDI input ports )"), inputs);
    midiNoInputs_->setObjectName(QStringLiteral("MidiNoInputsLabel"));
    midiInputList_->addWidget(midiNoInputs_);

    auto* outputBox = new QGroupBox(QStringLiteral("Output Port"), widget);
    midiOutput_ = new QComboBox(outputBox);
    midiOutput_->setObjectName(QStringLiteral("MidiOutComboBox"));
    midiOutput_->setMinimumWidth(300);
    midiOutput_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* outputLabel = new QLabel(QStringLiteral("Port:"), outputBox);
    outputLabel->setBuddy(midiOutput_);
    auto* outputRow = new QHBoxLayout(outputBox);
    outputRow->addWidget(outputLabel);
    outputRow->addWidget(midiOutput_, 1);
    connect(midiOutput_, &QComboBox::currentIndexChanged, this, &TSettingsForm::EnableApply);

    midiRefresh_ = new QPushButton(QStringLiteral("Refresh"), widget);
    midiRefresh_->setObjectName(QStringLiteral("MidiRefreshButton"));
    midiRefresh_->setToolTip(QStringLiteral("List the MIDI ports again (a device plugged in, a program started since)"));
    midiRefresh_->setAutoDefault(false);
    connect(midiRefresh_, &QPushButton::clicked, this, &TSettingsForm::RefreshMidiPorts);
    auto* refreshRow = new QHBoxLayout;
    refreshRow->addStretch(1);
    refreshRow->addWidget(midiRefresh_);

    auto* clockBox = new QGroupBox(QStringLiteral("Clock"), widget);
    midiFollowClock_ = new QCheckBox(QStringLiteral("Follow MIDI clock from the input ports"), clockBox);
    midiFollowClock_->setObjectName(QStringLiteral("MidiFollowClockCheckBox"));
    midiFollowClock_->setToolTip(QStringLiteral("The master's tempo, Start, Stop and song position drive the clock"));
    connect(midiFollowClock_, &QCheckBox::toggled, this, &TSettingsForm::EnableApply);
    auto* clockRow = new QVBoxLayout(clockBox);
    clockRow->addWidget(midiFollowClock_);

    auto* layout = new QVBoxLayout(widget);
    layout->addWidget(inputs);
    layout->addWidget(outputBox);
    layout->addWidget(clockBox);
    layout->addLayout(refreshRow);
    layout->addStretch(1);
    return widget;
}

void TSettingsForm::LoadMidiPorts(const std::vector<std::string>& checkedInputs, const std::string& output) {
    // Deleting the old boxes also drops their connections before the list is rebuilt.
    for (QCheckBox* box : midiInputs_) delete box;
    midiInputs_.clear();
    const std::vector<std::string> inputNames = midiPorts_ ? midiPorts_->InputNames() : std::vector<std::string>();
    for (const std::string& name : inputNames) {
        // The connection to EnableApply is made after setChecked, so loading a box does not enable
        // Apply.
        auto* box = new QCheckBox(QString::fromStdString(name));
        box->setObjectName(QStringLiteral("MidiInputCheckBox"));
        box->setChecked(std::find(checkedInputs.begin(), checkedInputs.end(), name) != checkedInputs.end());
        connect(box, &QCheckBox::toggled, this, &TSettingsForm::EnableApply);
        midiInputList_->addWidget(box);
        midiInputs_.push_back(box);
    }
    midiNoInputs_->setVisible(midiInputs_.empty());

    // The output box is blocked so that refilling it does not enable Apply. "None" is always index
    // 0.
    const QSignalBlocker block(midiOutput_);
    midiOutput_->clear();
    midiOutput_->addItem(QStringLiteral("None"));
    if (midiPorts_)
        for (const std::string& name : midiPorts_->OutputNames()) midiOutput_->addItem(QString::fromStdString(name));
    // An empty name, or a name no longer listed (findText returns -1), falls back to "None"
    // through the max.
    const int chosen = output.empty() ? 0 : midiOutput_->findText(QString::fromStdString(output), Qt::MatchExactly);
    midiOutput_->setCurrentIndex(std::max(chosen, 0));
}

void TSettingsForm::RefreshMidiPorts() {
    std::vector<std::string> checked;
    for (QCheckBox* box : midiInputs_)
        if (box->isChecked()) checked.push_back(box->text().toStdString());
    // Index 0 is "None", which is represented as an empty name, the same convention LoadMidiPorts
    // uses.
    const std::string output = midiOutput_->currentIndex() > 0 ? midiOutput_->currentText().toStdString() : std::string();
    // Keeps Apply enabled if it already was. For example, an output "X" that disappears after the
    // refresh falls back to "None", so the new output differs from "X" and Apply becomes enabled.
    const bool applyWasEnabled = applyButton_->isEnabled();
    LoadMidiPorts(checked, output);
    // A chosen port that is no longer listed is a change to apply.
    std::vector<std::string> nowChecked;
    for (QCheckBox* box : midiInputs_)
        if (box->isChecked()) nowChecked.push_back(box->text().toStdString());
    const std::string nowOutput = midiOutput_->currentIndex() > 0 ? midiOutput_->currentText().toStdString() : std::string();
    SetApplyEnabled(applyWasEnabled || nowChecked != checked || nowOutput != output);
}

void TSettingsForm::ApplyMidi() {
    if (!midiPorts_) return;
    std::vector<std::string> problems;
    // A snapshot of the ports open before any change, used both to skip reopening and to find
    // stale ports.
    const std::vector<std::string> open = midiPorts_->OpenInputs();
    for (QCheckBox* box : midiInputs_) {
        const std::string name = box->text().toStdString();
        const bool isOpen = std::find(open.begin(), open.end(), name) != open.end();
        std::string error;
        // Only a checked port that is not yet open is opened. If that fails, its error is kept and
        // the box is unchecked with signals blocked, so the failure does not enable Apply again.
        if (box->isChecked() && !isOpen && !midiPorts_->OpenInput(name, error)) {
            problems.push_back(error);
            const QSignalBlocker block(box);
            box->setChecked(false);
        } else if (!box->isChecked() && isOpen) {
            midiPorts_->CloseInput(name);
        }
    }
    // Open ports the page does not list (gone since) are closed as well.
    for (const std::string& name : open)
        if (std::none_of(midiInputs_.begin(), midiInputs_.end(), [&](QCheckBox* b) { return b->text().toStdString() == name; }))
            midiPorts_->CloseInput(name);
    // "None" (index 0) or no selection closes the output. If opening the chosen output fails, the
    // box goes back to "None".
    if (midiOutput_->currentIndex() <= 0) {
        midiPorts_->CloseOutput();
    } else {
        std::string error;
        if (!midiPorts_->OpenOutput(midiOutput_->currentText().toStdString(), error)) {
            problems.push_back(error);
            const QSignalBlocker block(midiOutput_);
            midiOutput_->setCurrentIndex(0);
        }
    }
    // Emitted after the ports have changed and before any error is shown, so listeners see the
    // final state even when some ports failed.
    Q_EMIT MidiPortsApplied();
    for (std::string& problem : problems) {
        // The first letter is capitalised and a full stop added, so "port busy" is shown as "Port
        // busy.".
        if (!problem.empty()) problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
        ShowUserMessage(problem + ".", "Tarnwave", umError);
    }
}

void TSettingsForm::LoadPage(StreamPage& page, const std::vector<std::string>& deviceNames, const std::vector<int>& rates,
                             int device, int size, int count) {
    // All three boxes are blocked so that loading runs no handlers. That is why size and count are
    // set directly here, and why showEvent calls UpdateDurations itself.
    const QSignalBlocker blockDevice(page.device), blockSize(page.bufferSize), blockCount(page.bufferCount);
    page.size = size;
    page.count = count;
    SelectValue(page.bufferCount, count);
    SelectValue(page.bufferSize, size);
    FillDevices(page, deviceNames, rates);
    page.device->setCurrentIndex(device);
}

void TSettingsForm::FillDevices(StreamPage& page, const std::vector<std::string>& deviceNames,
                                const std::vector<int>& rates) {
    page.device->clear();
    page.rates = rates;
    for (std::size_t i = 0; i < deviceNames.size(); ++i) {
        // A device that runs at another rate says so: the stream converts for it.
        const int rate = i < rates.size() ? rates[i] : 44100;
        QString text = QString::fromStdString(deviceNames[i]);
        // Only devices at another rate are marked, for example "Card (48000 Hz)"; the tooltip
        // always shows the rate.
        if (rate != 44100) text += QStringLiteral(" (%1 Hz)").arg(rate);
        page.device->addItem(text);
        page.device->setItemData(static_cast<int>(i), QStringLiteral("%1 Hz").arg(rate), Qt::ToolTipRole);
    }
}

void TSettingsForm::ReloadDevices(StreamPage& page, const std::string& choice, const std::vector<std::string>& deviceNames,
                                  const std::vector<int>& rates, int current) {
    const QSignalBlocker block(page.device);
    FillDevices(page, deviceNames, rates);
    // The device chosen in the box stays chosen while it is listed.
    const auto chosen = std::find(deviceNames.begin(), deviceNames.end(), choice);
    // The device chosen in the box is matched by name in the new list; if it is gone, the stream's
    // current device is selected instead. Apply is enabled whenever the selection then differs
    // from the stream's device.
    page.device->setCurrentIndex(chosen != deviceNames.end() ? static_cast<int>(chosen - deviceNames.begin()) : current);
    if (page.device->currentIndex() != current) EnableApply();
}

void TSettingsForm::RefreshDevices() {
    // The devices chosen in the boxes, by name: their places may change.
    auto choice = [](const StreamPage& page, const std::vector<std::string>& names) {
        const int index = page.device->currentIndex();
        return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(index)]
                                                                     : std::string();
    };
    // The names are read before RefreshDevices, because the refresh may reorder the devices and
    // change what each index means.
    const std::string outChoice = choice(out_, engine_.OutStream().DeviceNames());
    const std::string inChoice = choice(in_, engine_.InStream().DeviceNames());
    // If the refresh throws, listed stays true, so only the error is shown, not the warning. The
    // boxes are reloaded in either case.
    bool listed = true;
    try {
        listed = engine_.RefreshDevices();
    } catch (const std::exception& error) {
        ShowUserMessage(error.what(), "Tarnwave", umError);  // audio that ran could not start again
    }
    NXWaveOutStream& out = engine_.OutStream();
    NXWaveInStream& in = engine_.InStream();
    ReloadDevices(out_, outChoice, out.DeviceNames(), out.DeviceRates(), out.Device());
    ReloadDevices(in_, inChoice, in.DeviceNames(), in.DeviceRates(), in.Device());
    if (!listed)
        ShowUserMessage("The audio devices cannot be listed again while the JACK server Tarnwave was connected "
                        "to is gone. Restart Tarnwave to see the devices as they are now.",
                        "Tarnwave", umWarning);
}

void TSettingsForm::UpdateDurations(StreamPage& page) {
    page.bufferDuration->setText(BufferDurationText(page.size));
    const int device = page.device->currentIndex();
    // With no device selected, or no rate listed for it, 44100 is used, which is the value
    // FillDevices assumes.
    const int rate = device >= 0 && device < static_cast<int>(page.rates.size()) ? page.rates[static_cast<std::size_t>(device)] : 44100;
    page.latency->setText(TotalLatencyText(page.size, page.count, NXConversionDelay(page.direction, rate)));
}

void TSettingsForm::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, for example when the window is restored.
    // Reloading only on shows started by the program keeps unapplied edits when the window
    // reappears.
    if (!event->spontaneous()) {
        NXWaveOutStream& out = engine_.OutStream();
        NXWaveInStream& in = engine_.InStream();
        // The direction must be set before UpdateDurations, which passes it to NXConversionDelay.
        out_.direction = adOutput;
        in_.direction = adInput;
        LoadPage(out_, out.DeviceNames(), out.DeviceRates(), out.Device(), out.BufferSize(), out.BufferCount());
        LoadPage(in_, in.DeviceNames(), in.DeviceRates(), in.Device(), in.BufferSize(), in.BufferCount());
        UpdateDurations(out_);
        UpdateDurations(in_);
        {
            const QSignalBlocker block(threads_);
            SelectValue(threads_, engine_.Threads());
        }
        {
            const QSignalBlocker block(midiFollowClock_);
            midiFollowClock_->setChecked(engine_.MidiClockIn().Following());
        }
        directoriesList_->clear();
        for (const std::string& directory : paths_.SoundFileDirectories())
            directoriesList_->addItem(QString::fromStdString(directory));
        if (midiPorts_)
            LoadMidiPorts(midiPorts_->OpenInputs(), midiPorts_->OpenOutputName());
        else
            LoadMidiPorts({}, {});
        // Set last, after all loading, so that the reloaded values do not count as changes.
        SetApplyEnabled(false);
        pages_->setCurrentIndex(0);
        okButton_->setFocus();
    }
    QDialog::showEvent(event);
}

void TSettingsForm::ApplyOutput() {
    NXWaveOutStream& out = engine_.OutStream();
    const int device = out_.device->currentIndex();
    // A new device on a running stream is handled by stopping once, setting both the buffers and
    // the device, and starting once.
    if (device >= 0 && device != out.Device() && out.Active()) {
        // One restart for everything, rather than one per changed value.
        engine_.StopDACs();
        out.SetBuffers(out_.count, out_.size);
        out.SetDevice(device);
        engine_.StartDACs();
    } else {
        out.SetBuffers(out_.count, out_.size);  // restarts a running stream when a value changes
        // With no device selected (-1), the stream keeps its current device.
        if (device >= 0) out.SetDevice(device);
    }
}

void TSettingsForm::ApplyInput() {
    NXWaveInStream& in = engine_.InStream();
    const int device = in_.device->currentIndex();
    const bool wasRunning = engine_.ADCsRunning();
    // The box values are compared with the stream's current values, so reapplying unchanged
    // settings does nothing.
    const bool changes = in_.count != in.BufferCount() || in_.size != in.BufferSize() ||
                         (device >= 0 && device != in.Device());
    if (!changes) return;  // a running input is not interrupted for nothing
    if (wasRunning) engine_.StopADCs();
    in.SetBuffers(in_.count, in_.size);
    if (device >= 0) in.SetDevice(device);
    if (wasRunning) engine_.StartADCs();
}

bool TSettingsForm::ApplyChanges() {
    try {
        // Output, input and the thread count are applied inside one try. If any of them throws,
        // the directories and MIDI are not applied, and Apply is not disabled.
        ApplyOutput();
        ApplyInput();
        if (threads_->currentIndex() >= 0) engine_.SetThreads(threads_->currentText().toInt());
    } catch (const std::exception& error) {
        // The dialog stays open with "Apply" enabled, so the user can choose again.
        ShowUserMessage(error.what(), "Tarnwave", umError);
        return false;
    }
    std::vector<std::string> directories;
    // The texts are stored as they are listed, including the trailing "/" that AddDirectory adds.
    for (int i = 0; i < directoriesList_->count(); ++i) directories.push_back(directoriesList_->item(i)->text().toStdString());
    paths_.SetSoundFileDirectories(directories);
    // MIDI comes last; its failures are shown as messages but do not make ApplyChanges return
    // false.
    ApplyMidi();
    SetApplyEnabled(false);
    return true;
}

void TSettingsForm::AddDirectory() {
    if (directoryForm_->exec() != QDialog::Accepted) return;
    QString directory = directoryForm_->Directory();
    if (directory.isEmpty()) return;
    // Directory() has no trailing slash except for the root, so "/home/u/sounds" is listed as
    // "/home/u/sounds/".
    if (!directory.endsWith(QLatin1Char('/'))) directory += QLatin1Char('/');  // the root stays "/"
    directoriesList_->addItem(directory);
    EnableApply();
}

void TSettingsForm::RemoveDirectory() {
    QListWidgetItem* item = directoriesList_->currentItem();
    // A current item that is not selected, for example after the selection was cleared, is not
    // removed.
    if (!item || !item->isSelected()) return;
    delete item;
    EnableApply();
}

void TSettingsForm::SetApplyEnabled(bool enabled) { applyButton_->setEnabled(enabled); }

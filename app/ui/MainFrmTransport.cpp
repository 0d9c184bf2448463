// The main window's transport keys and the tempo box's wheel: Space plays and
// stops (audio out with the clock), Ctrl+R records on SoundOut, Home returns the
// clock to the start; the I / O menu shows them with their keys.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QWheelEvent>
#include <mutex>

#include "app/ui/MainFrm.h"
#include "audio/AudioEngine.h"
#include "audio/SoundOut.h"
#include "controls/NXPatcherPanel.h"
#include "framework/contraption.h"

namespace {

// Turns the wheel over the tempo box, or its arrows, into whole steps of the
// box: one per notch, up away from the user.
class TTempoWheel : public QObject {
public:
    TTempoWheel(QObject* parent, QLineEdit* edit, int& rest) : QObject(parent), edit_(edit), rest_(rest) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        rest_ += delta.y() != 0 ? delta.y() : delta.x();
        const int steps = rest_ / 120;  // 120: one notch, in eighths of a degree
        rest_ -= steps * 120;
        wheel->accept();
        if (steps == 0) return true;
        bool ok = false;
        int tempo = edit_->text().trimmed().toInt(&ok);
        if (!ok) tempo = QWDocument::DefaultTempo;
        const int next = std::clamp(tempo + steps, QWDocument::MinTempo, QWDocument::MaxTempo);
        // Through the box's text, as the arrows step it: its change handler does the rest.
        if (!ok || next != tempo) edit_->setText(QString::number(next));
        return true;
    }

private:
    QLineEdit* edit_;
    int& rest_;
};

}  // namespace

void TMainForm::BuildTransportItems() {
    QMenu* io = menuBar()->findChild<QMenu*>(QStringLiteral("IOMenu"));
    if (!io) return;
    io->addSeparator();
    auto item = [&](const char* name, const char* caption, const QKeySequence& key) {
        auto* action = new QAction(QString::fromUtf8(caption), io);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        io->addAction(action);
        return action;
    };
    // Keys without Ctrl give way to a text box being typed in, which takes them
    // first (Space types a blank there, Home moves the caret).
    playStopItem_ = item("PlayStopItem", "Play / Sto&p", QKeySequence(Qt::Key_Space));
    recordItem_ = item("RecordItem", "&Record on SoundOut", QKeySequence(Qt::CTRL | Qt::Key_R));
    returnToStartItem_ = item("ReturnToStartItem", "Return to S&tart", QKeySequence(Qt::Key_Home));
    connect(playStopItem_, &QAction::triggered, this, &TMainForm::TogglePlayback);
    connect(recordItem_, &QAction::triggered, this, &TMainForm::ToggleRecording);
    connect(returnToStartItem_, &QAction::triggered, this, &TMainForm::ReturnToStart);
    // Recording needs a SoundOut with a file: the open menu shows whether there
    // is one; the key itself is always taken, and does nothing without one.
    connect(io, &QMenu::aboutToShow, this, [this] {
        const QWSoundOut* out = engine_.SoundOutExists() ? engine_.SoundOut() : nullptr;
        recordItem_->setEnabled(out && out->State() != QWSoundOut::stNoFile);
    });
    connect(io, &QMenu::aboutToHide, this, [this] { recordItem_->setEnabled(true); });

    auto* wheel = new TTempoWheel(this, tempoEdit_, tempoWheelRest_);
    tempoEdit_->installEventFilter(wheel);
    if (QWidget* arrows = tempoEdit_->parentWidget()->findChild<QWidget*>(QStringLiteral("TempoUpDown"))) {
        arrows->installEventFilter(wheel);
        for (QWidget* w : arrows->findChildren<QWidget*>()) w->installEventFilter(wheel);
    }
}

void TMainForm::TogglePlayback() {
    SGDynSigContext& context = engine_.Context();
    if (context.ClockRunning() || engine_.DACsRunning()) {
        // Stops where it is: Home goes back to the start.
        context.SetClockRunning(false);
        if (engine_.DACsRunning())
            StopDACs();  // refreshes the controls
        else
            RefreshAudioControls();
        return;
    }
    StartPlayback();
}

void TMainForm::StartPlayback() {
    // As /startdacs /startclock: audio out when there is a SoundOut, and the clock.
    engine_.Context().SetClockRunning(true);
    StartDACs();  // refreshes the controls
}

void TMainForm::ReturnToStart() {
    engine_.Context().SetClockPosition(0.0);
    timecodePanel_->setText(QStringLiteral("000:0"));
}

void TMainForm::ToggleRecording() {
    QWSoundOut* out = engine_.SoundOutExists() ? engine_.SoundOut() : nullptr;
    if (!out || out->State() == QWSoundOut::stNoFile) {
        QApplication::beep();
        return;
    }
    // With its editor open the editor's own button does it, so that its
    // buttons and times follow.
    for (int i = 0; i < patcher_->NodeCount(); ++i) {
        TWeavingContraption* c = NodeContraption(i);
        if (!c || c->Processor() != out) continue;
        if (auto* editor = dynamic_cast<QWidget*>(c->EditorState().Editor())) {
            auto* button = editor->findChild<QAbstractButton*>(QStringLiteral("RecordStopButton"));
            if (button && button->isEnabled()) {
                button->click();
                if (out->Action.Value() == QWSoundOut::saRecord) StartPlayback();
            }
            return;
        }
    }
    bool started = false;
    {
        const std::lock_guard<TAudioEngineModule> lock(engine_);
        const int state = out->State();
        if (state == QWSoundOut::stRecording || state == QWSoundOut::stWaitingForSoundIn) {
            out->Action.SetValue(QWSoundOut::saStop);
        } else if (state == QWSoundOut::stReady) {
            out->Action.SetValue(QWSoundOut::saRecord);
            started = true;
        }
    }
    // Recording runs with the patch playing.
    if (started) StartPlayback();
}

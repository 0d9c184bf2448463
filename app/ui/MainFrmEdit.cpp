// The main window's Edit commands: undo and redo through the document's
// history, the clipboard, the selection and renaming.
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <climits>

#include "app/ui/MainFrm.h"
#include "audio/AudioEngine.h"
#include "audio/midiinfeed.h"
#include "controls/NXPatcherPanel.h"
#include "framework/contraption.h"
#include "framework/ui/ContraptionForm.h"

namespace {
// The clipboard's own kind for a selection of contraptions; the same text goes
// as plain text, so that it can be read and pasted in a text editor too.
const QString SelectionMimeType = QStringLiteral("application/x-tarnwave-selection");
// Pasted or duplicated nodes land this far from their originals: a node copied at (100, 50) comes
// back at (120, 70) when no place is asked for.
constexpr int PasteOffset = 20;  // pixels right and down from the originals

// Watches every user input of the window: a gesture ends at a mouse release at
// once, and after keys and the wheel once they have rested.
class TGestureWatcher : public QObject {
public:
    // Parented to the form, so it lives as long as the window; restTimer is the form's gesture
    // timer, which this watcher restarts and the form stops.
    TGestureWatcher(TMainForm& form, QTimer& restTimer) : QObject(&form), form_(form), rest_(restTimer) {}

protected:
    // Installed on the application, so it sees the events of every object; it returns false except
    // when it takes a double click, so every other event still reaches its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonDblClick && watched->objectName() == QLatin1String("QWFormLabel")) {
            // A double click on the name in an editor's header renames its contraption.
            for (QObject* o = watched; o; o = o->parent())
                if (auto* editor = dynamic_cast<TContraptionForm*>(o)) {
                    // The rename runs once control is back in the event loop, after this double
                    // click has been handled, and the click is eaten so the label does nothing
                    // more with it.
                    TWeavingContraption* contraption = &editor->Contraption();
                    QTimer::singleShot(0, &form_, [form = &form_, contraption] { form->RenameContraption(contraption); });
                    return true;
                }
        }
        // Only the end of an input counts: presses, moves and every other event pass untouched.
        if (type != QEvent::MouseButtonRelease && type != QEvent::KeyRelease && type != QEvent::Wheel) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Objects that are not widgets, and widgets whose top-level window is another window,
        // never end a gesture of this form.
        if (!widget || widget->window() != &form_) return false;
        // A filter runs before the target's own handler, so the commit is deferred to the next
        // turn of the loop, after the release has made its change (a drag ending, a knob let go).
        // Keys and the wheel restart the timer instead, so presses less than its interval apart
        // become one step.
        if (type == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, &form_, [form = &form_] { form->CommitGesture(); });
        else
            rest_.start();
        return false;
    }

private:
    TMainForm& form_;
    QTimer& rest_;
};
}  // namespace

// Sets up how gestures become history steps; needs patcher_ to exist, as its mouse-up also
// refreshes the clipboard commands.
void TMainForm::WatchGestures() {
    gestureTimer_ = new QTimer(this);
    gestureTimer_->setObjectName(QStringLiteral("GestureTimer"));
    gestureTimer_->setSingleShot(true);
    // 600 ms of rest after the last key release, wheel turn or controller movement ends the
    // gesture.
    gestureTimer_->setInterval(600);
    connect(gestureTimer_, &QTimer::timeout, this, &TMainForm::CommitGesture);
    qApp->installEventFilter(new TGestureWatcher(*this, *gestureTimer_));
    // The clipboard commands follow the selection, which clicks change.
    connect(patcher_, &NXPatcherPanel::OnMouseUp, this, &TMainForm::UpdateEditActions);
}

// Safe to call before the document exists; stopping the timer keeps a pending rest from firing a
// second commit after this one.
void TMainForm::CommitGesture() {
    if (!document_) return;
    gestureTimer_->stop();
    document_->CommitEdit();
    UpdateEditActions();
}

// Returns early until the actions are built, so it may be called during construction. With an undo
// name of "Paste" the item reads "&Undo Paste", the button's tip "Undo Paste".
void TMainForm::UpdateEditActions() {
    if (!undoItem_ || !document_) return;
    const TDocumentHistory& history = document_->History();
    const QString undoName = QString::fromStdString(history.UndoName());
    const QString redoName = QString::fromStdString(history.RedoName());
    undoItem_->setEnabled(history.CanUndo());
    undoItem_->setText(history.CanUndo() ? QStringLiteral("&Undo ") + undoName : QStringLiteral("&Undo"));
    redoItem_->setEnabled(history.CanRedo());
    redoItem_->setText(history.CanRedo() ? QStringLiteral("&Redo ") + redoName : QStringLiteral("&Redo"));
    if (undoButton_) {
        undoButton_->setEnabled(history.CanUndo());
        undoButton_->setToolTip(history.CanUndo() ? QStringLiteral("Undo ") + undoName : QStringLiteral("Undo"));
    }
    const bool selection = patcher_ && patcher_->SelectedNodeCount() > 0;
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    // Only the clipboard's format or the ".twp" prefix is checked here; whether the text really
    // holds contraptions is found out by PasteText when pasting.
    const bool pastable = clip && (clip->hasFormat(SelectionMimeType) || clip->text().startsWith(QStringLiteral(".twp")));
    // These need a selected node; selected connections alone leave them disabled.
    for (QAction* a : {cutItem_, copyItem_, duplicateItem_, clearItem_}) a->setEnabled(selection);
    pasteItem_->setEnabled(pastable);
    selectAllItem_->setEnabled(patcher_ && patcher_->NodeCount() > 0);
    // The popup's delete also works on the node under the last mouse-down, as EditClear does.
    patcherDeleteItem_->setEnabled(selection || mouseDownNode_ >= 0);
    patcherPasteItem_->setEnabled(pastable);
    if (cutButton_) {
        cutButton_->setEnabled(selection);
        copyButton_->setEnabled(selection);
        pasteButton_->setEnabled(pastable);
    }
}

// Committing first makes the open gesture its own step, which this undo then takes back.
void TMainForm::EditUndo() {
    CommitGesture();  // a gesture still open is the step to undo
    document_->Undo();
    RefreshAudioControls();
}

void TMainForm::EditRedo() {
    CommitGesture();
    document_->Redo();
    RefreshAudioControls();
}

// Indices in the patcher's node list, the form SelectionText and SelectNodes take.
std::vector<int> TMainForm::SelectedNodeIndices() const {
    std::vector<int> nodes;
    for (int i = 0; i < patcher_->NodeCount(); ++i)
        if (patcher_->Nodes(i)->Selected) nodes.push_back(i);
    return nodes;
}

// Replaces the selection with the given nodes and redraws the pane.
void TMainForm::SelectNodes(const std::vector<int>& nodes) {
    patcher_->DeselectAll();
    for (int node : nodes) patcher_->AddNodeToSelection(patcher_->Nodes(node));
    patcher_->Render();
}

// The same text goes out under the selection format and as plain text; copying changes nothing in
// the document, so no gesture is committed.
void TMainForm::EditCopy() {
    const std::vector<int> nodes = SelectedNodeIndices();
    if (nodes.empty()) return;
    const std::string text = document_->SelectionText(nodes);
    auto* data = new QMimeData;
    data->setData(SelectionMimeType, QByteArray::fromStdString(text));
    data->setText(QString::fromStdString(text));
    QApplication::clipboard()->setMimeData(data);
    UpdateEditActions();
}

// The open gesture is committed first so that it stays a step apart from the cut; the copy must
// come before the delete, as it reads the selected nodes.
void TMainForm::EditCut() {
    if (SelectedNodeIndices().empty()) return;
    CommitGesture();
    EditCopy();
    patcher_->DeleteSelection();
    patcher_->UpdateExtent();
    document_->CommitEdit("Cut");
    RefreshAudioControls();
}

// mouseDownNode_ is reset because its index may name a deleted node or another one after deletion.
void TMainForm::EditClear() {
    CommitGesture();
    // From the popup menu without a selection: the node under the pointer.
    if (patcher_->SelectedNodeCount() == 0 && patcher_->SelectedConnectionCount() == 0 && mouseDownNode_ >= 0)
        patcher_->SelectNodeExclusive(patcher_->Nodes(mouseDownNode_));
    patcher_->DeleteSelection();
    patcher_->UpdateExtent();
    mouseDownNode_ = -1;
    document_->CommitEdit();
    RefreshAudioControls();
}

void TMainForm::EditSelectAll() {
    patcher_->SelectAll();
    patcher_->Render();
    UpdateEditActions();
}

// The selection format is preferred; otherwise plain text is tried, so text edited elsewhere can
// be pasted.
void TMainForm::EditPaste(std::optional<std::pair<int, int>> at) {
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    if (!clip) return;
    const std::string text = clip->hasFormat(SelectionMimeType) ? clip->data(SelectionMimeType).toStdString()
                                                                : clip->text().toStdString();
    CommitGesture();
    // At a place asked for, the group is moved there after it lands.
    const int dx = at ? 0 : PasteOffset, dy = at ? 0 : PasteOffset;
    const std::optional<std::vector<int>> added = document_->PasteText(text, dx, dy);
    // No value means the text is not contraptions; an empty list means it was refused.
    if (!added) {
        ShowMessage("The clipboard does not hold contraptions of Tarnwave.", "Tarnwave", mbOK, miWarning);
        return;
    }
    if (added->empty()) return;  // refused; its maker has said why
    if (at) {
        int left = INT_MAX, top = INT_MAX;
        for (int node : *added) {
            left = std::min(left, patcher_->Nodes(node)->Left());
            top = std::min(top, patcher_->Nodes(node)->Top());
        }
        for (int node : *added) {
            const NXPatcherNode* n = patcher_->Nodes(node);
            patcher_->MoveNodeTo(patcher_->Nodes(node), n->Left() - left + at->first, n->Top() - top + at->second);
        }
    }
    patcher_->UpdateExtent();
    SelectNodes(*added);
    document_->CommitEdit("Paste");
    RefreshAudioControls();
}

// Copies through SelectionText without touching the clipboard; audio controls are refreshed even
// when nothing was added.
void TMainForm::EditDuplicate() {
    const std::vector<int> nodes = SelectedNodeIndices();
    if (nodes.empty()) return;
    CommitGesture();
    const std::optional<std::vector<int>> added = document_->PasteText(document_->SelectionText(nodes), PasteOffset,
                                                                       PasteOffset);
    if (added && !added->empty()) {
        patcher_->UpdateExtent();
        SelectNodes(*added);
        document_->CommitEdit("Duplicate");
    }
    RefreshAudioControls();
}

// Returns nothing when cancelled; an emptied field returns an empty name, left to the checks in
// RenameContraption.
std::optional<std::string> TMainForm::AskName(const std::string& current) {
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Rename"), QStringLiteral("Name:"),
                                               QLineEdit::Normal, QString::fromStdString(current), &ok);
    if (!ok) return std::nullopt;
    return name.toStdString();
}

// Renames the node under the last mouse-down; does nothing when there is none.
void TMainForm::RenameNode() {
    if (mouseDownNode_ >= 0) RenameContraption(NodeContraption(mouseDownNode_));
}

// Only a contraption with a node on the patcher is renamed. An unchanged name, a name NameProblem
// objects to or one already taken returns with no history step.
void TMainForm::RenameContraption(TWeavingContraption* c) {
    NXPatcherNode* node = nullptr;
    for (int i = 0; i < patcher_->NodeCount() && !node; ++i)
        if (NodeContraption(i) == c) node = patcher_->Nodes(i);
    if (!node || !c) return;
    CommitGesture();
    const std::optional<std::string> name = AskName(c->Name());
    if (!name || *name == c->Name()) return;
    const std::string problem = TWeavingContraption::NameProblem(*name);
    if (!problem.empty()) {
        ShowMessage(problem, "Tarnwave", mbOK, miWarning);
        return;
    }
    if (TContraptionFactory::Instance().FindContraption(*name)) {
        ShowMessage("There is already a contraption named " + *name + ".", "Tarnwave", mbOK, miWarning);
        return;
    }
    const std::string oldName = c->Name();
    c->Rename(*name);
    // Bindings name their contraption, and PollControllers looks it up by that name, so they are
    // renamed too or the controllers would stop reaching it.
    document_->RenameControllerBindings(oldName, *name);
    patcher_->SetNodeCaption(node, QString::fromStdString(*name));
    // The open editor's header names it too.
    if (auto* editor = dynamic_cast<QWidget*>(c->EditorState().Editor())) {
        editor->setWindowTitle(QString::fromStdString(*name));
        if (auto* label = editor->findChild<QLabel*>(QStringLiteral("QWFormLabel")))
            label->setText(QString::fromStdString(*name));
    }
    document_->CommitEdit("Rename");
    RefreshAudioControls();
}

// True when any binding of the document names this contraption and control.
bool TMainForm::ControllerBound(const std::string& contraption, const std::string& control) const {
    const std::vector<TControllerBinding>& bindings = document_->ControllerBindings();
    return std::any_of(bindings.begin(), bindings.end(), [&](const TControllerBinding& b) {
        return b.contraption == contraption && b.control == control;
    });
}

// Changes received before learning starts are spent on the existing bindings, so only a controller
// moved from now on is learned.
void TMainForm::LearnController(const std::string& contraption, const std::string& control) {
    PollControllers();  // what was received before belongs to the bindings there are
    learning_.emplace(contraption, control);
    statusBar()->showMessage(QStringLiteral("Move a MIDI controller to bind it"));
}

// A step is committed only when the document had a binding to drop.
void TMainForm::ForgetController(const std::string& contraption, const std::string& control) {
    if (learning_ && learning_->first == contraption && learning_->second == control) learning_.reset();
    CommitGesture();
    if (document_->ForgetController(contraption, control)) {
        document_->CommitEdit(ForgetControllerText);
        UpdateEditActions();
    }
}

// Drains every control change queued since the last call. While learning, the first change binds
// its channel and controller number to the waiting control; later changes of the same call already
// go through the bindings, the new one included.
void TMainForm::PollControllers() {
    if (!document_) return;
    NXMidiInFeed& feed = engine_.MidiIn();
    SGMidiMessage m;
    bool moved = false;
    while (feed.TakeControlChange(m)) {
        if (learning_) {
            CommitGesture();
            document_->BindController({m.Channel(), m.data1, learning_->first, learning_->second});
            learning_.reset();
            statusBar()->clearMessage();
            document_->CommitEdit(LearnControllerText);
            UpdateEditActions();
            continue;
        }
        const std::vector<TControllerBinding> bindings = document_->ControllerBindings();
        for (const TControllerBinding& b : bindings) {
            // A controller is matched by channel and controller number; every binding that matches
            // moves its control to the change's value.
            if (b.channel != m.Channel() || b.controller != m.data1) continue;
            TWeavingContraption* c = TContraptionFactory::Instance().FindContraption(b.contraption);
            if (!c) continue;
            if (!c->EditorState().Editor()) c->ShowEditor();  // the control moves where it can be seen
            // MoveControl is called first, so it runs for every binding even after an earlier one
            // has moved.
            if (auto* form = dynamic_cast<TContraptionForm*>(c->EditorState().Editor()))
                moved = form->MoveControl(QString::fromStdString(b.control), m.data2) || moved;
        }
    }
    // A controller's movement is one step once it rests, as keys and the wheel are.
    if (moved) gestureTimer_->start();
}

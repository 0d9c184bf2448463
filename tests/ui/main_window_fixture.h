// A main window on the Null audio device with its settings, data and recovery
// copies in a temporary directory. Message boxes and file dialogs answer from queues
// instead of blocking.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/ui/MainFrm.h"
#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "contraptions/Mixers.h"
#include "controls/NXPatcherPanel.h"
#include "controls/widget_test_support.h"
#include "controls/nxdwknob.h"
#include "framework/contraption.h"
#include "framework/ui/ContraptionForm.h"

class TTestMainForm : public TMainForm {
public:
    using TMainForm::TMainForm;

    TMessageAnswer ShowMessage(const std::string& text, const std::string& caption, TMessageButtons buttons,
                               TMessageIcon) override {
        messages.push_back(caption + ": " + text);
        if (onModal) onModal();
        if (!answers.empty()) {
            const TMessageAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == mbOK ? maOK : maNo;
    }
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest&) override { return openAnswer; }
    std::optional<std::string> ChooseSaveFile(const TFileDialogRequest& request) override {
        saveRequests.push_back(request);
        return saveAnswer;
    }
    void ShowPattern2WaveDialog() override {
        dialogs.push_back("pattern2wave");
        if (onModal) onModal();
        if (realDialogs) TMainForm::ShowPattern2WaveDialog();
    }
    void ShowSettingsDialog() override {
        dialogs.push_back("settings");
        if (onModal) onModal();
        if (realDialogs) TMainForm::ShowSettingsDialog();
    }
    void ShowAboutDialog() override { dialogs.push_back("about"); }
    void ShowHelpContentsWindow() override { dialogs.push_back("help"); }

    std::vector<std::string> messages;  // "caption: text"
    std::deque<TMessageAnswer> answers;
    std::optional<std::string> openAnswer, saveAnswer;
    std::vector<TFileDialogRequest> saveRequests;
    std::vector<std::string> dialogs;
    // Run the real settings and pattern dialogs (the test must answer them).
    bool realDialogs = false;
    // Called as a message box or one of those dialogs opens.
    std::function<void()> onModal;
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        QApplication::setQuitOnLastWindowClosed(false);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        engine = std::make_unique<TAudioEngineModule>(std::vector{NXNullAudioBackend()});
        OpenWindow();
    }
    void TearDown() override {
        form.reset();
        engine.reset();
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_STATE_HOME");
    }

    // answers: to the message boxes of the start (a recovery copy's question).
    void OpenWindow(TWindowCommandLine commandLine = {}, std::deque<TMessageAnswer> answers = {}) {
        TMainFormOptions options;
        options.commandLine = std::move(commandLine);
        options.registerFileType = false;
        options.midiPorts = midiPorts;
        form = std::make_unique<TTestMainForm>(*engine, std::move(options));
        form->answers = std::move(answers);
        form->RunCommandLine();
        ASSERT_TRUE(twtest::ShowActive(form.get()));
        patcher = form->PatcherPanel();
        viewport = patcher->viewport();
    }
    void CloseWindow() {
        form->close();
        form.reset();
    }

    QAction* Action(const char* name) const {
        QAction* a = form->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_TRUE(a) << name;
        return a;
    }
    template <class W>
    W* Widget(const char* name) const {
        W* w = form->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // A click on empty patcher space at (x, y), then the kind's "New" item.
    NXPatcherNode* Add(const std::string& kind, int x, int y) {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
        QAction* item = form->findChild<QAction*>(QString::fromStdString("New" + kind));
        if (!item) return nullptr;
        const int before = patcher->NodeCount();
        item->trigger();
        return patcher->NodeCount() > before ? patcher->Nodes(patcher->NodeCount() - 1) : nullptr;
    }
    static QPoint Inlet(const NXPatcherNode* n, int i) { return {n->Left() + 20 * i + 12, n->Top() + 2}; }
    static QPoint Outlet(const NXPatcherNode* n, int i) { return {n->Left() + 20 * i + 12, n->Bottom() - 2}; }
    static QPoint Body(const NXPatcherNode* n) { return {n->Left() + n->Width() / 2, n->Top() + n->Height() / 2}; }
    void Wire(const NXPatcherNode* from, int outlet, const NXPatcherNode* to, int inlet) {
        const QPoint a = Outlet(from, outlet), b = Inlet(to, inlet);
        twtest::Drag(viewport, a, {(a + b) / 2, b});
    }
    static TWeavingContraption* Of(const NXPatcherNode* n) { return static_cast<TWeavingContraption*>(n->Data); }
    // Whether the engine's graph feeds the destination's inlet from the source's outlet.
    static bool Feeds(const NXPatcherNode* from, int outlet, const NXPatcherNode* to, int inlet) {
        const SGSignalProcessor* source = Of(from)->Processor();
        const SGSignalProcessor* destination = Of(to)->Processor();
        return destination->InletConnected(inlet) && &destination->InletSignal(inlet) == &source->OutletSignal(outlet);
    }
    // The node's open editor window, or none.
    static TContraptionForm* Editor(const NXPatcherNode* node) {
        return node ? dynamic_cast<TContraptionForm*>(Of(node)->EditorState().Editor()) : nullptr;
    }
    // Opens the node's editor with a double click, as the user does. (Qt Test
    // leaves the button down after a double click; the release lets it go.)
    TContraptionForm* OpenEditor(const NXPatcherNode* node) {
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, Body(node));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, Body(node));
        return Editor(node);
    }
    // Turns a knob by dragging it up (positive) or down by pixels.
    static void Turn(NXDWKnob* knob, int pixels) {
        const QPoint from(knob->width() / 2, knob->height() / 2);
        twtest::Drag(knob, from, {from - QPoint(0, pixels / 2), from - QPoint(0, pixels)});
    }
    // A right click on the control (at pos, its centre when none): the menu it opens.
    static QPointer<QMenu> OpenControlMenu(QWidget* control, std::optional<QPoint> pos = std::nullopt) {
        const QPoint at = pos.value_or(control->rect().center());
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, control->mapToGlobal(at));
        QApplication::sendEvent(control, &event);
        return TContraptionForm::ControlMenu();
    }
    // The item of the control's context menu, clicked.
    void ChooseFromMenu(QWidget* control, const char* item) {
        const QPointer<QMenu> menu = OpenControlMenu(control);
        ASSERT_TRUE(menu);
        ASSERT_TRUE(menu->isVisible());
        QAction* action = menu->findChild<QAction*>(QString::fromLatin1(item));
        ASSERT_TRUE(action);
        ASSERT_TRUE(action->isEnabled()) << item;
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        QTRY_VERIFY(!TContraptionForm::ControlMenu());
    }
    static bool ItemEnabled(QWidget* control, const char* item) {
        const QPointer<QMenu> menu = OpenControlMenu(control);
        if (!menu) return false;
        const bool enabled = menu->findChild<QAction*>(QString::fromLatin1(item))->isEnabled();
        menu->close();
        return enabled;
    }
    static QWMonoMixer& Mixer(const NXPatcherNode* node) { return *static_cast<QWMonoMixer*>(Of(node)->Processor()); }
    NXPatcherNode* NodeNamed(const std::string& name) const {
        for (int i = 0; i < patcher->NodeCount(); ++i)
            if (patcher->Nodes(i)->Caption.toStdString() == name) return patcher->Nodes(i);
        return nullptr;
    }

    TempDir dir;
    // The MIDI ports the windows open; the system's when empty.
    std::function<std::unique_ptr<NXMidiPortSet>(NXMidiInFeed&)> midiPorts;
    std::unique_ptr<TAudioEngineModule> engine;
    std::unique_ptr<TTestMainForm> form;
    NXPatcherPanel* patcher = nullptr;
    QWidget* viewport = nullptr;
};

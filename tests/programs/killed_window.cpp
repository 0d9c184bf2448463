// The window the recovery test kills. It opens the document, edits it as a user
// does (a ring modulator placed, wired and its editor opened, a knob turned, the
// tempo typed), waits until its recovery copy holds that edit, writes the text
// the window shows (what Save would write) to SCREEN_FILE, and then runs until
// it is killed.
//
//     tw_killed_window DOCUMENT SCREEN_FILE
//
// Exit status: 2 bad arguments, 3 the window did not show, 4 the edit did not
// take, 5 no recovery copy came, 6 SCREEN_FILE could not be written.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/recovery.h"
#include "app/ui/MainFrm.h"
#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "controls/NXPatcherPanel.h"
#include "controls/nxdwknob.h"
#include "controls/widget_test_support.h"
#include "framework/contraption.h"
#include "framework/ui/ContraptionForm.h"
#include "programs/window_program.h"

namespace {

using windowprogram::NodeNamed;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tw_killed_window DOCUMENT SCREEN_FILE\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::locale::global(std::locale::classic());
    const std::string document = argv[1], screenFile = argv[2];
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    TAudioEngineModule engine(std::vector{NXNullAudioBackend()});
    TMainFormOptions options;
    options.commandLine = ParseWindowCommandLine(std::vector<std::string>{document});
    options.registerFileType = false;
    windowprogram::TQuietMainForm form("killed window", engine, std::move(options));
    form.RunCommandLine();
    // Edited once it has taken its place, as a user sees it: taking its place
    // narrows the panes of the document it has read.
    if (!twtest::ShowActive(&form) ||
        !QTest::qWaitFor([&] { return form.isMaximized() && form.centralWidget()->width() == form.width(); }, 10000))
        return 3;

    NXPatcherPanel* patcher = form.PatcherPanel();
    QWidget* viewport = patcher->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(220, 60));
    if (QAction* item = form.findChild<QAction*>(QStringLiteral("NewRingAM"))) item->trigger();
    NXPatcherNode* gen = NodeNamed(patcher, "TestGen_1");
    NXPatcherNode* ring = NodeNamed(patcher, "RingAM_1");
    if (!gen || !ring) return 4;
    const QPoint outlet(gen->Left() + 12, gen->Bottom() - 2), inlet(ring->Left() + 12, ring->Top() + 2);
    twtest::Drag(viewport, outlet, {(outlet + inlet) / 2, inlet});
    const QPoint body(ring->Left() + ring->Width() / 2, ring->Top() + ring->Height() / 2);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, body);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, body);
    auto* contraption = static_cast<TWeavingContraption*>(ring->Data);
    auto* editor = dynamic_cast<TContraptionForm*>(contraption->EditorState().Editor());
    NXDWKnob* knob = editor ? editor->findChild<NXDWKnob*>(QStringLiteral("FrequencyKnob")) : nullptr;
    if (!knob) return 4;
    const double before = knob->Value();
    const QPoint centre(knob->width() / 2, knob->height() / 2);
    twtest::Drag(knob, centre, {centre - QPoint(0, 20), centre - QPoint(0, 40)});
    auto* tempo = form.findChild<QLineEdit*>(QStringLiteral("TempoEdit"));
    tempo->selectAll();
    QTest::keyClicks(tempo, "97");
    if (patcher->ConnectionCount() != 3 || knob->Value() == before || form.Document().Tempo() != 97) return 4;

    // From now on the copy is written every few milliseconds.
    form.SetAutosaveInterval(20);
    std::ostringstream screen;
    form.Document().WriteDocument(screen);
    const bool copied = QTest::qWaitFor(
        [&] { return form.Recovery().HasCopy() && ReadWhole(form.Recovery().CopyPath()) == screen.str(); }, 120000);
    if (!copied) return 5;
    // In one rename: the test waits for the file and must never read half of it.
    if (!ReplaceFile(screenFile, screen.str())) return 6;
    return app.exec();
}

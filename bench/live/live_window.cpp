// The main window playing a document on the JACK server (JACK_DEFAULT_SERVER), for
// bench/live/underruns.py --window: it opens the document with audio out and the
// clock started, opens the editor of TestGen_1 and turns its volume knob a little
// every three seconds, idle in between, for SECONDS; then prints what
// tarnwave --play prints at its end (underruns and mean CPU load). With --events,
// every three seconds it does the next of: add a contraption (a different kind
// each time) to the patcher, open its editor, stop playing and start again.
//
//     tw_live_window DOCUMENT SECONDS [--events]
//
// Exit status: 2 bad arguments, 3 no JACK device or the window did not show, 4 no
// TestGen_1 editor with a volume knob, 5 audio out did not run throughout.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <locale>
#include <string>
#include <vector>

#include "app/ui/MainFrm.h"
#include "app/windowcommandline.h"
#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "controls/NXPatcherPanel.h"
#include "controls/nxdwknob.h"
#include "framework/contraption.h"
#include "framework/ui/ContraptionForm.h"
#include "tests/controls/widget_test_support.h"
#include "tests/programs/window_program.h"

int main(int argc, char** argv) {
    const bool events = argc == 4 && std::string(argv[3]) == "--events";
    if ((argc != 3 && !events) || std::atof(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: tw_live_window DOCUMENT SECONDS [--events]\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::locale::global(std::locale::classic());
    const std::string document = argv[1];
    const double seconds = std::atof(argv[2]);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    TAudioEngineModule engine;
    int jack = -1;
    for (std::size_t i = 0; i < engine.OutStream().DeviceNames().size(); ++i)
        if (engine.OutStream().DeviceNames()[i].rfind("JACK", 0) == 0) jack = static_cast<int>(i);
    if (jack < 0) {
        std::fprintf(stderr, "tw_live_window: PortAudio lists no JACK device\n");
        return 3;
    }
    engine.OutStream().SetDevice(jack);
    TMainFormOptions options;
    options.commandLine = ParseWindowCommandLine(std::vector<std::string>{document, "/startdacs", "/startclock"});
    options.registerFileType = false;
    options.recoverUnsavedWork = false;
    windowprogram::TQuietMainForm form("tw_live_window", engine, std::move(options));
    form.RunCommandLine();
    if (!twtest::ShowActive(&form)) return 3;
    QElapsedTimer clock;
    clock.start();

    NXPatcherPanel* patcher = form.PatcherPanel();
    QWidget* viewport = patcher->viewport();
    NXPatcherNode* gen = windowprogram::NodeNamed(patcher, "TestGen_1");
    if (!gen) return 4;
    const QPoint body(gen->Left() + gen->Width() / 2, gen->Top() + gen->Height() / 2);  // placed top left
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, body);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, body);
    auto* editor = dynamic_cast<TContraptionForm*>(static_cast<TWeavingContraption*>(gen->Data)->EditorState().Editor());
    NXDWKnob* knob = editor ? editor->findChild<NXDWKnob*>(QStringLiteral("VolumeKnob")) : nullptr;
    if (!knob) return 4;

    // The kinds the events add, in turn: instruments, effects and mixers.
    static const char* const kinds[] = {"Bassline", "NastyReverb", "Flanger", "Drums", "SDelay", "DLGranulator",
                                        "S6Mixer", "SParaEQ", "10Harmonics", "SSpat"};
    NXPatcherNode* added = nullptr;
    bool running = engine.DACsRunning();
    double loadSum = 0.0;
    int turn = 0;
    for (; running && clock.elapsed() < seconds * 1000.0; ++turn) {
        QTest::qWait(static_cast<int>(std::min(3000.0, seconds * 1000.0 - static_cast<double>(clock.elapsed()))));
        if (!events) {
            const QPoint centre(knob->width() / 2, knob->height() / 2);
            const int pixels = turn % 2 ? 6 : -6;
            twtest::Drag(knob, centre, {centre - QPoint(0, pixels / 2), centre - QPoint(0, pixels)});
        } else if (turn % 3 == 0) {
            const char* kind = kinds[(turn / 3) % std::size(kinds)];
            const QPoint at(40 + (turn / 3) % 6 * 60, 300 + (turn / 3) / 6 % 4 * 40);
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
            QAction* item = form.findChild<QAction*>(QStringLiteral("New%1").arg(QString::fromLatin1(kind)));
            const int before = patcher->NodeCount();
            if (!item) return 4;
            item->trigger();
            added = patcher->NodeCount() > before ? patcher->Nodes(patcher->NodeCount() - 1) : nullptr;
        } else if (turn % 3 == 1) {
            if (added) {
                const QPoint at(added->Left() + added->Width() / 2, added->Top() + added->Height() / 2);
                QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
            }
        } else {
            form.TogglePlayback();  // stops audio out and the clock
            QTest::qWait(200);
            form.TogglePlayback();  // and starts them again
        }
        if (events) {
            // When each thing was done, to set beside the server's messages.
            static const char* const what[] = {"added a contraption", "opened its editor", "restarted play"};
            std::printf("%.3f s: %s\n", static_cast<double>(clock.elapsed()) / 1000.0, what[turn % 3]);
            std::fflush(stdout);
        }
        running = engine.DACsRunning() && !engine.OutStream().DeviceLost();
        loadSum += engine.OutStream().CpuLoad();
    }
    std::printf("underruns: %ld\nmean CPU load: %.2f %%\n", engine.UnderrunCount(), turn ? 100.0 * loadSum / turn : 0.0);
    std::fflush(stdout);
    engine.StopDACs();
    NXShutdownAudioDevices();
    return running ? 0 : 5;
}

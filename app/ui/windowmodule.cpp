#include "app/windowmodule.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <exception>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/installlayout.h"
#include "app/ui/MainFrm.h"
#include "app/ui/startup.h"
#include "app/windowcommandline.h"
#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"

extern "C" __attribute__((visibility("default"))) int TarnwaveWindowMain(int argc, char** argv) {
    QApplication app(argc, argv);
    // No display name: the window system would add it to every caption, which
    // names the program already ("demo - Tarnwave", "Tarnwave Help").
    QApplication::setApplicationName(QStringLiteral("Tarnwave"));
    QApplication::setOrganizationName(QStringLiteral("Fenwright"));
    // Number texts use "." whatever the user's regional settings.
    QLocale::setDefault(QLocale::c());
    std::locale::global(std::locale::classic());
    QStringList args = QApplication::arguments();
    args.removeFirst();
    const TStartupOptions startup = ExtractStartupOptions(args);
    ApplyStartupStyle(app, startup);

    TMainFormOptions options;
    std::vector<std::string> windowArgs;
    for (const QString& a : args) windowArgs.push_back(a.toStdString());
    options.commandLine = ParseWindowCommandLine(windowArgs);
    // A picture of the window is taken without a user to answer questions.
    options.recoverUnsavedWork = startup.screenshot.isEmpty();
    options.examplesDirectory = FindExamplesDirectory(RunningProgramDirectory());
    if (options.commandLine.error && startup.screenshot.isEmpty()) {
        QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(CommandLineErrorCaption),
                        QString::fromStdString(*options.commandLine.error), QMessageBox::Ok);
        box.exec();
    }

    std::unique_ptr<QWidget> splash = ShowSplash();
    int status = 0;
    try {
        TAudioEngineModule engine;
        engine.AudioEngineModuleCreate(TSettingsStore());
        {
            TMainForm form(engine, std::move(options));
            InstallStartupDialogs(engine, form);
            form.RunCommandLine();
            form.show();
            QTimer::singleShot(3000, &form, [&splash] { splash.reset(); });
            ScheduleStartupScreenshot(form, startup.screenshot);
            status = app.exec();
        }
        TSettingsStore settings;
        engine.AudioEngineModuleDestroy(settings);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Tarnwave"), QString::fromUtf8(e.what()));
        return 1;
    }
    // The engine and its streams are gone: PortAudio's JACK client can leave the server.
    NXShutdownAudioDevices();
    return status;
}

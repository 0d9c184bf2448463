// Start-up pieces of the window program around the main window: options for
// looking at it (--dark, --light, --screenshot FILE.png, taken out of the
// command line before the window sees it), the splash window, the dialogs and
// windows other parts provide, and the help routing.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QApplication;
class QWidget;
class TAudioEngineModule;
class TMainForm;

struct TStartupOptions {
    bool dark = false;   // a dark palette (Fusion style)
    bool light = false;  // a light palette (Fusion style)
    QString screenshot;  // save a picture of the window there, then quit
};

// Removes the start-up options from args (arguments after the program name).
TStartupOptions ExtractStartupOptions(QStringList& args);
void ApplyStartupStyle(QApplication& app, const TStartupOptions& options);
// The splash window, shown; none when there is none to show.
std::unique_ptr<QWidget> ShowSplash();
// The shared preset menu, the help routing of the editors.
void InstallStartupDialogs(TAudioEngineModule& engine, TMainForm& form);
// With a screenshot path: grabs the window once it has settled and quits.
void ScheduleStartupScreenshot(TMainForm& form, const QString& path);

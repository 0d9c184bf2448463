/*
 * Start-up helpers for the window program. They strip the look options out of the command line and
 * set the window icon. For --dark or --light, the Fusion style and palette are also set. Other
 * helpers show the splash and let it paint, wire the preset menu and help requests, and can save a
 * picture of the main window and then quit.
 */
#include "app/ui/startup.h"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include "app/ui/MainFrm.h"

#include "app/ui/Artwork.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/Splash.h"
#include "framework/ui/PresetMenuFrm.h"
#include "framework/ui/helprequest.h"

TStartupOptions ExtractStartupOptions(QStringList& args) {
    TStartupOptions options;
    // The index moves on only when nothing was removed, because removeAt shifts the later
    // arguments down. For example, {"--dark", "x.doc", "--screenshot", "a.png"} leaves {"x.doc"}.
    // A trailing "--screenshot" with no file after it stays in args.
    for (qsizetype i = 0; i < args.size();) {
        const QString& a = args[i];
        if (a == QLatin1String("--dark")) {
            options.dark = true;
            args.removeAt(i);
        } else if (a == QLatin1String("--light")) {
            options.light = true;
            args.removeAt(i);
        } else if (a == QLatin1String("--screenshot") && i + 1 < args.size()) {
            options.screenshot = args[i + 1];
            args.removeAt(i);
            args.removeAt(i);
        } else {
            ++i;
        }
    }
    return options;
}

namespace {
QPalette DarkPalette() {
    QPalette p;
    const QColor window(45, 47, 50), base(30, 31, 34), text(222, 222, 218), disabled(120, 120, 120);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(90, 92, 96));
    p.setColor(QPalette::Midlight, QColor(70, 72, 76));
    p.setColor(QPalette::Mid, QColor(40, 41, 44));
    p.setColor(QPalette::Dark, QColor(28, 29, 31));
    p.setColor(QPalette::Shadow, QColor(8, 8, 8));
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Disabled text of every kind is drawn in the same mid grey.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}
}  // namespace

void ApplyStartupStyle(QApplication& app, const TStartupOptions& options) {
    QApplication::setWindowIcon(TarnwaveIcon());
    // With neither option, the platform style and palette are kept. When both options are given,
    // dark wins.
    if (!options.dark && !options.light) return;
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(options.dark ? DarkPalette() : app.style()->standardPalette());
}

std::unique_ptr<QWidget> ShowSplash() {
    auto splash = std::make_unique<TSplashForm>();
    splash->show();
    // Processes the pending events once, so the splash can be shown and painted before the caller
    // goes on.
    QApplication::processEvents();
    return splash;
}

void InstallStartupDialogs(TAudioEngineModule& engine, TMainForm& form) {
    (void)engine;
    (void)form;
    TPresetMenuForm::Instance();
    SetHelpHandler([](int topic) { ShowHelpTopic(topic); });
}

void ScheduleStartupScreenshot(TMainForm& form, const QString& path) {
    if (path.isEmpty()) return;
    // Runs once, 2.5 seconds later, on the form's thread, and does not run if the form is
    // destroyed first. The result of save is not checked, and the program quits either way.
    QTimer::singleShot(2500, &form, [&form, path] {
        form.grab().save(path);
        QApplication::quit();
    });
}

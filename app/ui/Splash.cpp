/*
 * A fixed-size, frameless, always-on-top window that paints the splash artwork with the version
 * text each time it is painted.
 */
#include "app/ui/Splash.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "app/ui/Artwork.h"
#include "app/version.h"

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SplashForm"));
    // Qt does not clear the background before painting. The artwork is handed the whole window
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(440, 250);
    setWindowTitle(QStringLiteral("Tarnwave"));
    // Centred on the primary screen's available area. When there is no primary screen, the window
    // keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TSplashForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintTarnwaveSplash(painter, QRectF(rect()), QString::fromLatin1(TarnwaveVersionText));
}

// Helpers for driving the controls with Qt Test events on the offscreen
// platform. QTest::mouseMove does not carry held buttons in Qt 6, so moves with a
// button down are sent as explicit mouse events.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>
#include <initializer_list>
#include <ostream>

namespace twtest {

inline void SendMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)), Qt::NoButton, buttons,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

// Press at from, move through every point of path with the left button held,
// release at the last point (or at from when the path is empty).
inline void Drag(QWidget* widget, QPoint from, std::initializer_list<QPoint> path,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mousePress(widget, Qt::LeftButton, modifiers, from);
    QPoint last = from;
    for (const QPoint& p : path) {
        SendMove(widget, p, Qt::LeftButton, modifiers);
        last = p;
    }
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, last);
}

// One key event with exactly the given modifier state (QTest's key functions
// also press and release the modifiers they are given).
inline void SendKey(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Turns the mouse wheel by notches (120 eighths of a degree each; positive away
// from the user) with the pointer at pos in widget. The event goes to the
// deepest widget there and, as one from the window system does, on to its
// parents while they leave it. (Qt Test has no wheel of its own, and sendEvent
// would make the event one that stays with its first receiver.)
inline void Wheel(QWidget* widget, QPoint pos, double notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = widget->childAt(pos);
    if (!target) target = widget;
    const QPoint local = target->mapFrom(widget, pos);
    QWheelEvent event(QPointF(local), QPointF(widget->mapToGlobal(pos)), QPoint(),
                      QPoint(0, static_cast<int>(notches * 120)), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
}

// Shows a top-level window and makes it the active one, so that focus works.
inline bool ShowActive(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window, 2000);
}

// The widget as it paints now.
inline QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Colours compared by their red, green and blue only.
inline QColor Rgb(const QColor& color) { return QColor(color.red(), color.green(), color.blue()); }
inline QColor Pixel(const QImage& image, int x, int y) { return Rgb(image.pixelColor(x, y)); }

}  // namespace twtest

// Readable colours in failure messages.
inline std::ostream& operator<<(std::ostream& out, const QColor& color) {
    return out << "rgb(" << color.red() << "," << color.green() << "," << color.blue() << ")";
}

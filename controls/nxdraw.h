// Small drawing helpers shared by the owner-drawn controls: the desktop's 3D
// colours by role, and rectangle and line primitives with the half-open pixel
// convention (left and top included, right and bottom excluded) the controls'
// geometry is written in.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QSize>

class QWidget;

// The system colours the controls draw with, taken from a widget's palette so
// the look follows the desktop theme, dark ones included.
struct NXSysColors {
    QColor BtnFace;       // button face
    QColor BtnHighlight;  // lit bevel edge
    QColor BtnShadow;     // shaded bevel edge
    QColor DkShadow;      // 3D dark shadow, the outermost shaded edge
    QColor ActiveCaption; // selection fill of focused items
    QColor CaptionText;   // text on ActiveCaption
    QColor BtnText;       // text and ticks on the button face
    QColor Window;        // background of document-like panes
    QColor WindowText;    // lines drawn on Window
    QColor GrayText;      // disabled text
    QColor Highlight;     // selection colour of list-like items (selected piano keys)

    static NXSysColors From(const QPalette& palette);
    static NXSysColors From(const QWidget* widget);
};

// [left, right) x [top, bottom); empty or inverted spans draw nothing.
inline QRect NXRectLTRB(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}
void NXFill(QPainter& p, int left, int top, int right, int bottom, const QColor& color);
// A horizontal run of pixels x0 .. x1 - 1 on row y, and a vertical one.
void NXHLine(QPainter& p, int x0, int x1, int y, const QColor& color);
void NXVLine(QPainter& p, int x, int y0, int y1, const QColor& color);
// One-pixel bevel around [left, right) x [top, bottom): the top row and left
// column in topLeft, the bottom row and right column in bottomRight. The rect is
// then inset by one, ready for the next ring.
void NXFrame3D(QPainter& p, QRect& rect, const QColor& topLeft, const QColor& bottomRight);
// Outline of a rectangle as the pixels x in [left, right), y in [top, bottom),
// each drawn exactly once (so that an XOR outline drawn twice vanishes).
void NXOutline(QPainter& p, int left, int top, int right, int bottom, const QColor& color);

// An off-screen image of at least the given logical size for the widget's
// device pixel ratio, cleared to color.
QImage NXMakeCanvasImage(const QSize& size, qreal devicePixelRatio, const QColor& color);

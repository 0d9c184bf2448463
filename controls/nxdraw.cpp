/*
 * Reads a palette into named role colours and draws rectangles, lines and bevels in half-open
 * pixel coordinates. Every drawing helper ends in NXFill, which skips empty or inverted spans, so
 * zero-size geometry draws nothing.
 */
#include "controls/nxdraw.h"

#include <QWidget>
#include <algorithm>

NXSysColors NXSysColors::From(const QPalette& palette) {
    NXSysColors c;
    // Active group colours throughout, except GrayText, which comes from the Disabled group.
    c.BtnFace = palette.color(QPalette::Active, QPalette::Button);
    c.BtnHighlight = palette.color(QPalette::Active, QPalette::Light);
    c.BtnShadow = palette.color(QPalette::Active, QPalette::Dark);
    c.DkShadow = palette.color(QPalette::Active, QPalette::Shadow);
    c.ActiveCaption = palette.color(QPalette::Active, QPalette::Highlight);
    c.CaptionText = palette.color(QPalette::Active, QPalette::HighlightedText);
    c.BtnText = palette.color(QPalette::Active, QPalette::ButtonText);
    c.Window = palette.color(QPalette::Active, QPalette::Base);
    c.WindowText = palette.color(QPalette::Active, QPalette::Text);
    c.GrayText = palette.color(QPalette::Disabled, QPalette::Text);
    c.Highlight = palette.color(QPalette::Active, QPalette::Highlight);
    return c;
}

NXSysColors NXSysColors::From(const QWidget* widget) { return From(widget->palette()); }

void NXFill(QPainter& p, int left, int top, int right, int bottom, const QColor& color) {
    if (right <= left || bottom <= top) return;
    p.fillRect(NXRectLTRB(left, top, right, bottom), color);
}

void NXHLine(QPainter& p, int x0, int x1, int y, const QColor& color) {
    NXFill(p, x0, y, x1, y + 1, color);
}

void NXVLine(QPainter& p, int x, int y0, int y1, const QColor& color) {
    NXFill(p, x, y0, x + 1, y1, color);
}

void NXFrame3D(QPainter& p, QRect& rect, const QColor& topLeft, const QColor& bottomRight) {
    // r and b are one past the last pixel, from left plus width, unlike QRect's right() and
    // bottom().
    const int l = rect.left(), t = rect.top(), r = rect.left() + rect.width(), b = rect.top() + rect.height();
    if (r <= l || b <= t) return;
    // Example for a 4 x 4 rect at (0, 0): the top row covers x 0 to 2 and the left column y 0 to 2
    // in topLeft, the bottom row x 0 to 3 and the right column y 0 to 2 in bottomRight, and the
    // rect becomes 2 x 2 at (1, 1).
    NXHLine(p, l, r - 1, t, topLeft);
    NXVLine(p, l, t, b - 1, topLeft);
    NXHLine(p, l, r, b - 1, bottomRight);
    NXVLine(p, r - 1, t, b - 1, bottomRight);
    rect = NXRectLTRB(l + 1, t + 1, r - 1, b - 1);
}

void NXOutline(QPainter& p, int left, int top, int right, int bottom, const QColor& color) {
    if (right <= left || bottom <= top) return;
    NXHLine(p, left, right, top, color);
    // The guards keep a one-row or one-column rectangle from drawing a pixel twice, and the
    // columns skip the corner rows the lines already drew.
    if (bottom - 1 > top) NXHLine(p, left, right, bottom - 1, color);
    NXVLine(p, left, top + 1, bottom - 1, color);
    if (right - 1 > left) NXVLine(p, right - 1, top + 1, bottom - 1, color);
}

QImage NXMakeCanvasImage(const QSize& size, qreal devicePixelRatio, const QColor& color) {
    // Ratios below 1 count as 1, and pixel sizes round to the nearest whole number, at least 1:
    // 100 x 50 at 1.5 gives 150 x 75.
    const qreal dpr = std::max<qreal>(1.0, devicePixelRatio);
    const QSize pixels(std::max(1, int(size.width() * dpr + 0.5)), std::max(1, int(size.height() * dpr + 0.5)));
    QImage image(pixels, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(color);
    return image;
}

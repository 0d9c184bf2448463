/*
 * Draws the program's artwork with QPainter at run time. Wave builds a polyline of a sine whose
 * amplitude swells from zero at both ends. The icon paints a gradient disc, then two such waves
 * half a cycle apart in two colours, clipped to the disc. The splash fills a gradient, layers
 * seven waves, then draws the icon, the name, a subtitle, the version and a frame, and it saves
 * and restores the painter so the caller's painter comes back unchanged.
 */
#include "app/ui/Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRectF>
#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;

// Deep sea colours: the program's name is a mountain lake's wave.
const QColor deep(0x0b, 0x1f, 0x33);
const QColor shallow(0x1d, 0x5c, 0x7a);
const QColor foam(0xe8, 0xf4, 0xf2);
const QColor amber(0xf2, 0xa6, 0x3b);

// A wave of amplitude amp and cycles across [x0, x1] around the line y.
QPainterPath Wave(double x0, double x1, double y, double amp, double cycles, double phase) {
    QPainterPath path;
    // The wave has a fixed 160 segments whatever its width, so the path always has 161 points.
    const int steps = 160;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double envelope = std::sin(pi * t);  // quiet at both ends
        // Example: with cycles 1.5 and phase 0 the curve crosses y at t = 0, 1/3, 2/3 and 1; the
        // envelope scales the peaks at t = 1/6, 1/2 and 5/6 by 0.5, 1 and 0.5.
        const QPointF point(x0 + (x1 - x0) * t, y + amp * envelope * std::sin(2 * pi * cycles * t + phase));
        if (i == 0) path.moveTo(point); else path.lineTo(point);
    }
    return path;
}
}  // namespace

QPixmap TarnwaveIconPixmap(int size) {
    QPixmap pixmap(size, size);
    // The transparent fill lets whatever is behind the icon show in the corners outside the disc.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QRadialGradient disc(QPointF(s * 0.35, s * 0.3), s * 0.8);
    disc.setColorAt(0.0, shallow);
    disc.setColorAt(1.0, deep);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    // The disc spans 94 % of the size, inset 3 % on each side: at size 64 it runs from 1.92 to
    // 62.08 pixels.
    p.drawEllipse(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94));
    // Clipping to the same ellipse keeps the round-capped waves, which span 10 % to 90 % of the
    // width, inside the disc.
    p.setClipPath([&] {
        QPainterPath clip;
        clip.addEllipse(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94));
        return clip;
    }());
    p.setBrush(Qt::NoBrush);
    // The line width scales with the size but never drops below one pixel: size 16 gives 16/18 ≈
    // 0.89, which is raised to 1.0, and size 64 gives about 3.6.
    const double width = std::max(1.0, s / 18.0);
    p.setPen(QPen(foam, width, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(Wave(s * 0.1, s * 0.9, s * 0.5, s * 0.26, 1.5, 0.0));
    p.setPen(QPen(amber, width, Qt::SolidLine, Qt::RoundCap));
    // Phase pi mirrors the first wave about the centre line, so the two cross at every zero and
    // appear woven.
    p.drawPath(Wave(s * 0.1, s * 0.9, s * 0.5, s * 0.26, 1.5, pi));
    return pixmap;
}

QIcon TarnwaveIcon() {
    QIcon icon;
    // Each size is painted at its own resolution rather than scaled from one pixmap, so line
    // widths follow the rule above at every size.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(TarnwaveIconPixmap(size));
    return icon;
}

void PaintTarnwaveSplash(QPainter& p, const QRectF& r, const QString& versionText) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0.0, deep);
    sky.setColorAt(1.0, shallow);
    p.fillRect(r, sky);

    // Layers of woven waves across the lower half, the front ones brighter.
    const int layers = 7;
    for (int i = 0; i < layers; ++i) {
        // t runs from 0 to 1 over the seven layers (0, 1/6, ..., 1) and drives opacity, line
        // width, height and amplitude, so later layers, drawn on top, are stronger.
        const double t = static_cast<double>(i) / (layers - 1);
        // Odd layers are amber and even layers foam.
        QColor c = i % 2 ? amber : foam;
        // Opacity rises from 0.18 on the first layer to 0.73 on the last.
        c.setAlphaF(0.18 + 0.55 * t);
        p.setPen(QPen(c, 1.2 + 1.6 * t, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Each wave starts 10 pixels left of the rect and ends 10 pixels right of it, so its quiet
        // ends lie outside. Its centre line moves down from 56 % to 61 % of the height, and its
        // amplitude grows from 8 % to 16 %.
        p.drawPath(Wave(r.left() - 10, r.right() + 10, r.top() + r.height() * (0.56 + 0.05 * t),
                        r.height() * (0.08 + 0.08 * t), 2.0 + 0.5 * i, 0.9 * i));
    }

    // The icon and the name.
    const double iconSize = r.height() * 0.3;
    // The pixmap is made in device pixels and drawn into a rect of iconSize logical units, so it
    // stays sharp on dense screens: at height 300 and ratio 2 a 180-pixel icon fills 90 units.
    const QPixmap icon = TarnwaveIconPixmap(static_cast<int>(iconSize * p.device()->devicePixelRatioF()));
    p.drawPixmap(QRectF(r.left() + r.width() * 0.07, r.top() + r.height() * 0.12, iconSize, iconSize), icon,
                 QRectF(icon.rect()));
    QFont title = p.font();
    title.setPixelSize(static_cast<int>(r.height() * 0.19));
    title.setBold(true);
    title.setLetterSpacing(QFont::PercentageSpacing, 104);
    p.setFont(title);
    p.setPen(foam);
    // The title starts a quarter icon to the right of the icon, and it is vertically centred in a
    // box 1.1 icons tall.
    const QRectF titleRect(r.left() + r.width() * 0.07 + iconSize * 1.25, r.top() + r.height() * 0.1,
                           r.width() * 0.7, iconSize * 1.1);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tarnwave"));

    QFont small = p.font();
    // The subtitle is at least 10 pixels high; without that floor, heights under about 182 would
    // give less.
    small.setPixelSize(std::max(10, static_cast<int>(r.height() * 0.055)));
    small.setBold(false);
    small.setLetterSpacing(QFont::PercentageSpacing, 100);
    p.setFont(small);
    p.setPen(QColor(foam.red(), foam.green(), foam.blue(), 200));
    p.drawText(QRectF(titleRect.left(), titleRect.bottom() - r.height() * 0.05, r.width() * 0.7, r.height() * 0.1),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("modular audio"));

    // The foot band lies between 16 % and 4 % of the height above the bottom, with the version
    // right-aligned 5 % in from the right edge.
    const QRectF foot(r.left(), r.bottom() - r.height() * 0.16, r.width() - r.width() * 0.05, r.height() * 0.12);
    p.setPen(foam);
    p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter, versionText);

    // A thin frame, since the window has no border of its own.
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel line on whole pixels inside r, so it does not
    // straddle r's edge.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
}

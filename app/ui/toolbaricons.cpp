/*
 * Draws the toolbar images with QPainter instead of loading them from files. ToolbarIcon renders
 * each image at scales 1 and 2, once normal and once faded for the disabled state. Outlines use
 * the palette's active button-text colour, so the icons suit a dark or a light palette, while the
 * fill colours stay fixed. Draw has one case per image in 20-unit coordinates, and Render maps
 * those coordinates onto the pixels of each scale.
 */
#include "app/ui/toolbaricons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The size in logical pixels. Each pixmap has Size × scale device pixels on a side.
constexpr int Size = 20;

// Draws one image on a 20 x 20 grid; ink is the outline colour.
void Draw(QPainter& p, TToolbarImage image, const QColor& ink) {
    // The fixed fill colours. Only the outline ink comes from the palette.
    const QColor paper(250, 250, 246), folder(232, 184, 74), disk(70, 118, 190), green(58, 170, 92),
        amber(232, 160, 40), red(210, 70, 60), blue(62, 132, 210);
    // Round caps and joins keep the thin 1.2-unit outlines smooth at the corners and ends.
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (image) {
        case tiNew: {
            QPainterPath page;
            // A page with its top-right corner cut off between (12.5, 2.5) and (16, 6). The two
            // lines below draw the fold of that corner.
            page.moveTo(5, 2.5); page.lineTo(12.5, 2.5); page.lineTo(16, 6); page.lineTo(16, 17.5); page.lineTo(5, 17.5);
            page.closeSubpath();
            p.setBrush(paper); p.drawPath(page);
            p.drawLine(QPointF(12.5, 2.5), QPointF(12.5, 6)); p.drawLine(QPointF(12.5, 6), QPointF(16, 6));
            break;
        }
        case tiOpen: {
            // The back of the folder is a darker shade, and a slanted front panel is drawn over
            // it.
            p.setBrush(folder.darker(115));
            p.drawRect(QRectF(2.5, 5, 13, 11));
            QPainterPath front;
            front.moveTo(2.5, 16); front.lineTo(5.5, 8.5); front.lineTo(18, 8.5); front.lineTo(15.5, 16); front.closeSubpath();
            p.setBrush(folder); p.drawPath(front);
            break;
        }
        case tiSave:
            p.setBrush(disk); p.drawRoundedRect(QRectF(3, 3, 14, 14), 1.5, 1.5);
            p.setBrush(paper); p.drawRect(QRectF(6, 3, 8, 5));
            p.setBrush(disk.darker(140)); p.drawRect(QRectF(6, 11, 8, 6));
            break;
        case tiCut:
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(3, 12, 5, 5)); p.drawEllipse(QRectF(12, 12, 5, 5));
            p.drawLine(QPointF(7, 12.5), QPointF(14, 3)); p.drawLine(QPointF(13, 12.5), QPointF(6, 3));
            break;
        case tiCopy:
            p.setBrush(paper); p.drawRect(QRectF(3, 3, 9, 11)); p.drawRect(QRectF(8, 6.5, 9, 11));
            break;
        case tiPaste:
            p.setBrush(folder); p.drawRoundedRect(QRectF(3.5, 4, 12, 14), 1.5, 1.5);
            p.setBrush(paper); p.drawRect(QRectF(7, 2.5, 5, 3)); p.drawRect(QRectF(9, 8, 8, 10));
            break;
        case tiUndo: {
            p.setBrush(Qt::NoBrush);
            QPainterPath arc;
            // Two cubic curves form the hook of the arrow, and a filled ink triangle at its start
            // forms the head.
            arc.moveTo(5, 9); arc.cubicTo(9, 4, 17, 5, 16, 12); arc.cubicTo(15.5, 15, 13, 16.5, 10, 16.5);
            p.drawPath(arc);
            p.setBrush(ink);
            p.drawPolygon(QPolygonF({QPointF(3, 5), QPointF(8.5, 9.5), QPointF(3, 11)}));
            break;
        }
        case tiPlay:
            p.setBrush(green);
            p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(17, 10), QPointF(5, 17)}));
            break;
        case tiPause:
            p.setBrush(amber);
            p.drawRect(QRectF(4.5, 3.5, 4, 13)); p.drawRect(QRectF(11.5, 3.5, 4, 13));
            break;
        case tiStop:
            p.setBrush(red); p.drawRect(QRectF(4, 4, 12, 12));
            break;
        case tiAudioIn:  // a microphone
            p.setBrush(blue); p.drawRoundedRect(QRectF(7, 2.5, 6, 10), 3, 3);
            p.setBrush(Qt::NoBrush);
            // Arc angles are in sixteenths of a degree and run anticlockwise from three o'clock.
            // This arc starts at 200° and spans 140°, which makes a cup under the microphone head.
            p.drawArc(QRectF(4.5, 5, 11, 10), 200 * 16, 140 * 16);
            p.drawLine(QPointF(10, 15), QPointF(10, 17.5)); p.drawLine(QPointF(7, 17.5), QPointF(13, 17.5));
            break;
        case tiAudioOut: {  // a loudspeaker with its waves
            p.setBrush(blue);
            p.drawPolygon(QPolygonF({QPointF(2.5, 7.5), QPointF(6, 7.5), QPointF(10.5, 3.5), QPointF(10.5, 16.5),
                                     QPointF(6, 12.5), QPointF(2.5, 12.5)}));
            p.setBrush(Qt::NoBrush);
            // Both arcs span -60° to +60° around three o'clock, so the two waves sit to the right
            // of the cone, the second one wider.
            p.drawArc(QRectF(9, 6.5, 5, 7), -60 * 16, 120 * 16);
            p.drawArc(QRectF(9, 4, 9, 12), -60 * 16, 120 * 16);
            break;
        }
        case tiAdd: {  // a box with inlet and outlet, and a plus
            p.setBrush(paper);
            p.drawRect(QRectF(2.5, 5.5, 11, 8));
            p.drawLine(QPointF(5.5, 3.5), QPointF(5.5, 5.5)); p.drawLine(QPointF(10.5, 13.5), QPointF(10.5, 15.5));
            // A thicker green pen is used for the plus. Its arms are each 7.5 long, centred on
            // (15.5, 14.25). The pen is not restored, because each Render uses a new painter.
            p.setPen(QPen(green.darker(120), 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(15.5, 10.5), QPointF(15.5, 18)); p.drawLine(QPointF(11.75, 14.25), QPointF(19.25, 14.25));
            break;
        }
    }
}

// The device pixel ratio is set so that 20-unit coordinates fill the pixmap. At scale 2 the pixmap
// is 40 × 40 device pixels. The opacity of 0.35 fades every stroke and fill of a disabled image.
QPixmap Render(TToolbarImage image, const QColor& ink, qreal scale, bool disabled) {
    QPixmap pixmap(QSize(Size, Size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (disabled) p.setOpacity(0.35);
    Draw(p, image, ink);
    return pixmap;
}

}  // namespace

QIcon ToolbarIcon(TToolbarImage image, const QPalette& palette) {
    QIcon icon;
    // The ink is taken from the Active group. Disabled icons are faded by opacity instead of using
    // the palette's disabled colour.
    const QColor ink = palette.color(QPalette::Active, QPalette::ButtonText);
    for (qreal scale : {1.0, 2.0}) {
        icon.addPixmap(Render(image, ink, scale, false), QIcon::Normal);
        icon.addPixmap(Render(image, ink, scale, true), QIcon::Disabled);
    }
    return icon;
}

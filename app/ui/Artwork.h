// The program's picture, drawn rather than shipped: the icon (a ring of woven
// waves) for the windows and the About box, and the splash picture.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

// The icon at size × size device-independent pixels.
QPixmap TarnwaveIconPixmap(int size);
// The icon at the usual sizes, for the windows.
QIcon TarnwaveIcon();
// The splash picture into rect, with the version text at its foot.
void PaintTarnwaveSplash(QPainter& painter, const QRectF& rect, const QString& versionText);

// The main window's toolbar and transport images, painted at run time so they
// stay sharp at any scale and take the text colour of the palette in use.
#pragma once

#include <QIcon>
#include <QPalette>

enum TToolbarImage {
    tiNew, tiOpen, tiSave, tiCut, tiCopy, tiPaste, tiUndo,
    tiPlay, tiPause, tiStop, tiAudioIn, tiAudioOut, tiAdd
};

QIcon ToolbarIcon(TToolbarImage image, const QPalette& palette);

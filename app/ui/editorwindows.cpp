/*
 * Installs the audio editors first, then the contraption editors, into one pane.
 */
#include "app/ui/editorwindows.h"

#include "audio/ui/audioeditors.h"
#include "contraptions/ui/contraptioneditors.h"

void InstallEditorWindows(TPatternedScrollBox& pane) {
    InstallAudioEditors(pane);
    InstallContraptionEditors(pane);
}

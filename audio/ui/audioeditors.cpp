/*
 * Lists the SoundIn and SoundOut editor makers by kind name, and installs them into a pane.
 */
#include "audio/ui/audioeditors.h"

#include "audio/ui/SoundInFrm.h"
#include "audio/ui/SoundOutFrm.h"
#include "framework/ui/editortable.h"

namespace {
const TEditorEntry editors[] = {
    {"SoundIn", MakeEditor<TSoundInForm>},
    {"SoundOut", MakeEditor<TSoundOutForm>},
};
}  // namespace

void InstallAudioEditors(TPatternedScrollBox& pane) { InstallEditors(editors, pane); }

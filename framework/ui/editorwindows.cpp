#include "framework/ui/editorwindows.h"

#include <string_view>

#include "audio/ui/SoundInFrm.h"
#include "audio/ui/SoundOutFrm.h"
#include "contraptions/ui/RingAMFrm.h"
#include "contraptions/ui/TestSignalGenFrm.h"
#include "controls/patternedscrollbox.h"
#include "framework/contraption.h"

namespace {

// Form is an editor window class constructed as Form(contraption, pane).
template <class Form>
void Install(std::string_view kind, TPatternedScrollBox& pane) {
    if (TContraptionMaker* maker = TContraptionFactory::Instance().FindMaker(kind)) {
        maker->SetEditorCreator(
            [&pane](TWeavingContraption& contraption) -> TContraptionEditor* { return new Form(contraption, pane); });
    }
}

}  // namespace

void InstallEditorWindows(TPatternedScrollBox& pane) {
    // One line per kind, in the order of the kind table, as each editor is built:
    Install<TSoundInForm>("SoundIn", pane);
    Install<TSoundOutForm>("SoundOut", pane);
    Install<TTestSignalGeneratorForm>("TestGen", pane);
    Install<TRingForm>("RingAM", pane);
}

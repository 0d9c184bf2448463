#include "framework/ui/editorwindows.h"

#include <string_view>

#include "contraptions/ui/CmixReverbFrm.h"
#include "contraptions/ui/Combs5Frm.h"
#include "contraptions/ui/FlangerFrm.h"
#include "contraptions/ui/SDelayFrm.h"
#include "contraptions/ui/SSpatFrm.h"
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
    //   Install<TTestSignalGeneratorForm>("TestGen", pane);
    Install<TSDelayForm>("SDelay", pane);
    Install<TCombs5Form>("5Combs", pane);
    Install<TCmixReverbForm>("NastyReverb", pane);
    Install<TSSpatForm>("SSpat", pane);
    Install<TFlangerForm>("Flanger", pane);
}

#include "framework/ui/editorwindows.h"

#include <string_view>

#include "contraptions/ui/CBMainFrm.h"
#include "contraptions/ui/DLGranulatorFrm.h"
#include "contraptions/ui/DrumsFrm.h"
#include "contraptions/ui/LoopPlayerFrm.h"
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
    Install<TLoopPlayerForm>("LoopPlayer", pane);
    Install<TDrumsForm>("Drums", pane);
    Install<TCB303Form>("Bassline", pane);
    Install<TDLGranulatorForm>("DLGranulator", pane);
}

/*
 * Installs editor creators kind by kind with a template rather than a table. Each Install call
 * looks up the kind's maker. When the factory knows the kind, Install gives it a creator that
 * constructs the form class on the pane. Kinds the factory does not know are skipped without
 * notice. Several kinds share one form class, so that class's constructor receives contraptions of
 * each of those kinds.
 */
#include "framework/ui/editorwindows.h"

#include <string_view>

#include "audio/ui/SoundInFrm.h"
#include "audio/ui/SoundOutFrm.h"
#include "contraptions/ui/Additive10Frm.h"
#include "contraptions/ui/CBMainFrm.h"
#include "contraptions/ui/CmixReverbFrm.h"
#include "contraptions/ui/Combs5Frm.h"
#include "contraptions/ui/CrossfaderFrm.h"
#include "contraptions/ui/DLGranulatorFrm.h"
#include "contraptions/ui/DrumsFrm.h"
#include "contraptions/ui/FlangerFrm.h"
#include "contraptions/ui/LoopPlayerFrm.h"
#include "contraptions/ui/MonoMixerFrm.h"
#include "contraptions/ui/PanPotMixerFrm.h"
#include "contraptions/ui/RingAMFrm.h"
#include "contraptions/ui/SDelayFrm.h"
#include "contraptions/ui/SSpatFrm.h"
#include "contraptions/ui/StereoBiquadFrm.h"
#include "contraptions/ui/StereoMixerFrm.h"
#include "contraptions/ui/TestSignalGenFrm.h"
#include "controls/patternedscrollbox.h"
#include "framework/contraption.h"

namespace {

// Form is an editor window class constructed as Form(contraption, pane).
template <class Form>
void Install(std::string_view kind, TPatternedScrollBox& pane) {
    // The lambda keeps a reference to pane, so every editor made later goes into the same pane;
    // the pane must outlive every call of the creator.
    if (TContraptionMaker* maker = TContraptionFactory::Instance().FindMaker(kind)) {
        maker->SetEditorCreator(
            [&pane](TWeavingContraption& contraption) -> TContraptionEditor* { return new Form(contraption, pane); });
    }
}

}  // namespace

void InstallEditorWindows(TPatternedScrollBox& pane) {
    // One line per kind, in the order of the kind table within each family.
    Install<TSoundInForm>("SoundIn", pane);
    Install<TSoundOutForm>("SoundOut", pane);
    Install<TTestSignalGeneratorForm>("TestGen", pane);
    Install<TRingForm>("RingAM", pane);

    Install<TSDelayForm>("SDelay", pane);
    Install<TCombs5Form>("5Combs", pane);
    Install<TCmixReverbForm>("NastyReverb", pane);
    Install<TSSpatForm>("SSpat", pane);
    Install<TFlangerForm>("Flanger", pane);

    Install<TAdditive10Form>("10Harmonics", pane);
    Install<TStereoBiquadraticFilter>("MParaEQ", pane);
    Install<TStereoBiquadraticFilter>("SParaEQ", pane);
    // The six stereo-mixer kinds share one form class, as do the panpot mixers and mono mixers
    // below and the two equaliser kinds above. Each call sets only its own kind's creator.
    Install<TStereoMixerForm>("S2Mixer", pane);
    Install<TStereoMixerForm>("S3Mixer", pane);
    Install<TStereoMixerForm>("S4Mixer", pane);
    Install<TStereoMixerForm>("S6Mixer", pane);
    Install<TStereoMixerForm>("S8Mixer", pane);
    Install<TStereoMixerForm>("S12Mixer", pane);
    Install<TPanPotMixerForm>("P2Mixer", pane);
    Install<TPanPotMixerForm>("P3Mixer", pane);
    Install<TPanPotMixerForm>("P4Mixer", pane);
    Install<TPanPotMixerForm>("P6Mixer", pane);
    Install<TPanPotMixerForm>("P8Mixer", pane);
    Install<TPanPotMixerForm>("P12Mixer", pane);
    Install<TMonoMixerForm>("M2Mixer", pane);
    Install<TMonoMixerForm>("M3Mixer", pane);
    Install<TMonoMixerForm>("M4Mixer", pane);
    Install<TMonoMixerForm>("M6Mixer", pane);
    Install<TMonoMixerForm>("M8Mixer", pane);
    Install<TMonoMixerForm>("M12Mixer", pane);
    Install<TCrossfaderForm>("Crossfader", pane);

    Install<TLoopPlayerForm>("LoopPlayer", pane);
    Install<TDrumsForm>("Drums", pane);
    Install<TCB303Form>("Bassline", pane);
    Install<TDLGranulatorForm>("DLGranulator", pane);
}

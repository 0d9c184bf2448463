/*
 * Maps each contraption kind name to a factory for its editor form and hands that table, together
 * with the pane the editors go into, to InstallEditors. Each entry pairs the name of a kind with
 * MakeEditor instantiated for the form class that edits it. Several kinds share one form class:
 * all six channel counts of each mixer family use the same form, and the mono and stereo
 * parametric EQs share one. The table sits in an anonymous namespace with static storage, so it
 * exists for the whole run of the program.
 */
#include "contraptions/ui/contraptioneditors.h"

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
#include "framework/ui/editortable.h"

namespace {
// One line per kind with an editor (busses have none), in the order of the kind
// table (contraptions/kinds.cpp).
const TEditorEntry editors[] = {
    {"RingAM", MakeEditor<TRingForm>},
    {"TestGen", MakeEditor<TTestSignalGeneratorForm>},
    {"LoopPlayer", MakeEditor<TLoopPlayerForm>},
    {"Drums", MakeEditor<TDrumsForm>},
    {"SDelay", MakeEditor<TSDelayForm>},
    {"10Harmonics", MakeEditor<TAdditive10Form>},
    {"5Combs", MakeEditor<TCombs5Form>},
    {"NastyReverb", MakeEditor<TCmixReverbForm>},
    {"SSpat", MakeEditor<TSSpatForm>},
    {"Flanger", MakeEditor<TFlangerForm>},
    {"Bassline", MakeEditor<TCB303Form>},
    {"MParaEQ", MakeEditor<TStereoBiquadraticFilter>},
    {"SParaEQ", MakeEditor<TStereoBiquadraticFilter>},
    {"DLGranulator", MakeEditor<TDLGranulatorForm>},
    {"S2Mixer", MakeEditor<TStereoMixerForm>},
    {"S3Mixer", MakeEditor<TStereoMixerForm>},
    {"S4Mixer", MakeEditor<TStereoMixerForm>},
    {"S6Mixer", MakeEditor<TStereoMixerForm>},
    {"S8Mixer", MakeEditor<TStereoMixerForm>},
    {"S12Mixer", MakeEditor<TStereoMixerForm>},
    {"P2Mixer", MakeEditor<TPanPotMixerForm>},
    {"P3Mixer", MakeEditor<TPanPotMixerForm>},
    {"P4Mixer", MakeEditor<TPanPotMixerForm>},
    {"P6Mixer", MakeEditor<TPanPotMixerForm>},
    {"P8Mixer", MakeEditor<TPanPotMixerForm>},
    {"P12Mixer", MakeEditor<TPanPotMixerForm>},
    {"M2Mixer", MakeEditor<TMonoMixerForm>},
    {"M3Mixer", MakeEditor<TMonoMixerForm>},
    {"M4Mixer", MakeEditor<TMonoMixerForm>},
    {"M6Mixer", MakeEditor<TMonoMixerForm>},
    {"M8Mixer", MakeEditor<TMonoMixerForm>},
    {"M12Mixer", MakeEditor<TMonoMixerForm>},
    {"Crossfader", MakeEditor<TCrossfaderForm>},
};
}  // namespace

// The array is passed as it is, not as a pointer, so InstallEditors receives every entry of the
// table in this one call.
void InstallContraptionEditors(TPatternedScrollBox& pane) { InstallEditors(editors, pane); }

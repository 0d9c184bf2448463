// The kinds of contraption, one line each in the order of the "New" menu's
// items: name (the kind's key in documents), category, maker, and the help
// topic its editor's help button asks for with the page shown for it
// (resources/help/<page>.html). Editors are installed beside the other editors
// of their family (contraptions/ui/contraptioneditors.cpp, audio/ui/audioeditors.cpp).
#include <memory>

#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "contraptions/Additive10.h"
#include "contraptions/Busses.h"
#include "contraptions/CBMain.h"
#include "contraptions/CmixReverb.h"
#include "contraptions/Combs5.h"
#include "contraptions/Crossfader.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/Drums.h"
#include "contraptions/Flanger.h"
#include "contraptions/LoopPlayer.h"
#include "contraptions/Mixers.h"
#include "contraptions/RingAM.h"
#include "contraptions/SDelay.h"
#include "contraptions/SSpat.h"
#include "contraptions/StereoBiquad.h"
#include "contraptions/TestSignalGen.h"
#include "framework/contraption.h"

namespace {
// Wraps processor type P in a TMakerTemplate maker carrying the name and category, and hands it
// over as a unique_ptr.
template <class P>
std::unique_ptr<TContraptionMaker> Kind(const char* name, const char* category) {
    return std::make_unique<TMakerTemplate<P>>(name, category);
}
}  // namespace

// The braces pair a help-topic number with a page name. Kinds may share a pair: both equalisers
// use 1013, and all six stereo mixers use 1014, so they open the same help page.
void RegisterContraptionKinds(TContraptionFactory& factory) {
    factory.AddMaker(Kind<QWRingAM>("RingAM", "Effects"), {1007, "ringmod"});
    // Sound in and sound out are built from their own maker classes rather than Kind, so no name
    // or category is passed here.
    factory.AddMaker(std::make_unique<TSoundInMaker>(), {1000, "soundin"});
    factory.AddMaker(Kind<QWTestSignalGenerator>("TestGen", "Signal Generators"), {1002, "testsignal"});
    // Each name is built from its channel count, so n = 3 gives "M3Buss", and n is also passed to
    // the maker. The busses are added without a help pair.
    for (int n : {2, 3, 4, 6, 8, 12})
        factory.AddMaker(std::make_unique<TMonoBussMaker>("M" + std::to_string(n) + "Buss", n));
    // The stereo busses follow the same pattern, so n = 12 gives "S12Buss".
    for (int n : {2, 3, 4, 6, 8, 12})
        factory.AddMaker(std::make_unique<TStereoBussMaker>("S" + std::to_string(n) + "Buss", n));
    factory.AddMaker(Kind<QWLoopPlayer>("LoopPlayer", "Signal Generators"), {1003, "loopplayer"});
    factory.AddMaker(Kind<QWDrums>("Drums", "Signal Generators"), {1004, "drums"});
    factory.AddMaker(Kind<QWSDelay>("SDelay", "Effects"), {1008, "stereodelay"});
    factory.AddMaker(Kind<QWAdditive10>("10Harmonics", "Signal Generators"), {1005, "additive"});
    factory.AddMaker(Kind<QW5Combs>("5Combs", "Filters"), {1012, "combbank"});
    factory.AddMaker(Kind<QWCmixReverb>("NastyReverb", "Effects"), {1009, "reverb"});
    factory.AddMaker(Kind<QWSSpat>("SSpat", "Effects"), {1020, "spatializer"});
    factory.AddMaker(Kind<QWFlanger>("Flanger", "Effects"), {1010, "flanger"});
    factory.AddMaker(Kind<QWBassline>("Bassline", "Signal Generators"), {1006, "bassline"});
    // The mono and stereo equalisers differ only in their processor class. Both point to the same
    // "equaliser" page.
    factory.AddMaker(Kind<QWMonoParametric>("MParaEQ", "Filters"), {1013, "equaliser"});
    factory.AddMaker(Kind<QWStereoParametric>("SParaEQ", "Filters"), {1013, "equaliser"});
    factory.AddMaker(Kind<QWDLGranulator>("DLGranulator", "Effects"), {1011, "granulator"});
    factory.AddMaker(Kind<QWS2Mixer>("S2Mixer", "Mixers"), {1014, "stereomixer"});
    factory.AddMaker(Kind<QWS3Mixer>("S3Mixer", "Mixers"), {1014, "stereomixer"});
    factory.AddMaker(Kind<QWS4Mixer>("S4Mixer", "Mixers"), {1014, "stereomixer"});
    factory.AddMaker(Kind<QWS6Mixer>("S6Mixer", "Mixers"), {1014, "stereomixer"});
    factory.AddMaker(Kind<QWS8Mixer>("S8Mixer", "Mixers"), {1014, "stereomixer"});
    factory.AddMaker(Kind<QWS12Mixer>("S12Mixer", "Mixers"), {1014, "stereomixer"});
    factory.AddMaker(Kind<QWP2Mixer>("P2Mixer", "Mixers"), {1015, "panpotmixer"});
    factory.AddMaker(Kind<QWP3Mixer>("P3Mixer", "Mixers"), {1015, "panpotmixer"});
    factory.AddMaker(Kind<QWP4Mixer>("P4Mixer", "Mixers"), {1015, "panpotmixer"});
    factory.AddMaker(Kind<QWP6Mixer>("P6Mixer", "Mixers"), {1015, "panpotmixer"});
    factory.AddMaker(Kind<QWP8Mixer>("P8Mixer", "Mixers"), {1015, "panpotmixer"});
    factory.AddMaker(Kind<QWP12Mixer>("P12Mixer", "Mixers"), {1015, "panpotmixer"});
    factory.AddMaker(Kind<QWM2Mixer>("M2Mixer", "Mixers"), {1016, "monomixer"});
    factory.AddMaker(Kind<QWM3Mixer>("M3Mixer", "Mixers"), {1016, "monomixer"});
    factory.AddMaker(Kind<QWM4Mixer>("M4Mixer", "Mixers"), {1016, "monomixer"});
    factory.AddMaker(Kind<QWM6Mixer>("M6Mixer", "Mixers"), {1016, "monomixer"});
    factory.AddMaker(Kind<QWM8Mixer>("M8Mixer", "Mixers"), {1016, "monomixer"});
    factory.AddMaker(Kind<QWM12Mixer>("M12Mixer", "Mixers"), {1016, "monomixer"});
    factory.AddMaker(Kind<QWCrossfader>("Crossfader", "Mixers"), {1017, "crossfader"});
    factory.AddMaker(std::make_unique<TSoundOutMaker>(), {1001, "soundout"});  // last in the table
}

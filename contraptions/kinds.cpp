// The kinds of contraption, registered in the order of the "New" menu's items.
#include <memory>

#include "contraptions/Busses.h"
#include "contraptions/CmixReverb.h"
#include "contraptions/Combs5.h"
#include "contraptions/Flanger.h"
#include "contraptions/RingAM.h"
#include "contraptions/SDelay.h"
#include "contraptions/SSpat.h"
#include "contraptions/TestSignalGen.h"
#include "framework/contraption.h"

void RegisterContraptionKinds(TContraptionFactory& factory) {
    factory.AddMaker(std::make_unique<TMakerTemplate<QWRingAM>>("RingAM", "Effects"));
    // 2: "SoundIn" (audio/)
    factory.AddMaker(std::make_unique<TMakerTemplate<QWTestSignalGenerator>>("TestGen", "Signal Generators"));
    for (int n : {2, 3, 4, 6, 8, 12})
        factory.AddMaker(std::make_unique<TMonoBussMaker>("M" + std::to_string(n) + "Buss", n));
    for (int n : {2, 3, 4, 6, 8, 12})
        factory.AddMaker(std::make_unique<TStereoBussMaker>("S" + std::to_string(n) + "Buss", n));
    // 16, 17: "LoopPlayer", "Drums"
    factory.AddMaker(std::make_unique<TMakerTemplate<QWSDelay>>("SDelay", "Effects"));
    // 19: "10Harmonics"
    factory.AddMaker(std::make_unique<TMakerTemplate<QW5Combs>>("5Combs", "Filters"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWCmixReverb>>("NastyReverb", "Effects"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWSSpat>>("SSpat", "Effects"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWFlanger>>("Flanger", "Effects"));
}

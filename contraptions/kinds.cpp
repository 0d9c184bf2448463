// The kinds of contraption, registered in the order of the "New" menu's items.
#include <memory>

#include "contraptions/Busses.h"
#include "contraptions/CBMain.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"
#include "contraptions/RingAM.h"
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
    factory.AddMaker(std::make_unique<TMakerTemplate<QWLoopPlayer>>("LoopPlayer", "Signal Generators"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWDrums>>("Drums", "Signal Generators"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWBassline>>("Bassline", "Signal Generators"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWDLGranulator>>("DLGranulator", "Effects"));
}

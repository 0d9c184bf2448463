// The kinds of contraption, registered in the order of the "New" menu's items.
#include <memory>

#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "contraptions/Busses.h"
#include "contraptions/RingAM.h"
#include "contraptions/TestSignalGen.h"
#include "framework/contraption.h"

void RegisterContraptionKinds(TContraptionFactory& factory) {
    factory.AddMaker(std::make_unique<TMakerTemplate<QWRingAM>>("RingAM", "Effects"));
    factory.AddMaker(std::make_unique<TSoundInMaker>());
    factory.AddMaker(std::make_unique<TMakerTemplate<QWTestSignalGenerator>>("TestGen", "Signal Generators"));
    for (int n : {2, 3, 4, 6, 8, 12})
        factory.AddMaker(std::make_unique<TMonoBussMaker>("M" + std::to_string(n) + "Buss", n));
    for (int n : {2, 3, 4, 6, 8, 12})
        factory.AddMaker(std::make_unique<TStereoBussMaker>("S" + std::to_string(n) + "Buss", n));
    // The kinds of the later table rows join here, in their order.
    factory.AddMaker(std::make_unique<TSoundOutMaker>());  // last in the table
}

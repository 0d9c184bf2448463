// The kinds of contraption, registered in the order of the "New" menu's items.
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

void RegisterContraptionKinds(TContraptionFactory& factory) {
    factory.AddMaker(std::make_unique<TMakerTemplate<QWRingAM>>("RingAM", "Effects"));
    factory.AddMaker(std::make_unique<TSoundInMaker>());
    factory.AddMaker(std::make_unique<TMakerTemplate<QWTestSignalGenerator>>("TestGen", "Signal Generators"));
    for (int n : {2, 3, 4, 6, 8, 12})
        factory.AddMaker(std::make_unique<TMonoBussMaker>("M" + std::to_string(n) + "Buss", n));
    for (int n : {2, 3, 4, 6, 8, 12})
        factory.AddMaker(std::make_unique<TStereoBussMaker>("S" + std::to_string(n) + "Buss", n));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWLoopPlayer>>("LoopPlayer", "Signal Generators"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWDrums>>("Drums", "Signal Generators"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWSDelay>>("SDelay", "Effects"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWAdditive10>>("10Harmonics", "Signal Generators"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QW5Combs>>("5Combs", "Filters"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWCmixReverb>>("NastyReverb", "Effects"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWSSpat>>("SSpat", "Effects"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWFlanger>>("Flanger", "Effects"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWBassline>>("Bassline", "Signal Generators"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWMonoParametric>>("MParaEQ", "Filters"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWStereoParametric>>("SParaEQ", "Filters"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWDLGranulator>>("DLGranulator", "Effects"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWS2Mixer>>("S2Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWS3Mixer>>("S3Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWS4Mixer>>("S4Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWS6Mixer>>("S6Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWS8Mixer>>("S8Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWS12Mixer>>("S12Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWP2Mixer>>("P2Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWP3Mixer>>("P3Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWP4Mixer>>("P4Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWP6Mixer>>("P6Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWP8Mixer>>("P8Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWP12Mixer>>("P12Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWM2Mixer>>("M2Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWM3Mixer>>("M3Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWM4Mixer>>("M4Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWM6Mixer>>("M6Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWM8Mixer>>("M8Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWM12Mixer>>("M12Mixer", "Mixers"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWCrossfader>>("Crossfader", "Mixers"));
    factory.AddMaker(std::make_unique<TSoundOutMaker>());  // last in the table
}

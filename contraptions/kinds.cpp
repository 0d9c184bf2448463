// The kinds of contraption, registered in the order of the "New" menu's items.
#include <memory>

#include "contraptions/CmixReverb.h"
#include "contraptions/Combs5.h"
#include "contraptions/Flanger.h"
#include "contraptions/SDelay.h"
#include "contraptions/SSpat.h"
#include "framework/contraption.h"

void RegisterContraptionKinds(TContraptionFactory& factory) {
    factory.AddMaker(std::make_unique<TMakerTemplate<QWSDelay>>("SDelay", "Effects"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QW5Combs>>("5Combs", "Filters"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWCmixReverb>>("NastyReverb", "Effects"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWSSpat>>("SSpat", "Effects"));
    factory.AddMaker(std::make_unique<TMakerTemplate<QWFlanger>>("Flanger", "Effects"));
}

// The kinds of contraption, registered in the order of the "New" menu's items.
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "framework/contraption.h"

void RegisterContraptionKinds(TContraptionFactory& factory) {
    // Kind table order: RingAM, SoundIn, TestGen, the busses, ... and SoundOut last.
    factory.AddMaker(std::make_unique<TSoundInMaker>());
    factory.AddMaker(std::make_unique<TSoundOutMaker>());
}

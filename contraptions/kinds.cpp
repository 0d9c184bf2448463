// The kinds of contraption, registered in the order of the "New" menu's items.
#include "framework/contraption.h"

void RegisterContraptionKinds(TContraptionFactory& factory) {
    (void)factory;
}

// Stand-ins until offline rendering, playing and the device list are built.
#include "app/headless.h"

#include <iostream>

namespace {
int NotBuiltYet(const char* command) {
    std::cerr << "tarnwave: " << command << " is not built yet\n";
    return 1;
}
}  // namespace

int RunRender(const THeadlessCommandLine&) { return NotBuiltYet("--render"); }
int RunPlay(const THeadlessCommandLine&) { return NotBuiltYet("--play"); }
int RunListDevices(const THeadlessCommandLine&) { return NotBuiltYet("--list-devices"); }

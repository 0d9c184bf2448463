/*
 * Returns the fixed line naming the program and its version, for --version.
 */
#include "app/version.h"

const char* TarnwaveVersionLine() { return "Tarnwave Version 0.7b3"; }

// The headless modes that run the audio engine. main dispatches to them after
// parsing; each returns the exit status (0 done, 1 a file or device failed).
#pragma once

#include "app/commandline.h"

int RunRender(const THeadlessCommandLine& commandLine);
int RunPlay(const THeadlessCommandLine& commandLine);
int RunListDevices(const THeadlessCommandLine& commandLine);

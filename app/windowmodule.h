// The main window lives in a module of its own (tarnwave-window.so), loaded only
// when the program opens a window: the modes without a display then start
// without loading the widget toolkit, which is most of a short render's cost.
#pragma once

// The module's one entry point: runs the window program on the command line as
// given to main and returns its exit status.
extern "C" int TarnwaveWindowMain(int argc, char** argv);
using TTarnwaveWindowMain = int (*)(int argc, char** argv);
inline constexpr const char* TarnwaveWindowEntry = "TarnwaveWindowMain";

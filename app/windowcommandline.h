// The command line of the main window: one document and the switches
// "/startdacs", "/startadcs" and "/startclock" (any letter case, any order).
//
//   tarnwave [DOCUMENT] [/startdacs] [/startadcs] [/startclock]
//
// Parsing only: the window shows the error text in a message box.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TWindowCommandLine {
    // The document to open: the argument's directory part as typed followed by
    // the file's name as the file system stores it. Empty when none was named or
    // the named file does not exist.
    std::string document;
    bool startDACs = false;
    // Audio in and the clock count only together with /startdacs.
    bool startADCs = false;
    bool startClock = false;
    // Set when an argument was wrong; parsing stopped there and what came
    // before it stays.
    std::optional<std::string> error;
};

inline constexpr const char* CommandLineErrorCaption = "Tarnwave Command Line Error";

// args: the arguments after the program name, left to right.
TWindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);
TWindowCommandLine ParseWindowCommandLine(int argc, const char* const* argv);

// Where the program's other parts lie relative to the program file: beside it
// in the build tree, and in the directories the install step puts them in
// (bin/, lib/<multiarch>/tarnwave/, share/tarnwave/) once installed. Both are
// looked for, the build tree's first, so an installed copy and a built one each
// find their own.
#pragma once

#include <string>
#include <vector>

// The directory of the running program, without a trailing "/" ("." when unknown).
std::string RunningProgramDirectory();

// The window module's file name, and its path relative to the program's
// directory once installed.
const char* WindowModuleName();
const char* InstalledWindowModulePath();
// The examples' directory relative to the program's directory once installed.
const char* InstalledExamplesPath();

// The paths the window module is looked for at, in order.
std::vector<std::string> WindowModuleCandidates(const std::string& programDirectory);

// The first of the build tree's examples directory (examples/ beside the
// program) and the installed one that exists; empty when neither does.
std::string FindExamplesDirectory(const std::string& programDirectory);

// The documents (*.twp) in a directory, sorted by name; none when it cannot be read.
std::vector<std::string> ListExamples(const std::string& directory);

/*
 * Works out the running program's directory and builds the paths where the window module and the
 * example documents are looked for: beside the program first, then at the installed relative path.
 * The installed paths are compile-time macros with fallbacks. FindExamplesDirectory picks the
 * first of them that exists, and ListExamples reads the documents in it.
 */
#include "app/installlayout.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

// The build passes the installed layout, worked out from the install
// directories, so the program and the install step cannot disagree.
#ifndef TARNWAVE_WINDOW_MODULE_INSTALLED
#define TARNWAVE_WINDOW_MODULE_INSTALLED "../lib/tarnwave/tarnwave-window.so"
#endif
#ifndef TARNWAVE_EXAMPLES_INSTALLED
#define TARNWAVE_EXAMPLES_INSTALLED "../share/tarnwave/examples"
#endif

std::string RunningProgramDirectory() {
    std::string path(4096, '\0');
    // Reads the link to the running program, which is Linux-specific. readlink writes no
    // terminating NUL, so its returned length sets the size; failure gives ".".
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return ".";
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // A program directly under the root gives "/", not an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

const char* WindowModuleName() { return "tarnwave-window.so"; }
const char* InstalledWindowModulePath() { return TARNWAVE_WINDOW_MODULE_INSTALLED; }
const char* InstalledExamplesPath() { return TARNWAVE_EXAMPLES_INSTALLED; }

namespace {
std::string Join(const std::string& directory, const std::string& relative) {
    // An empty directory leaves the relative path as it is, and a trailing "/" is not doubled.
    return directory.empty() || directory.back() == '/' ? directory + relative : directory + "/" + relative;
}
}  // namespace

std::vector<std::string> WindowModuleCandidates(const std::string& programDirectory) {
    return {Join(programDirectory, WindowModuleName()), Join(programDirectory, InstalledWindowModulePath())};
}

std::string FindExamplesDirectory(const std::string& programDirectory) {
    for (const std::string& candidate :
         {Join(programDirectory, "examples"), Join(programDirectory, InstalledExamplesPath())}) {
        std::error_code ec;
        // lexically_normal folds the ".." of the installed path: "a/bin/../share/e" becomes
        // "a/share/e".
        if (std::filesystem::is_directory(candidate, ec))
            return std::filesystem::path(candidate).lexically_normal().string();
    }
    return {};
}

std::vector<std::string> ListExamples(const std::string& directory) {
    std::vector<std::string> documents;
    std::error_code ec;
    if (directory.empty()) return documents;
    // A read error ends the listing with what was found so far; only regular files with exactly
    // that extension are kept.
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        if (it->path().extension() == ".twp" && it->is_regular_file(fileError)) documents.push_back(it->path().string());
    }
    std::sort(documents.begin(), documents.end());
    return documents;
}

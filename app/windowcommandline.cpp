/*
 * Turns the window's arguments into one document path, three switches and an error text. Each
 * argument that starts with "/" is first matched against the switch names, ignoring letter case.
 * One that matches none still counts as a document when it holds another "/" or names an existing
 * regular file. LookUpDocument gives the path to store, with the name spelled as the directory
 * holds it. Parsing stops at the first bad argument and keeps what it found before.
 */
#include "app/windowcommandline.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The path to use for an existing regular file, or nothing. The directory part
// is kept as typed; the name is the one the directory stores (on a file system
// that ignores letter case the two may differ).
std::optional<std::string> LookUpDocument(const std::string& arg) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(arg);
    // A missing file, a directory or a file-system error all give nothing, so the caller leaves
    // the document empty.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const std::size_t slash = arg.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string() : arg.substr(0, slash + 1);
    const std::string typedName = slash == std::string::npos ? arg : arg.substr(slash + 1);
    const fs::path parent = directory.empty() ? fs::path(".") : fs::path(directory);
    std::string actualName = typedName;
    // Looks for the directory entry that is the same file as the typed path. An error ends the
    // scan quietly and keeps the typed name.
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code same;
        if (fs::equivalent(it->path(), path, same)) {
            actualName = it->path().filename().string();
            break;
        }
    }
    return directory + actualName;
}

enum TSwitch { swNone, swStartDACs, swStartADCs, swStartClock };

TSwitch SwitchOf(const std::string& arg) {
    // substr(1) drops the leading "/"; only arguments that start with it reach here.
    const std::string name = Upper(arg.substr(1));
    if (name == "STARTDACS") return swStartDACs;
    if (name == "STARTADCS") return swStartADCs;
    if (name == "STARTCLOCK") return swStartClock;
    return swNone;
}

}  // namespace

TWindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
    TWindowCommandLine result;
    bool documentNamed = false;
    bool dacs = false, adcs = false, clock = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument counts as a document but names no file, so it is passed over, unless a
        // document was already found.
        bool isDocument = arg.empty() || arg[0] != '/';
        bool bad = false;
        if (!isDocument) {
            switch (SwitchOf(arg)) {
                case swStartDACs: dacs = true; break;
                case swStartADCs: adcs = true; break;
                case swStartClock: clock = true; break;
                case swNone:
                    // Here "/" also starts every absolute path: an argument that
                    // is no switch but names a file or a directory path is a document.
                    isDocument = arg.find('/', 1) != std::string::npos || LookUpDocument(arg).has_value();
                    bad = !isDocument;
                    break;
            }
        }
        if (isDocument) {
            // Only a document that was found sets documentNamed. Any document argument after it is
            // an error, while missing files before it are skipped.
            if (documentNamed) {
                bad = true;
            } else if (const std::optional<std::string> path = LookUpDocument(arg)) {
                result.document = *path;
                documentNamed = true;
            }
        }
        if (bad) {
            // i + 1 counts the arguments from 1 after the program name, so the third gives
            // "parameter number 3".
            result.error = "Bad command line parameter number " + std::to_string(i + 1) + ": \"" + arg + "\"";
            break;
        }
    }
    result.startDACs = dacs;
    // Example: "/startadcs /startclock" alone gives all three false. Adding "/startdacs" anywhere
    // on the line turns all three on.
    result.startADCs = dacs && adcs;
    result.startClock = dacs && clock;
    return result;
}

TWindowCommandLine ParseWindowCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // Starts at 1 to skip the program name; a null entry becomes an empty argument.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return ParseWindowCommandLine(args);
}

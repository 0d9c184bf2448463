#include <dlfcn.h>
#include <unistd.h>

#include <iostream>
#include <locale>
#include <string>

#include "app/commandline.h"
#include "app/headless.h"
#include "app/rewrite.h"
#include "app/version.h"
#include "app/windowmodule.h"

namespace {
#ifdef TARNWAVE_WINDOW_MODULE
// The directory of this program, from which the window module is found: beside
// it in the build tree, in its library directory once installed.
std::string ProgramDirectory() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return ".";
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int RunWindow(int argc, char** argv) {
    const std::string directory = ProgramDirectory();
    std::string failure;
    for (const std::string& path : {directory + "/" TARNWAVE_WINDOW_MODULE,
                                    directory + "/" TARNWAVE_WINDOW_MODULE_INSTALLED}) {
        if (access(path.c_str(), F_OK) != 0) continue;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            failure = dlerror();
            break;
        }
        auto entry = reinterpret_cast<TTarnwaveWindowMain>(dlsym(module, TarnwaveWindowEntry));
        if (!entry) {
            failure = dlerror();
            break;
        }
        // The module stays loaded to the end: its objects' destructors run at exit.
        return entry(argc, argv);
    }
    if (failure.empty()) failure = TARNWAVE_WINDOW_MODULE " was not found beside the program";
    std::cerr << "tarnwave: the main window cannot be opened: " << failure << "\n";
    return 1;
}
#endif
}  // namespace

int main(int argc, char** argv) {
    // Numbers in documents and presets always use "." whatever the user's locale.
    std::locale::global(std::locale::classic());
    const THeadlessCommandLine commandLine = ParseHeadlessCommandLine(argc, argv);
    switch (commandLine.command) {
        case hcHelp:
            std::cout << HeadlessUsageText();
            return 0;
        case hcVersion:
            std::cout << TarnwaveVersionLine() << "\n";
            return 0;
        case hcRewrite:
            return RunRewrite(commandLine.document, commandLine.output);
        case hcRender:
            return RunRender(commandLine);
        case hcPlay:
            return RunPlay(commandLine);
        case hcListDevices:
            return RunListDevices(commandLine);
        case hcBadArguments:
            std::cerr << "tarnwave: " << commandLine.error << "\n" << HeadlessUsageText();
            return 2;
        case hcWindow:
            break;
    }
#ifdef TARNWAVE_WINDOW_MODULE
    return RunWindow(argc, argv);
#else
    std::cerr << "tarnwave: built without the main window\n" << HeadlessUsageText();
    return 1;
#endif
}

/*
 * Starts the program: it fixes the global C++ locale, parses the command line and runs the chosen
 * headless command, returning its status. With no headless command, it loads the window module and
 * hands over to its entry point. Help and version exit with 0, bad arguments with 2, and a window
 * that cannot be opened with 1.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <iostream>
#include <locale>
#include <string>

#include "app/commandline.h"
#include "app/headless.h"
#include "app/installlayout.h"
#include "app/rewrite.h"
#include "app/version.h"
#include "app/windowmodule.h"
#include "audio/audiodevice.h"

namespace {
#ifdef TARNWAVE_WINDOW_MODULE
int RunWindow(int argc, char** argv) {
    // Missing candidates are skipped. A module that exists but fails to load, or lacks the entry
    // point, stops the search with the loader's message.
    std::string failure;
    for (const std::string& path : WindowModuleCandidates(RunningProgramDirectory())) {
        if (access(path.c_str(), F_OK) != 0) continue;
        // RTLD_NOW resolves every symbol while loading, so unresolved ones fail here. RTLD_LOCAL
        // keeps the module's symbols out of later lookups.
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
    // An empty failure after the loop means no candidate file existed.
    if (failure.empty()) failure = std::string(WindowModuleName()) + " was not found beside the program";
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
        case hcPlay: {
            const int status = RunPlay(commandLine);
            // The audio devices are shut down after playing or listing, whatever the command
            // returned.
            NXShutdownAudioDevices();
            return status;
        }
        case hcListDevices: {
            const int status = RunListDevices(commandLine);
            NXShutdownAudioDevices();
            return status;
        }
        case hcBadArguments:
            std::cerr << "tarnwave: " << commandLine.error << "\n" << HeadlessUsageText();
            return 2;
        // Leaves the switch to open the main window below.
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

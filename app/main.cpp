#include <iostream>
#include <locale>

#include "app/commandline.h"
#include "app/headless.h"
#include "app/rewrite.h"
#include "app/version.h"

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
    std::cerr << "tarnwave: the main window is not built yet\n" << HeadlessUsageText();
    return 1;
}

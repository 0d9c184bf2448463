// The command-line parsers, of the modes without a display and of the window,
// on any argument list: the input is split into arguments at each zero byte.
// Whatever they accept is within the documented ranges; whatever they refuse
// says why.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/windowcommandline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"tarnwave"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size) args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const THeadlessCommandLine c = ParseHeadlessCommandLine(static_cast<int>(args.size()), argv.data());
    switch (c.command) {
        case hcBadArguments:
            if (c.error.empty()) std::abort();
            break;
        case hcRender:
            if (c.document.empty() || c.output.empty() || c.bars < 1 || c.bars > MaxRenderBars || c.preRoll < 0 ||
                c.preRoll > MaxPreRollBars)
                std::abort();
            break;
        case hcPlay:
            if (c.document.empty() || (c.seconds && !(std::isfinite(*c.seconds) && *c.seconds > 0.0)) ||
                (c.device && c.device->empty()))
                std::abort();
            break;
        case hcRewrite:
            if (c.document.empty() || c.output.empty()) std::abort();
            break;
        case hcWindow:
            if (args.size() > 1 && args[1].rfind("--", 0) == 0) std::abort();
            break;
        default:
            if (args.size() != 2) std::abort();
            break;
    }

    const TWindowCommandLine w = ParseWindowCommandLine(std::vector<std::string>(args.begin() + 1, args.end()));
    if ((w.error && w.error->empty()) || ((w.startADCs || w.startClock) && !w.startDACs)) std::abort();
    return 0;
}

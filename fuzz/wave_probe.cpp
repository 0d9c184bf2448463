// The WAV probe and the table loader on any file: the probe's facts never
// promise more than the file holds, and loading never reads outside it.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/sgtables.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzing::WriteInput(data, size);
    WaveFileInfo info;
    const bool valid = ProbeWaveFile(path, info);
    if (valid != info.valid) std::abort();
    if (valid) {
        if (info.channels < 1 || info.frameCount < 0 || info.dataOffset < 12) std::abort();
        const std::uint64_t end = static_cast<std::uint64_t>(info.dataOffset) +
                                  static_cast<std::uint64_t>(info.frameCount) * 2u * static_cast<std::uint64_t>(info.channels);
        if (end > size) std::abort();
    }
    for (unsigned count : {1u, 64u, 4096u}) {
        SGFunctionTable table(count);
        table.LoadWaveFile(path);
        for (unsigned i = 0; i <= count; ++i)
            if (!std::isfinite(table.Values()[i]) || std::fabs(table.Values()[i]) > 2.0f) std::abort();
    }
    return 0;
}

// The recording file's check of an existing file on any file: it is either
// refused or kept, and a kept file takes more frames, reads back what was
// written, and ends up with a header that tells its true length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/SoundOut.h"
#include "engine/sgtables.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzing::WriteInput(data, size);
    std::uint32_t expected = 0;
    {
        QWWaveOutFile file(path, 44100, 2, false);
        if (!file.HasFile()) return 0;
        if (file.Position() > file.Length()) std::abort();
        std::int16_t frames[2 * 100];
        for (int i = 0; i < 200; ++i) frames[i] = static_cast<std::int16_t>(i * 311);
        file.Seek(file.Length());
        const std::uint32_t start = file.Position();
        if (file.Write(frames, 100) != 100) std::abort();
        file.UpdateHeader();
        std::int16_t back[2 * 100];
        file.Seek(start);
        if (file.Read(back, 100) != 100 || std::memcmp(back, frames, sizeof frames) != 0) std::abort();
        file.Seek(0);
        std::vector<std::int16_t> all(2 * static_cast<std::size_t>(file.Length()) + 2);
        file.Read(all.data(), file.Length());
        expected = file.Length();
    }
    WaveFileInfo info;
    if (!ProbeWaveFile(path, info) || info.channels != 2 || static_cast<std::uint32_t>(info.frameCount) != expected)
        std::abort();
    return 0;
}

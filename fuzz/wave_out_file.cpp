// The recording file's check of an existing file on any file: it is either
// refused or kept, and a kept file takes more frames, reads back what was
// written, and ends up with a header that tells its true length, whole chunks,
// its audio last and every other chunk it had, byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/SoundOut.h"
#include "engine/sgtables.h"
#include "fuzz_support.h"

namespace {
std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Chunks {
    std::vector<std::vector<unsigned char>> others;  // each chunk's id, size and body
    std::size_t audio = 0;                           // where the audio chunk starts, 0 when none
    bool last = false;                               // the audio chunk is the last one
    bool whole = false;                              // the chunks, pads included, end at the file's end
};

// The chunks of a RIFF file, as far as they are whole, with the audio chunk (the
// first "data" after the first "fmt ") set apart.
Chunks Walk(const std::vector<unsigned char>& b) {
    Chunks c;
    bool fmt = false;
    std::size_t at = 12;
    while (at < b.size()) {
        if (b.size() - at < 8) return c;
        const std::size_t size = Le32(b, at + 4);
        const bool isAudio = fmt && !c.audio && std::memcmp(b.data() + at, "data", 4) == 0;
        fmt = fmt || std::memcmp(b.data() + at, "fmt ", 4) == 0;
        if (isAudio) c.audio = at;
        c.last = isAudio;
        if (size > b.size() - at - 8) return c;
        if (!isAudio) c.others.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                                            b.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        at += 8 + size + (size & 1);
    }
    c.whole = at == b.size();
    return c;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzing::WriteInput(data, size);
    const Chunks before = Walk(std::vector<unsigned char>(data, data + size));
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

    // A kept file had its audio chunk, the chunks ahead of it whole, and after it
    // nothing or whole chunks; the frames added may not land on any of them.
    const std::vector<unsigned char> after = ReadFile(path);
    const Chunks now = Walk(after);
    if (Le32(after, 4) != after.size() - 8 || !now.whole || !now.last) std::abort();
    if (Le32(after, now.audio + 4) != expected * 4) std::abort();
    if (now.others != before.others) std::abort();
    return 0;
}

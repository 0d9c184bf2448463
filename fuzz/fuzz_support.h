// Shared by the fuzz targets: a scratch directory of this process for inputs
// that must be files, and an engine on the Null device.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"

// libsndfile 1.2.0 leaks libvorbis's codec setup when it refuses a damaged Ogg
// file (plain sf_open does the same); that is not ours to find again and again.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

namespace fuzzing {

// A directory of its own for this process, removed at exit. The name is never
// freed, so the exit handler can still read it.
inline const std::string& ScratchDirectory() {
    static const std::string* path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwave-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return new std::string(pattern);
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*path, ec);
        });
        return true;
    }();
    (void)removedAtExit;
    return *path;
}

// Writes the input to a file in the scratch directory and returns its path.
inline std::string WriteInput(const std::uint8_t* data, std::size_t size, const char* name = "input.wav") {
    const std::string path = ScratchDirectory() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// One engine for the whole run, as the program has one.
inline TAudioEngineModule& Engine() {
    static TAudioEngineModule engine(std::vector<std::shared_ptr<NXAudioBackend>>{NXNullAudioBackend()});
    return engine;
}

}  // namespace fuzzing

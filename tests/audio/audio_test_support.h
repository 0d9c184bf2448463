// Helpers shared by the audio tests: a scriptable source processor, WAV files
// written and read byte by byte, temporary directories and an engine on the
// Null device.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/SoundOut.h"
#include "audio/audiodevice.h"
#include "engine/sgprocessor.h"

namespace audiotest {

inline std::vector<std::shared_ptr<NXAudioBackend>> NullDevices() { return {NXNullAudioBackend()}; }

// Two outlets whose samples a function gives: f(block, frame, channel).
class Source : public SGSignalProcessor {
public:
    using Fn = std::function<float(long block, int frame, int channel)>;
    explicit Source(SGDynSigContext* context, Fn fn = {}) : SGSignalProcessor(context, 0, 2), fn_(std::move(fn)) {
        SetOutletSignal(0, left_);
        SetOutletSignal(1, right_);
    }
    void Process() override {
        if (fn_)
            for (unsigned i = 0; i < BlockLength; ++i) {
                left_[i] = fn_(block_, static_cast<int>(i), 0);
                right_[i] = fn_(block_, static_cast<int>(i), 1);
            }
        ++block_;
    }
    long Blocks() const { return block_; }

private:
    Fn fn_;
    long block_ = 0;
    SGSignal left_, right_;
};

// A sample value that tells block and frame apart: frame f of block b.
inline float Marker(long block, int frame, int channel) {
    const int v = static_cast<int>((block * 256 + frame) % 30000) + (channel ? 1 : 0);
    return (static_cast<float>(v) + 0.5f) / 32767.0f;  // mid-step: truncation gives v
}
// What SoundOut records of Marker: the frame counted from the first block.
inline std::int16_t MarkerPcm(long frameIndex, int channel) {
    return static_cast<std::int16_t>(frameIndex % 30000 + (channel ? 1 : 0));
}

// The engine's SoundOut on the Null device, fed by a Marker source; blocks are
// run by hand.
struct SoundOutRig {
    TAudioEngineModule engine{NullDevices()};
    QWSoundOut& out = *engine.SoundOut();
    Source* source = new Source(&engine.Context(), Marker);  // the context destroys it

    SoundOutRig() {
        engine.Context().Connect(source, 0, &out, 0, true);
        engine.Context().Connect(source, 1, &out, 1, true);
    }
    void Open(const std::string& path) {
        out.OutputFile.SetValue(path);
        out.PropertiesChanged();
    }
    void Command(int action) { out.Action.SetValue(action); }
    void Run(int blocks) {
        for (int i = 0; i < blocks; ++i) engine.Context().RunBlock();
    }
};

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwave-audio-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline void Put16(std::vector<unsigned char>& b, std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A canonical 16-bit PCM WAV file.
inline void WriteWav(const std::string& path, int rate, int channels, const std::vector<std::int16_t>& samples) {
    std::vector<unsigned char> b;
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    Put32(b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, static_cast<std::uint16_t>(channels));
    Put32(b, static_cast<std::uint32_t>(rate));
    Put32(b, static_cast<std::uint32_t>(rate * channels * 2));
    Put16(b, static_cast<std::uint16_t>(channels * 2));
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, data);
    for (std::int16_t s : samples) Put16(b, static_cast<std::uint16_t>(s));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A 44-byte-header file as SoundOut writes it: the two sizes and the samples.
struct WavContents {
    bool ok = false;
    std::uint32_t riffSize = 0;
    std::uint32_t dataSize = 0;
    std::size_t fileSize = 0;
    std::vector<std::int16_t> samples;  // what the data size covers (and the file holds)
};

inline WavContents ReadWav(const std::string& path) {
    WavContents w;
    const std::vector<unsigned char> b = ReadBytes(path);
    w.fileSize = b.size();
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        std::memcmp(b.data() + 36, "data", 4) != 0)
        return w;
    w.riffSize = Le32(b, 4);
    w.dataSize = Le32(b, 40);
    const std::size_t bytes = std::min<std::size_t>(w.dataSize, b.size() - 44);
    w.samples.resize(bytes / 2);
    if (!w.samples.empty()) std::memcpy(w.samples.data(), b.data() + 44, w.samples.size() * 2);
    w.ok = true;
    return w;
}

}  // namespace audiotest

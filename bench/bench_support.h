// Pieces the benchmarks share: an outlet holding noise, and short WAV files.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/sgprocessor.h"

namespace bench {

// Publishes one block of noise, as an upstream contraption would.
class NoiseSource : public SGSignalProcessor {
public:
    explicit NoiseSource(SGDynSigContext* context, std::int32_t seed = 777) : SGSignalProcessor(context, 0, 1) {
        SGDither noise(seed);
        noise.SetRange(-0.5, 0.5);
        noise.Fill(out_);
        SetOutletSignal(0, out_);
    }
    void Process() override {}

private:
    SGSignal out_;
};

// A 16-bit PCM WAV file of a decaying sine in the temporary directory, removed
// with this object.
class TempWave {
public:
    TempWave(const std::string& name, unsigned channels, int frames, double hz) {
        path_ = (std::filesystem::temp_directory_path() / ("tw_bench_" + std::to_string(::getpid()) + "_" + name))
                    .string();
        std::string b;
        auto put16 = [&](unsigned v) { b += static_cast<char>(v & 0xff), b += static_cast<char>((v >> 8) & 0xff); };
        auto put32 = [&](std::uint32_t v) { put16(v & 0xffff), put16(v >> 16); };
        const std::uint32_t data = static_cast<std::uint32_t>(frames) * channels * 2;
        b += "RIFF";
        put32(36 + data);
        b += "WAVEfmt ";
        put32(16);
        put16(1);
        put16(channels);
        put32(44100);
        put32(44100 * channels * 2);
        put16(channels * 2);
        put16(16);
        b += "data";
        put32(data);
        for (int i = 0; i < frames; ++i)
            for (unsigned c = 0; c < channels; ++c)
                put16(static_cast<unsigned>(static_cast<int>(12000.0 * std::sin(i * hz * 2.0 * 3.14159265 / 44100.0) *
                                                             std::exp(-i / 8000.0))) &
                      0xffff);
        std::ofstream(path_, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    }
    ~TempWave() { std::filesystem::remove(path_); }
    TempWave(const TempWave&) = delete;
    TempWave& operator=(const TempWave&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace bench

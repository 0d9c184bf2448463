// WAV files written by the sample players' tests into a directory of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

// A canonical 44-byte-header WAV file holding the given samples (interleaved),
// each stored in 16 bits whatever `bits` claims.
inline std::string WavBytes(unsigned channels, const std::vector<int>& samples, unsigned bits = 16, unsigned formatTag = 1) {
    std::string b;
    auto put16 = [&](unsigned v) {
        b.push_back(static_cast<char>(v & 0xff));
        b.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    auto put32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    };
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    b += "RIFF";
    put32(36 + data);
    b += "WAVEfmt ";
    put32(16);
    put16(formatTag);
    put16(channels);
    put32(44100);
    put32(44100 * channels * bits / 8);
    put16(channels * bits / 8);
    put16(bits);
    b += "data";
    put32(data);
    for (int s : samples) put16(static_cast<unsigned>(s) & 0xffff);
    return b;
}

// A directory under the system's temporary directory that lives as long as the test.
class SampleFileDir {
public:
    SampleFileDir() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                (std::string("tw_samples_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~SampleFileDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    SampleFileDir(const SampleFileDir&) = delete;
    SampleFileDir& operator=(const SampleFileDir&) = delete;

    // Writes a file (creating subdirectories) and returns its full path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

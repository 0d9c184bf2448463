// Builds RIFF and WAV files byte by byte for the file-reading tests, and writes
// them into a per-test temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using Bytes = std::vector<unsigned char>;

// Writes the low 16 bits, least significant byte first: 0x1234 gives 0x34 then 0x12.
inline void PutLE16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xff));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

// Four bytes, least significant first.
inline void PutLE32(Bytes& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>((v >> (8 * k)) & 0xff));
}

// Copies exactly four chars from id, so id must hold at least four.
inline void PutId(Bytes& b, const char* id) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(id[k]));
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// id, size (the payload's unless given), payload, pad byte after an odd size.
inline Bytes Chunk(const char* id, const Bytes& payload, std::int64_t statedSize = -1) {
    Bytes b;
    PutId(b, id);
    PutLE32(b, static_cast<std::uint32_t>(statedSize >= 0 ? statedSize : static_cast<std::int64_t>(payload.size())));
    b.insert(b.end(), payload.begin(), payload.end());
    // The pad byte is not counted in the stated size: a 3-byte payload gives a stated size of 3
    // and 12 bytes in total.
    if (payload.size() % 2 == 1) b.push_back(0);
    return b;
}

// "RIFF" chunk with a form type and the given content.
inline Bytes Riff(const char* form, const Bytes& content, std::int64_t statedSize = -1) {
    Bytes payload;
    PutId(payload, form);
    payload.insert(payload.end(), content.begin(), content.end());
    // The form type is part of the RIFF payload, so its size is 4 plus the content.
    return Chunk("RIFF", payload, statedSize);
}

inline Bytes FmtPayload(unsigned formatTag, unsigned channels, std::uint32_t rate, unsigned bits) {
    Bytes b;
    PutLE16(b, formatTag);
    PutLE16(b, channels);
    PutLE32(b, rate);
    // Byte rate and block align follow from the arguments: 2 channels at 44100 Hz and 16 bits give
    // 176400 and 4.
    PutLE32(b, rate * channels * bits / 8);
    PutLE16(b, channels * bits / 8);
    PutLE16(b, bits);
    return b;
}

inline Bytes Samples16(const std::vector<int>& samples) {
    Bytes b;
    // Each int is cut to 16 bits in two's complement, so -1 is written as ff ff.
    for (int s : samples) PutLE16(b, static_cast<unsigned>(s) & 0xffff);
    return b;
}

// A canonical 44-byte-header WAV file.
inline Bytes WaveFile(unsigned channels, std::uint32_t rate, const std::vector<int>& samples,
                      unsigned formatTag = 1, unsigned bits = 16) {
    // The header is 12 bytes for RIFF and form, 24 for the fmt chunk (8 plus a 16-byte payload)
    // and 8 for the data chunk header, which totals 44. Samples are always written as 16-bit
    // whatever bits says.
    return Riff("WAVE", Concat({Chunk("fmt ", FmtPayload(formatTag, channels, rate, bits)),
                                Chunk("data", Samples16(samples))}));
}

// A temporary directory that lives as long as the test.
class TempDir {
public:
    TempDir() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The name combines suite, test and process id, so separate tests and runs get separate
        // directories; any leftover directory of that name is removed first.
        path_ = std::filesystem::temp_directory_path() /
                (std::string("tw_") + info->test_suite_name() + "_" + info->name() + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code error;
        // Uses the error_code form so that a failed removal in the destructor does not throw.
        std::filesystem::remove_all(path_, error);
    }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string file = (path_ / name).string();
        // Binary mode avoids newline translation, and trunc means writing to a name again replaces
        // the earlier bytes.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // Builds a path inside the directory without creating any file.
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A small RIFF chunk reader over std::ifstream: open a file, find its RIFF
// chunk, descend into named chunks inside a parent, ascend out of them, read
// and seek. Chunks are found the way the classic multimedia chunk functions
// find them: a search starts at the current file position and walks forward
// over sibling chunks (4-byte id, 4-byte little-endian size, data, and a pad
// byte after an odd size) up to the end of the parent.
//
// Every file is untrusted: a size larger than the file, a zero or huge size, a
// truncated header or garbage in place of a chunk never reads outside the file,
// never allocates, and never loops (each step of a search moves forward by at
// least one 8-byte header, and no search runs past the end of the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

// A four-character code as it is stored in the file: the first character is
// the lowest byte, so SGFourCC("RIFF") equals the little-endian word read from "RIFF".
constexpr std::uint32_t SGFourCC(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

struct SGRiffChunk {
    std::uint32_t id = 0;
    // Data size in bytes as stored in the file; it may claim more than the file
    // holds (truncated or still-recording files), see SGRiffReader::AvailableData.
    std::uint32_t size = 0;
    // The form type of a "RIFF" chunk or the list type of a "LIST" chunk; 0 for others.
    std::uint32_t formType = 0;
    // File position of the first data byte (for RIFF and LIST: of the form type).
    std::uint64_t dataOffset = 0;
};

class SGRiffReader {
public:
    SGRiffReader() = default;
    ~SGRiffReader() = default;
    SGRiffReader(const SGRiffReader&) = delete;
    SGRiffReader& operator=(const SGRiffReader&) = delete;

    // Opens a regular file for reading at position 0. Anything else (missing
    // file, directory, pipe, device) fails, so opening never blocks.
    bool Open(const std::string& fileName);
    void Close();
    bool IsOpen() const { return file_.is_open(); }
    std::uint64_t FileSize() const { return fileSize_; }
    std::uint64_t Position() const { return position_; }

    // Walks the top-level chunks from the current position to the first one
    // with id "RIFF" and fills riff with it (formType holds its form type).
    // Afterwards the position is just after the form type, where Descend
    // looks for the chunks inside it.
    bool FindRiff(SGRiffChunk& riff);

    // Walks the chunks inside parent from the current position (or from the
    // start of parent's content, if the position lies before it) to the first
    // one with the given id. Afterwards the position is at its first data byte
    // (after the list type for a "LIST" chunk). Fails when no such chunk starts
    // with a complete header before the end of parent (or of the file).
    bool Descend(SGRiffChunk& chunk, const SGRiffChunk& parent, std::uint32_t id);

    // Moves to just after chunk's data and pad byte, or to the end of the file
    // when the chunk claims more. Fails only when no file is open.
    bool Ascend(const SGRiffChunk& chunk);

    // Reads up to bytes bytes from the current position; returns the count read,
    // which is short only at the end of the file.
    std::size_t Read(void* buffer, std::size_t bytes);

    // Moves to an absolute position; fails (and stays) beyond the end of the file.
    bool Seek(std::uint64_t position);

    // The part of chunk's data the file really holds: its size, limited to what
    // lies between its data offset and the end of the file.
    std::uint64_t AvailableData(const SGRiffChunk& chunk) const;

private:
    // Finds the first chunk with the given id whose whole header lies in [start, end).
    bool FindChunk(SGRiffChunk& chunk, std::uint64_t start, std::uint64_t end, std::uint32_t id);
    bool ReadAt(std::uint64_t position, void* buffer, std::size_t bytes);

    std::ifstream file_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t position_ = 0;  // the reader's position
    std::uint64_t streamPosition_ = 0;  // where the stream stands, to skip needless seeks
};

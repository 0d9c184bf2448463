/*
 * Walks the chunk structure of a RIFF file with every step checked against the size found when the
 * file was opened. FindChunk steps over sibling headers between two offsets. FindRiff and Descend
 * start it from the reader's current position, and Ascend moves that position past a chunk, so
 * after an Ascend the next search continues with the following sibling. Reads go through ReadAt,
 * which skips the seek when the stream already stands at the wanted offset.
 */
#include "engine/riffreader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {
// Byte 0 is the lowest, matching SGFourCC.
std::uint32_t LittleEndian32(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Only these two ids carry a 4-byte form or list type after their size.
bool HasFormType(std::uint32_t id) { return id == SGFourCC("RIFF") || id == SGFourCC("LIST"); }
}  // namespace

bool SGRiffReader::Open(const std::string& fileName) {
    Close();
    if (fileName.empty()) return false;
    std::error_code error;
    // A FIFO or device would block or never end; only plain files are read.
    if (!std::filesystem::is_regular_file(fileName, error)) return false;
    // The size is taken once here and bounds every later read and seek.
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    if (error) return false;
    file_.open(fileName, std::ios::binary | std::ios::in);
    if (!file_.is_open()) return false;
    fileSize_ = size;
    position_ = 0;
    streamPosition_ = 0;
    return true;
}

void SGRiffReader::Close() {
    if (file_.is_open()) file_.close();
    file_.clear();
    fileSize_ = 0;
    position_ = 0;
    streamPosition_ = 0;
}

bool SGRiffReader::ReadAt(std::uint64_t position, void* buffer, std::size_t bytes) {
    // Written as bytes > fileSize_ - position so that position + bytes cannot overflow.
    if (!file_.is_open() || position > fileSize_ || bytes > fileSize_ - position) return false;
    if (position != streamPosition_) {
        // Clears any end-of-file or fail flags, since seekg does nothing while they are set.
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(position));
        if (!file_) {
            streamPosition_ = ~std::uint64_t{0};  // unknown: seek again next time
            return false;
        }
    }
    file_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(bytes));
    const auto got = static_cast<std::uint64_t>(file_.gcount());
    if (got != bytes) {
        // The file shrank under us: forget where the stream stands.
        file_.clear();
        streamPosition_ = ~std::uint64_t{0};
        return false;
    }
    streamPosition_ = position + got;
    return true;
}

bool SGRiffReader::FindChunk(SGRiffChunk& chunk, std::uint64_t start, std::uint64_t end,
                             std::uint32_t id) {
    // A parent that claims more than the file holds is searched only up to the end of the file.
    end = std::min(end, fileSize_);
    std::uint64_t pos = start;
    // Each step moves on by at least the 8-byte header, so the walk ends after
    // at most (end - start) / 8 steps whatever the sizes say.
    while (pos <= end && end - pos >= 8) {
        unsigned char header[8];
        if (!ReadAt(pos, header, sizeof header)) return false;
        const std::uint32_t chunkId = LittleEndian32(header);
        const std::uint32_t size = LittleEndian32(header + 4);
        if (chunkId == id) {
            chunk.id = chunkId;
            chunk.size = size;
            chunk.formType = 0;
            chunk.dataOffset = pos + 8;
            position_ = chunk.dataOffset;
            if (HasFormType(chunkId)) {
                unsigned char form[4];
                // A form type that would run past the search end counts as not found.
                if (end - chunk.dataOffset < 4 || !ReadAt(chunk.dataOffset, form, sizeof form)) return false;
                chunk.formType = LittleEndian32(form);
                position_ = chunk.dataOffset + 4;
            }
            return true;
        }
        // 64-bit arithmetic: a size near 4 GiB cannot wrap the position around.
        pos += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
    // A failed search leaves the position where the walk stopped, capped at the file size. The
    // position never moves back.
    position_ = std::max(position_, std::min(pos, fileSize_));
    return false;
}

bool SGRiffReader::FindRiff(SGRiffChunk& riff) {
    if (!file_.is_open()) return false;
    return FindChunk(riff, position_, fileSize_, SGFourCC("RIFF"));
}

bool SGRiffReader::Descend(SGRiffChunk& chunk, const SGRiffChunk& parent, std::uint32_t id) {
    if (!file_.is_open()) return false;
    // Children of RIFF and LIST start after the 4-byte form type.
    const std::uint64_t contentStart = parent.dataOffset + (HasFormType(parent.id) ? 4 : 0);
    const std::uint64_t parentEnd = parent.dataOffset + parent.size;
    // The max lets repeated Descend calls on one parent continue from where the last search or
    // Ascend left off.
    return FindChunk(chunk, std::max(position_, contentStart), parentEnd, id);
}

bool SGRiffReader::Ascend(const SGRiffChunk& chunk) {
    if (!file_.is_open()) return false;
    const std::uint64_t end = chunk.dataOffset + chunk.size + (chunk.size & 1u);
    // Example: a chunk at data offset 12 with size 5 ends at 18, after its pad byte.
    position_ = std::min(end, fileSize_);
    return true;
}

std::size_t SGRiffReader::Read(void* buffer, std::size_t bytes) {
    if (!file_.is_open() || position_ >= fileSize_) return 0;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes, fileSize_ - position_));
    if (!ReadAt(position_, buffer, count)) return 0;
    position_ += count;
    return count;
}

bool SGRiffReader::Seek(std::uint64_t position) {
    // Seeking exactly to the end of the file is allowed.
    if (!file_.is_open() || position > fileSize_) return false;
    position_ = position;
    return true;
}

std::uint64_t SGRiffReader::AvailableData(const SGRiffChunk& chunk) const {
    if (chunk.dataOffset >= fileSize_) return 0;
    // Example: a size of 1000 at data offset 44 in a 500-byte file gives 456.
    return std::min<std::uint64_t>(chunk.size, fileSize_ - chunk.dataOffset);
}

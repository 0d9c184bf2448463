// Recording in Append mode to WAV files whose audio is followed by other chunks,
// as many sound editors write them. The result is read back with a RIFF reader
// of this test's own, so a fault shared with the program's readers still shows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "audio/SoundOut.h"
#include "audio_test_support.h"

using namespace audiotest;

namespace {
struct Chunk {
    std::string id;
    std::vector<unsigned char> body;
    bool operator==(const Chunk&) const = default;
};
void PrintTo(const Chunk& c, std::ostream* os) { *os << '"' << c.id << "\" of " << c.body.size() << " bytes"; }

// A whole RIFF WAVE file: every chunk with the pad byte after an odd size, the
// last one ending exactly at the file's end.
struct Riff {
    bool ok = false;
    std::uint32_t riffSize = 0;
    std::size_t fileSize = 0;
    std::vector<Chunk> chunks;
};

Riff ReadRiff(const std::string& path) {
    Riff r;
    const std::vector<unsigned char> b = ReadBytes(path);
    r.fileSize = b.size();
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return r;
    r.riffSize = Le32(b, 4);
    std::size_t at = 12;
    while (at < b.size()) {
        if (b.size() - at < 8) return r;
        const std::size_t size = Le32(b, at + 4);
        const std::size_t end = at + 8 + size + (size & 1);
        if (end > b.size()) return r;
        r.chunks.push_back({std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4),
                            std::vector<unsigned char>(b.begin() + static_cast<std::ptrdiff_t>(at) + 8,
                                                       b.begin() + static_cast<std::ptrdiff_t>(at + 8 + size))});
        at = end;
    }
    r.ok = true;
    return r;
}

// The bytes of a literal, zeros within it included.
template <std::size_t N>
std::vector<unsigned char> Bytes(const char (&s)[N]) {
    return {s, s + N - 1};
}

// 16-bit PCM, stereo, 44100 Hz.
Chunk Fmt() {
    std::vector<unsigned char> b;
    Put16(b, 1), Put16(b, 2), Put32(b, 44100), Put32(b, 176400), Put16(b, 4), Put16(b, 16);
    return {"fmt ", b};
}

Chunk Data(const std::vector<std::int16_t>& samples) {
    std::vector<unsigned char> b;
    for (std::int16_t s : samples) Put16(b, static_cast<std::uint16_t>(s));
    return {"data", b};
}

// The file of these chunks with a right RIFF size; the last chunk's pad byte
// may be left out, as some writers do.
std::vector<unsigned char> RiffBytes(const std::vector<Chunk>& chunks, bool padLast = true) {
    std::vector<unsigned char> b = Bytes("RIFF");
    Put32(b, 0);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        b.insert(b.end(), chunks[i].id.begin(), chunks[i].id.end());
        Put32(b, static_cast<std::uint32_t>(chunks[i].body.size()));
        b.insert(b.end(), chunks[i].body.begin(), chunks[i].body.end());
        if (chunks[i].body.size() % 2 && (padLast || i + 1 < chunks.size())) b.push_back(0);
    }
    const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<std::int16_t> OldAudio(int frames) {
    std::vector<std::int16_t> s(2 * static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(-20000 + 37 * static_cast<int>(i));
    return s;
}

const Chunk kList{"LIST", Bytes("INFOISFT\x0a\0\0\0Tarnwave\0\0INAM\x01\0\0\0x")};  // 31 bytes: odd
const Chunk kId3{"id3 ", Bytes("ID3\x03\0\0\0\0\0\0")};
const Chunk kJunk{"junk", Bytes("abc")};

std::vector<Chunk> WithoutData(const std::vector<Chunk>& chunks) {
    std::vector<Chunk> rest;
    for (const Chunk& c : chunks)
        if (c.id != "data") rest.push_back(c);
    return rest;
}

const Chunk& DataOf(const std::vector<Chunk>& chunks) {
    return *std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.id == "data"; });
}

// Checks a file the way any reader would meet it: whole chunks to its end, the
// RIFF size telling its length, the audio last (so more audio can follow it),
// the old audio then new frames from the Marker source, the other chunks as
// they were and in their order.
void ExpectAppended(const std::string& path, const std::vector<Chunk>& original, long firstFrame, std::size_t newFrames) {
    const Riff r = ReadRiff(path);
    ASSERT_TRUE(r.ok) << "chunks do not reach the file's end exactly";
    EXPECT_EQ(r.riffSize, r.fileSize - 8);
    ASSERT_FALSE(r.chunks.empty());
    EXPECT_EQ(r.chunks.back().id, "data");
    EXPECT_EQ(WithoutData(r.chunks), WithoutData(original));

    const std::vector<unsigned char>& old = DataOf(original).body;
    const std::size_t oldBytes = old.size();
    const Chunk& data = r.chunks.back();
    ASSERT_EQ(data.body.size(), oldBytes + 4 * newFrames);
    EXPECT_TRUE(std::equal(old.begin(), old.end(), data.body.begin())) << "old audio changed";
    int mismatches = 0;
    for (std::size_t f = 0; f < newFrames; ++f)
        for (int c = 0; c < 2; ++c) {
            const std::size_t at = oldBytes + 4 * f + 2 * static_cast<std::size_t>(c);
            const auto v = static_cast<std::int16_t>(data.body[at] | data.body[at + 1] << 8);
            if (v != MarkerPcm(firstFrame + static_cast<long>(f), c)) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
}

// The directory holds exactly these names (no temporary file was left behind).
std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

TEST(SoundOutAppend, ChunksAfterTheAudioSurviveAndTheFileIsWholeAfterEveryTransfer) {
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        bool padLast;
    };
    const Case cases[] = {
        {"odd LIST after the audio", {Fmt(), Data(OldAudio(1000)), kList}, true},
        {"chunks before and after the audio",
         {kJunk, Fmt(), Chunk{"LIST", Bytes("INFOICMT\x02\0\0\0hi")}, Data(OldAudio(777)), kList, kId3},
         true},
        {"odd last chunk without its pad byte", {Fmt(), Data(OldAudio(300)), kList}, false},
        {"no audio yet", {Fmt(), Data({}), kList}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("take.wav");
        WriteBytes(path, RiffBytes(c.chunks, c.padLast));
        SoundOutRig rig;
        rig.Open(path);
        ASSERT_EQ(rig.out.State(), QWSoundOut::stReady);
        const std::size_t oldFrames = DataOf(c.chunks).body.size() / 4;
        EXPECT_NEAR(rig.out.Duration(), oldFrames * 1000.0 / 44100, 1e-9);
        // Only opened so far: the file already has its audio last and plays the same.
        ExpectAppended(path, c.chunks, 0, 0);

        rig.out.FileMode.SetValue(QWSoundOut::fmAppend);
        const long first = rig.source->Blocks();
        rig.Command(QWSoundOut::saRecord);
        rig.Run(70);
        ASSERT_EQ(rig.out.State(), QWSoundOut::stRecording);
        {
            // Killed now, the file would hold the old audio and the first transfer
            // of 16384 frames, with every chunk in place.
            SCOPED_TRACE("after the first transfer");
            ExpectAppended(path, c.chunks, first * 256, QWSoundOut::TransferFrames);
        }
        rig.Command(QWSoundOut::saStop);
        rig.Run(1);
        EXPECT_EQ(rig.out.State(), QWSoundOut::stReady);
        ExpectAppended(path, c.chunks, first * 256, 70 * 256);
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"take.wav"});

        // Opened again and appended to once more, the file is not rewritten again.
        struct stat before {}, after {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        rig.Open(path);
        ASSERT_EQ(rig.out.State(), QWSoundOut::stReady);
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_NEAR(rig.out.Duration(), (oldFrames + 70 * 256) * 1000.0 / 44100, 1e-9);
        rig.Command(QWSoundOut::saRecord);
        rig.Run(2);
        rig.Command(QWSoundOut::saStop);
        rig.Run(1);
        const Riff r = ReadRiff(path);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.riffSize, r.fileSize - 8);
        EXPECT_EQ(WithoutData(r.chunks), WithoutData(c.chunks));
        EXPECT_EQ(r.chunks.back().body.size(), 4 * (oldFrames + 72 * 256));
    }
}

// What follows the audio has to be whole chunks to be moved; anything else could
// be audio whose size was never written, or belong to no chunk at all, and is
// not the program's to rearrange.
TEST(SoundOutAppend, FilesWithOtherThanWholeChunksAfterTheAudioAreRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const std::vector<unsigned char> base = RiffBytes({Fmt(), Data(OldAudio(100))});
    auto plus = [&](std::vector<unsigned char> tail) {
        std::vector<unsigned char> b = base;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    std::vector<unsigned char> unwritten = RiffBytes({Fmt(), Data({})});
    unwritten.resize(unwritten.size() + 4000, 0);  // silence recorded after a data size left at 0
    std::vector<unsigned char> tagged = plus(Bytes("TAG"));
    tagged.resize(base.size() + 128, ' ');  // a 128-byte tag after the RIFF form
    const Case cases[] = {
        {"stray bytes", plus({1, 2, 3, 4, 5})},
        {"chunk running past the end", plus(Bytes("LIST\x40\0\0\0INFO"))},
        {"audio after an unwritten data size", unwritten},
        {"tag after the form", tagged},
        {"a second data chunk", RiffBytes({Fmt(), Data(OldAudio(100)), Data(OldAudio(5))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("other.wav");
        WriteBytes(path, c.bytes);
        SoundOutRig rig;
        rig.Open(path);
        EXPECT_EQ(rig.out.State(), QWSoundOut::stNoFile);
        rig.Command(QWSoundOut::saRecord);
        rig.Run(70);
        rig.Open("");
        EXPECT_EQ(ReadBytes(path), c.bytes);
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"other.wav"});
    }
}

TEST(SoundOutAppend, TheNewLayoutReplacesTheFileBehindALinkAndKeepsItsPermissions) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("takes"));
    const std::string real = dir.File("takes/take.wav");
    const std::vector<Chunk> chunks = {Fmt(), Data(OldAudio(50)), kList};
    WriteBytes(real, RiffBytes(chunks));
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const std::string link = dir.File("link.wav");
    std::filesystem::create_symlink("takes/take.wav", link);

    SoundOutRig rig;
    rig.Open(link);
    ASSERT_EQ(rig.out.State(), QWSoundOut::stReady);
    const long first = rig.source->Blocks();
    rig.Command(QWSoundOut::saRecord);
    rig.Run(3);
    rig.Command(QWSoundOut::saStop);
    rig.Run(1);

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ExpectAppended(real, chunks, first * 256, 3 * 256);
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir.File("takes")), std::vector<std::string>{"take.wav"});
}

TEST(SoundOutAppend, AFileThatCannotBeLaidOutAnewIsRefusedAndLeftAlone) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("locked"));
    const std::string path = dir.File("locked/take.wav");
    const std::vector<unsigned char> bytes = RiffBytes({Fmt(), Data(OldAudio(50)), kList});
    WriteBytes(path, bytes);
    // The file may be written, but no temporary file can be made beside it.
    ASSERT_EQ(::chmod(dir.File("locked").c_str(), 0555), 0);
    if (::access(dir.File("locked").c_str(), W_OK) == 0) {
        ::chmod(dir.File("locked").c_str(), 0755);
        GTEST_SKIP() << "this user writes into any directory";
    }
    SoundOutRig rig;
    rig.Open(path);
    EXPECT_EQ(rig.out.State(), QWSoundOut::stNoFile);
    rig.Open("");
    EXPECT_EQ(ReadBytes(path), bytes);
    ::chmod(dir.File("locked").c_str(), 0755);
    EXPECT_EQ(Names(dir.File("locked")), std::vector<std::string>{"take.wav"});
}

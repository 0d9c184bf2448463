/*
 * Tests QWWaveOutFile, which writes 16-bit PCM WAV files in frames of 4 bytes for stereo: the last
 * constructor argument chooses between updating an existing file (false) and starting one anew
 * (true). A new file starts as a 44-byte header whose size fields stay zero until UpdateHeader
 * writes them. An existing file is taken only when its format matches the rate and channels asked
 * for, and a refused file is left byte for byte as it was. Length and Position count frames, and
 * Seek is clamped to Length.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "audio/SoundOut.h"
#include "audio_test_support.h"
#include "engine/sgtables.h"

using namespace audiotest;

TEST(WaveOutFile, NewFileHasEmptyHeaderAndSizesFollowTheAudio) {
    TempDir dir;
    const std::string path = dir.File("new.wav");
    std::vector<std::int16_t> frames(2000);
    // Each sample differs from its neighbours (-5000, -4993, …), so a read from the wrong offset
    // shows; the 2000 samples are 1000 stereo frames.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::int16_t>(i * 7 - 5000);
    {
        QWWaveOutFile file(path, 44100, 2, false);
        ASSERT_TRUE(file.HasFile());
        WavContents w = ReadWav(path);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.fileSize, 44u);
        EXPECT_EQ(w.riffSize, 0u);
        EXPECT_EQ(w.dataSize, 0u);
        const std::vector<unsigned char> b = ReadBytes(path);
        // Offset 16 is the fmt chunk size (16 for plain PCM), 24 the sample rate, and 28 the byte
        // rate: 44100 × 2 channels × 2 bytes = 176400.
        EXPECT_EQ(Le32(b, 16), 16u);
        EXPECT_EQ(Le32(b, 24), 44100u);
        EXPECT_EQ(Le32(b, 28), 176400u);

        EXPECT_EQ(file.Write(frames.data(), 1000), 1000u);
        EXPECT_EQ(file.Length(), 1000u);
        file.UpdateHeader();
        w = ReadWav(path);
        // 1000 frames × 4 bytes = 4000 data bytes; the RIFF size is the file size less 8, that is
        // 44 − 8 + 4000.
        EXPECT_EQ(w.riffSize, 36u + 4000u);
        EXPECT_EQ(w.dataSize, 4000u);
        EXPECT_EQ(w.samples, frames);
    }
    // Opened again, the file is accepted for update and reads back what was written.
    QWWaveOutFile again(path, 44100, 2, false);
    ASSERT_TRUE(again.HasFile());
    EXPECT_EQ(again.Length(), 1000u);
    std::vector<std::int16_t> back(2 * 1200, 99);
    // From frame 900 only 100 frames remain, so back[0] is sample 1800 and back[199] is sample
    // 1999; the other 1100 frames replace the 99s with zeros.
    again.Seek(900);
    EXPECT_EQ(again.Read(back.data(), 1200), 100u);  // the rest of the request is silence
    EXPECT_EQ(back[0], frames[1800]);
    EXPECT_EQ(back[199], frames[1999]);
    EXPECT_EQ(back[200], 0);
    EXPECT_EQ(back[2399], 0);
    EXPECT_EQ(again.Position(), 1000u);
    again.Seek(5000);  // clamped to the end
    EXPECT_EQ(again.Position(), 1000u);
}

TEST(WaveOutFile, OtherFormatsAndNonWavFilesAreRefusedAndLeftAlone) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    auto bytes = [](std::vector<unsigned char> b) {
        return [b](const std::string& p) {
            std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        };
    };
    // A header with one field changed.
    auto patched = [](std::size_t at, std::uint16_t value) {
        return [at, value](const std::string& p) {
            WriteWav(p, 44100, 2, std::vector<std::int16_t>(64, 1));
            std::vector<unsigned char> b = ReadBytes(p);
            // Writes a little-endian 16-bit value into the 44-byte header: 34 holds the bits per
            // sample, 20 the format code, and 16 the low half of the fmt chunk size.
            b[at] = static_cast<unsigned char>(value);
            b[at + 1] = static_cast<unsigned char>(value >> 8);
            std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        };
    };
    const Case cases[] = {
        {"mono", [](const std::string& p) { WriteWav(p, 44100, 1, std::vector<std::int16_t>(64, 1)); }},
        {"22050 Hz", [](const std::string& p) { WriteWav(p, 22050, 2, std::vector<std::int16_t>(64, 1)); }},
        {"garbage", bytes(std::vector<unsigned char>(300, 0x5a))},
        {"empty file", bytes({})},
        {"RIFF but not WAVE", bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '})},
        {"8 bits", patched(34, 8)},
        {"not PCM", patched(20, 3)},
        {"fmt chunk of 18 bytes", patched(16, 18)},
        {"no data chunk", [](const std::string& p) {
             WriteWav(p, 44100, 2, {});
             std::vector<unsigned char> b = ReadBytes(p);
             // Cutting to 36 bytes keeps the RIFF header and the fmt chunk but drops the data
             // chunk header.
             b.resize(36);
             std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
         }},
        {"chunk size running past the end", [](const std::string& p) {
             // The file ends right after the LIST chunk's header, so no size there can be met by
             // the bytes that follow.
             std::vector<unsigned char> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T', 0xff, 0xff, 0xff, 0x7f};
             std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("refused.wav");
        c.make(path);
        // Taken before the open and compared after the object is destroyed, so neither the
        // constructor nor the destructor may write.
        const std::vector<unsigned char> before = ReadBytes(path);
        {
            QWWaveOutFile file(path, 44100, 2, false);
            EXPECT_FALSE(file.HasFile());
        }
        EXPECT_EQ(ReadBytes(path), before);  // the user's file is not touched
    }
    // A directory cannot be a WAV file, neither for update nor anew.
    EXPECT_FALSE(QWWaveOutFile(dir.Path(), 44100, 2, false).HasFile());
    EXPECT_FALSE(QWWaveOutFile(dir.Path(), 44100, 2, true).HasFile());
    // The parent directory does not exist, so nothing can be created there.
    EXPECT_FALSE(QWWaveOutFile(dir.File("missing/x.wav"), 44100, 2, false).HasFile());
}

TEST(WaveOutFile, ResetEmptiesAFileWithAudioAndLeavesAnEmptyOneUnchanged) {
    TempDir dir;
    const std::string full = dir.File("full.wav");
    // 4000 samples are 2000 frames.
    WriteWav(full, 44100, 2, std::vector<std::int16_t>(4000, 3));
    {
        QWWaveOutFile file(full, 44100, 2, false);
        ASSERT_EQ(file.Length(), 2000u);
        file.Reset();
        EXPECT_EQ(file.Length(), 0u);
        EXPECT_EQ(file.Position(), 0u);
    }
    WavContents w = ReadWav(full);
    // After Reset and destruction, only the 44-byte header with a zero data size remains.
    EXPECT_EQ(w.fileSize, 44u);
    EXPECT_EQ(w.dataSize, 0u);

    // An empty file with an extra chunk before its data stays byte for byte as it was.
    const std::string empty = dir.File("empty.wav");
    WriteWav(empty, 44100, 2, {});
    std::vector<unsigned char> b = ReadBytes(empty);
    const std::vector<unsigned char> extra = {'j', 'u', 'n', 'k', 4, 0, 0, 0, 1, 2, 3, 4};
    // A 12-byte chunk (8 of header, 4 of payload) goes between fmt and data; patching only the low
    // byte of the RIFF size is enough, as 56 − 8 = 48 fits in it.
    b.insert(b.begin() + 36, extra.begin(), extra.end());
    b[4] = static_cast<unsigned char>(b.size() - 8);
    std::ofstream(empty, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    {
        QWWaveOutFile file(empty, 44100, 2, false);
        ASSERT_TRUE(file.HasFile());
        file.Reset();
    }
    // Reset on a file with no audio writes nothing, so the extra chunk survives.
    EXPECT_EQ(ReadBytes(empty), b);
}

TEST(WaveOutFile, DataSizeClaimingMoreThanTheFileHoldsCountsWhatIsThere) {
    TempDir dir;
    const std::string path = dir.File("cut.wav");
    WriteWav(path, 44100, 2, std::vector<std::int16_t>(400, 5));
    std::vector<unsigned char> b = ReadBytes(path);
    // Offsets 40 to 43 hold the data size, here set to 0x100000 bytes, while only 800 bytes (400
    // samples, 200 frames) follow; Length counts those 200.
    b[40] = 0x00;
    b[41] = 0x00;
    b[42] = 0x10;  // claims 1 MB of data
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    QWWaveOutFile file(path, 44100, 2, false);
    ASSERT_TRUE(file.HasFile());
    EXPECT_EQ(file.Length(), 200u);
}

TEST(WaveOutFile, ANewFileMayBeTheNullDevice) {
    QWWaveOutFile file("/dev/null", 44100, 2, true);
    ASSERT_TRUE(file.HasFile());
    std::vector<std::int16_t> frames(2 * 32768, 1);
    // 32768 frames of 4 bytes each, so the write runs well past a single small buffer.
    EXPECT_EQ(file.Write(frames.data(), 32768), 32768u);
    EXPECT_EQ(file.Length(), 32768u);
    file.UpdateHeader();
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    // Neither the creation nor UpdateHeader may replace the device with a regular file.
    EXPECT_TRUE(S_ISCHR(st.st_mode));  // still the device, not a file
}

// A chunk of odd size is followed by a pad byte. The file is checked the way the
// probe and the players read it: with the pad, audio is appended right after
// the data; without it, the file is not a WAV file for any of them and is left alone.
TEST(WaveOutFile, OddSizedChunksAreFollowedByAPadByte) {
    TempDir dir;
    const std::string path = dir.File("odd.wav");
    for (const bool padded : {true, false}) {
        SCOPED_TRACE(padded ? "padded" : "pad byte missing");
        // The junk chunk has 3 bytes of payload, an odd size, so the fmt chunk starts one byte
        // later when the pad is there.
        std::vector<unsigned char> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'j', 'u', 'n', 'k', 3, 0, 0, 0, 'a', 'b', 'c'};
        if (padded) b.push_back(0);
        for (char c : std::string("fmt ")) b.push_back(static_cast<unsigned char>(c));
        Put32(b, 16);
        // PCM format 1, 2 channels, 44100 Hz, byte rate 176400, block align 4, 16 bits.
        Put16(b, 1), Put16(b, 2), Put32(b, 44100), Put32(b, 176400), Put16(b, 4), Put16(b, 16);
        for (char c : std::string("data")) b.push_back(static_cast<unsigned char>(c));
        Put32(b, 32);
        // 32 data bytes: 16 samples valued 1000 to 1015, that is 8 frames.
        for (int i = 0; i < 16; ++i) Put16(b, static_cast<std::uint16_t>(1000 + i));
        const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
        std::memcpy(b.data() + 4, &riff, 4);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));

        WaveFileInfo before;
        // The probe and QWWaveOutFile must agree on whether the file is WAV at all.
        EXPECT_EQ(ProbeWaveFile(path, before), padded);
        {
            QWWaveOutFile file(path, 44100, 2, false);
            ASSERT_EQ(file.HasFile(), padded);
            if (padded) {
                EXPECT_EQ(file.Length(), 8u);
                const std::vector<std::int16_t> more(8, -7);
                // Appends 4 frames of -7 after the 8 old ones, making 12.
                file.Seek(file.Length());
                EXPECT_EQ(file.Write(more.data(), 4), 4u);
                file.UpdateHeader();
            }
        }
        const std::vector<unsigned char> after = ReadBytes(path);
        if (!padded) {
            EXPECT_EQ(after, b);
            continue;
        }
        WaveFileInfo info;
        ASSERT_TRUE(ProbeWaveFile(path, info));
        EXPECT_EQ(info.frameCount, 12);
        // An unchanged data offset shows the append went after the old audio without moving the
        // chunks before it.
        EXPECT_EQ(info.dataOffset, before.dataOffset);
        // The data size field sits 4 bytes before the audio: 12 frames × 4 bytes = 48.
        EXPECT_EQ(Le32(after, static_cast<std::size_t>(info.dataOffset) - 4), 48u);
        EXPECT_EQ(Le32(after, 4), after.size() - 8);
        EXPECT_EQ(after[static_cast<std::size_t>(info.dataOffset) + 30], 1015 & 0xff);  // the last frame of the old audio
        // Offset 32 is the first sample of the first appended frame.
        EXPECT_EQ(after[static_cast<std::size_t>(info.dataOffset) + 32], static_cast<unsigned char>(-7 & 0xff));
    }
}

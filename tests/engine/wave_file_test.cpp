/*
 * Tests ProbeWaveFile, which reports a WAV file's rate, channels, whole frames and data offset,
 * and SGFunctionTable::LoadWaveFile, which turns 16-bit PCM into table values. Files are built
 * with the riff_bytes helpers and written to a temporary directory. Samples are scaled by 1/32768.
 * Two channels are summed times 0.76, and more are mixed so their mean is scaled by 1.52. Frames
 * the file lacks are zeroed, and a file the probe rejects leaves the table untouched. Tables are
 * prefilled with Sentinel so that untouched values can be told from written ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "engine/sgtables.h"
#include "riff_bytes.h"

namespace {
constexpr float Sentinel = 0.125f;  // what a table held before a load that must not change it

// Writes Count()+1 values, because index Count() is the guard point past the table's last value,
// and the tests check it too.
void FillWith(SGFunctionTable& t, float v) {
    for (unsigned i = 0; i <= t.Count(); ++i) t.Values()[i] = v;
}

// Both ends are included, so to may name the guard point.
bool AllEqual(const SGFunctionTable& t, unsigned from, unsigned to, float v) {
    for (unsigned i = from; i <= to; ++i)
        if (t.Values()[i] != v) return false;
    return true;
}

std::vector<int> Ramp(int count, int channels) {
    std::vector<int> s;
    // (i*331) mod 65536 minus 32768 stays within -32768..32767 and changes from sample to sample.
    for (int i = 0; i < count * channels; ++i) s.push_back((i * 331) % 65536 - 32768);
    return s;
}
}  // namespace

TEST(WaveFile, ProbeReportsTheFileAsStored) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        double rate;
        int channels;
        int frames;
        int offset;
    };
    // An offset of 44 is 12 bytes of RIFF header and form type, an fmt chunk of 8 + 16 and an
    // 8-byte data header. The fourth case has 2 extension bytes in fmt (26), an odd chunk padded
    // to 12 and a LIST of 12, giving 70.
    const Case cases[] = {
        {"mono 44100", WaveFile(1, 44100, Ramp(100, 1)), 44100.0, 1, 100, 44},
        {"stereo 22050, not converted", WaveFile(2, 22050, Ramp(10, 2)), 22050.0, 2, 10, 44},
        {"six channels", WaveFile(6, 48000, Ramp(7, 6)), 48000.0, 6, 7, 44},
        {"fmt with extension, odd chunk and LIST before data",
         Riff("WAVE", Concat({Chunk("fmt ", Concat({FmtPayload(1, 1, 44100, 16), Bytes{0, 0}})),
                              Chunk("odd ", {1, 2, 3}), Chunk("LIST", {'I', 'N', 'F', 'O'}),
                              Chunk("data", Samples16(Ramp(5, 1)))})),
         44100.0, 1, 5, 12 + 26 + 12 + 12 + 8},
        {"half a frame at the end is not counted", WaveFile(2, 44100, Ramp(3, 1)), 44100.0, 2, 1, 44},
        {"data size claims more than the file holds",
         Riff("WAVE", Concat({Chunk("fmt ", FmtPayload(1, 1, 44100, 16)), Chunk("data", Samples16(Ramp(8, 1)), 100000)})),
         44100.0, 1, 8, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveFileInfo info;
        EXPECT_TRUE(ProbeWaveFile(dir.Write("probe.wav", c.bytes), info));
        EXPECT_TRUE(info.valid);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        // Only whole frames present are counted. Three mono samples read as stereo make one frame
        // and half another, so 1. The 100000-byte data size is cut to the 8 samples in the file.
        EXPECT_EQ(info.frameCount, c.frames);
        EXPECT_EQ(info.dataOffset, c.offset);
    }
}

// Files a table must not be loaded from: each probes invalid and leaves the table as it was.
TEST(WaveFile, RejectedFilesLeaveTheTableUnchanged) {
    TempDir dir;
    const Bytes fmt = Chunk("fmt ", FmtPayload(1, 1, 44100, 16));
    const Bytes data = Chunk("data", Samples16(Ramp(50, 1)));
    const Bytes whole = WaveFile(1, 44100, Ramp(50, 1));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"8-bit PCM", WaveFile(1, 44100, Ramp(50, 1), 1, 8)},
        {"compressed (ADPCM)", WaveFile(1, 44100, Ramp(50, 1), 2, 16)},
        {"no data chunk", Riff("WAVE", fmt)},
        {"data before fmt", Riff("WAVE", Concat({data, fmt}))},
        {"no fmt chunk", Riff("WAVE", data)},
        {"fmt chunk too short", Riff("WAVE", Concat({Chunk("fmt ", {1, 0, 1, 0, 0x44, 0xac, 0, 0}), data}))},
        {"zero channels", Riff("WAVE", Concat({Chunk("fmt ", FmtPayload(1, 0, 44100, 16)), data}))},
        {"not WAVE", Riff("AVI ", Concat({fmt, data}))},
        {"not RIFF", Concat({Chunk("RIFX", Concat({Bytes{'W', 'A', 'V', 'E'}, fmt, data}))})},
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
        {"cut inside fmt", Bytes(whole.begin(), whole.begin() + 30)},
        {"cut inside the data header", Bytes(whole.begin(), whole.begin() + 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write("rejected.wav", c.bytes);
        WaveFileInfo info;
        // valid is preset to true, so the check proves the probe clears it rather than leaving it
        // as it was.
        info.valid = true;
        EXPECT_FALSE(ProbeWaveFile(file, info));
        EXPECT_FALSE(info.valid);
        SGFunctionTable table(64);
        FillWith(table, Sentinel);
        info.valid = true;
        // Loading the rejected file must also report invalid and leave all 65 values, guard
        // included, at Sentinel.
        table.LoadWaveFile(file, &info);
        EXPECT_FALSE(info.valid);
        EXPECT_TRUE(AllEqual(table, 0, 64, Sentinel));
    }
    SGFunctionTable table(64);
    FillWith(table, Sentinel);
    // A missing file and an empty path are refused in the same way.
    table.LoadWaveFile(dir.Path("missing.wav"));
    table.LoadWaveFile("");
    EXPECT_TRUE(AllEqual(table, 0, 64, Sentinel));
}

TEST(WaveFile, ShortMonoFileFillsItsFramesAndZerosTheRest) {
    TempDir dir;
    std::vector<int> samples;
    for (int i = 0; i < 100; ++i) samples.push_back(i * 300 - 15000);
    // The extremes map to -32768/32768 = -1 exactly and 32767/32768, just under 1, which shows the
    // divisor is 32768 for both signs.
    samples[0] = -32768;
    samples[1] = 32767;
    SGFunctionTable table(1024);
    FillWith(table, Sentinel);
    WaveFileInfo info;
    table.LoadWaveFile(dir.Write("mono.wav", WaveFile(1, 44100, samples)), &info);
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.frameCount, 100);
    EXPECT_FLOAT_EQ(table.Values()[0], -1.0f);
    EXPECT_FLOAT_EQ(table.Values()[1], 32767.0f / 32768.0f);
    for (int i = 2; i < 100; ++i) EXPECT_FLOAT_EQ(table.Values()[i], samples[i] / 32768.0f) << i;
    EXPECT_TRUE(AllEqual(table, 100, 1024, 0.0f)) << "the other 925 values, guard included";
}

TEST(WaveFile, StereoFramesAreSummedTimes076) {
    TempDir dir;
    const std::vector<int> samples = {16384, 16384, 32767, -32768, -8192, 0, 1000, 3000};
    SGFunctionTable table(8);
    FillWith(table, Sentinel);
    table.LoadWaveFile(dir.Write("stereo.wav", WaveFile(2, 44100, samples)));
    // Each frame is (left + right)/32768 x 0.76. So 16384+16384 gives 0.76, 32767-32768 gives
    // -1/32768 x 0.76, -8192+0 gives -0.25 x 0.76 = -0.19, and 1000+3000 gives 4000/32768 x 0.76.
    const float expected[] = {0.76f, -0.76f / 32768.0f, -0.19f, 4000.0f / 32768.0f * 0.76f};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(table.Values()[j], expected[j], 1e-6f) << j;
    // The four frames fill indices 0 to 3, and 4 through 8, guard included, are zeroed.
    EXPECT_TRUE(AllEqual(table, 4, 8, 0.0f));
}

TEST(WaveFile, LongFileFillsTheTableAndKeepsTheGuard) {
    TempDir dir;
    const std::vector<int> samples = Ramp(40, 1);
    SGFunctionTable table(32);
    FillWith(table, Sentinel);
    table.LoadWaveFile(dir.Write("long.wav", WaveFile(1, 44100, samples)));
    // Only the first 32 of the 40 frames are used.
    for (int j = 0; j < 32; ++j) EXPECT_FLOAT_EQ(table.Values()[j], samples[j] / 32768.0f) << j;
    EXPECT_EQ(table.Values()[32], Sentinel) << "a file of at least N frames leaves the guard point";
}

// Three or more channels are mixed down at the stereo gain: their mean x 1.52.
TEST(WaveFile, MoreThanTwoChannelsAreMixedDownAtTheStereoGain) {
    TempDir dir;
    SGFunctionTable table(64);
    FillWith(table, Sentinel);
    WaveFileInfo info;
    const std::vector<int> samples = Ramp(10, 4);
    table.LoadWaveFile(dir.Write("quad.wav", WaveFile(4, 44100, samples)), &info);
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.channels, 4);
    for (int j = 0; j < 10; ++j) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += samples[static_cast<std::size_t>(4 * j + k)] / 32768.0;
        // A stereo sum times 0.76 equals the mean times 1.52, so four channels get that same mean
        // gain, which is each sample times 0.38.
        EXPECT_NEAR(table.Values()[j], sum / 4 * 1.52, 1e-6) << j;
    }
    EXPECT_TRUE(AllEqual(table, 10, 64, 0.0f));
}

TEST(WaveFile, TruncatedDataLoadsWhatIsThere) {
    TempDir dir;
    const std::vector<int> samples = Ramp(20, 1);
    Bytes bytes = WaveFile(1, 44100, samples);
    // The data header still declares 20 samples, so the frame count of 12 must come from the bytes
    // actually present.
    bytes.resize(44 + 2 * 12 + 1);  // 12 whole samples and half of the 13th
    SGFunctionTable table(64);
    FillWith(table, Sentinel);
    WaveFileInfo info;
    table.LoadWaveFile(dir.Write("cut.wav", bytes), &info);
    EXPECT_EQ(info.frameCount, 12);
    for (int j = 0; j < 12; ++j) EXPECT_FLOAT_EQ(table.Values()[j], samples[j] / 32768.0f) << j;
    EXPECT_TRUE(AllEqual(table, 12, 64, 0.0f));
}

// Every truncation and many random corruptions of a valid file: the probe stays
// within the file and loading never writes outside the table (checked under ASan).
TEST(WaveFile, CorruptedFilesNeverReadOrWriteOutOfBounds) {
    TempDir dir;
    const Bytes good = Riff("WAVE", Concat({Chunk("fmt ", FmtPayload(1, 2, 44100, 16)), Chunk("LIST", {'a', 'b', 'c'}),
                                            Chunk("data", Samples16(Ramp(30, 2)))}));
    std::mt19937 random(12345);
    std::vector<Bytes> files;
    // The files are every prefix, from empty to whole, then 400 copies with one to four random
    // bytes overwritten. The fixed mt19937 seed gives the same set on every run.
    for (std::size_t n = 0; n <= good.size(); ++n) files.emplace_back(good.begin(), good.begin() + n);
    for (int k = 0; k < 400; ++k) {
        Bytes b = good;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f) b[random() % b.size()] = static_cast<unsigned char>(random());
        files.push_back(b);
    }
    int valid = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(k);
        const std::string file = dir.Write("fuzz.wav", files[k]);
        WaveFileInfo info;
        if (ProbeWaveFile(file, info)) {
            ++valid;
            ASSERT_GE(info.channels, 1);
            ASSERT_GE(info.frameCount, 0);
            // The sum is worked in 64 bits so that a corrupted count or offset cannot wrap it and
            // pass. The data the probe claims must lie within the file.
            ASSERT_LE(static_cast<std::uint64_t>(info.dataOffset) +
                          static_cast<std::uint64_t>(info.frameCount) * info.channels * 2,
                      files[k].size());
        }
        SGFunctionTable table(16);
        table.LoadWaveFile(file);
        // No load can give more than 1.52: mono reaches at most 1, two full-scale channels 2 x
        // 0.76, and more channels the same mean gain. Guard index 16 is checked too.
        for (unsigned i = 0; i <= 16; ++i) ASSERT_LE(std::abs(table.Values()[i]), 1.52f);
    }
    EXPECT_GT(valid, 0) << "some corruptions (in sample bytes) still probe as valid";
}

// The 16-bit files the WAV probe takes, odd ones included, load sample for
// sample as they always did: extra chunks before the data, an odd chunk with
// its pad byte, a data size larger than the file, half a frame at the end.
TEST(WaveFile, OddButWholeSixteenBitFilesLoadSampleForSample) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        int channels;
        std::vector<int> samples;
    };
    const std::vector<int> mono = Ramp(5, 1), stereo = Ramp(7, 2), eight = Ramp(8, 1);
    const Case cases[] = {
        {"fmt with extension, odd chunk and LIST before data",
         Riff("WAVE", Concat({Chunk("fmt ", Concat({FmtPayload(1, 1, 44100, 16), Bytes{0, 0}})), Chunk("odd ", {1, 2, 3}),
                              Chunk("LIST", {'I', 'N', 'F', 'O'}), Chunk("data", Samples16(mono))})),
         1, mono},
        {"data size claims more than the file holds",
         Riff("WAVE", Concat({Chunk("fmt ", FmtPayload(1, 1, 44100, 16)), Chunk("data", Samples16(eight), 100000)})), 1,
         eight},
        {"stereo", WaveFile(2, 44100, stereo), 2, stereo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SGFunctionTable table(64);
        FillWith(table, Sentinel);
        WaveFileInfo info;
        table.LoadWaveFile(dir.Write("odd.wav", c.bytes), &info);
        ASSERT_TRUE(info.valid);
        const std::size_t frames = c.samples.size() / static_cast<std::size_t>(c.channels);
        EXPECT_EQ(info.frameCount, static_cast<int>(frames));
        for (std::size_t j = 0; j < frames; ++j) {
            // The expected value is worked in double and rounded once to float, and EXPECT_EQ
            // requires the load to give the same bits.
            const float expected = c.channels == 1
                                       ? static_cast<float>(c.samples[j] / 32768.0)
                                       : static_cast<float>((c.samples[2 * j] / 32768.0 + c.samples[2 * j + 1] / 32768.0) * 0.76);
            EXPECT_EQ(table.Values()[j], expected) << j;
        }
        EXPECT_TRUE(AllEqual(table, static_cast<unsigned>(frames), 64, 0.0f));
    }
}

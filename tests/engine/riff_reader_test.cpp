/*
 * Tests SGRiffReader on RIFF bytes built by the riff_bytes helpers and written to a temporary
 * directory. FindRiff locates the top-level RIFF chunk, Descend walks into child chunks, Read
 * takes payload bytes and Ascend steps back out. Because each call starts from where the last left
 * the reader, these tests also pin down how the position moves, and that bad sizes or paths make
 * the reader fail or clamp instead of moving past the end of the file.
 */
#include "engine/riffreader.h"

#include <gtest/gtest.h>

#include "riff_bytes.h"

TEST(RiffReader, FindsNestedChunksSkippingPadBytes) {
    TempDir dir;
    // A top-level chunk before the RIFF chunk, an odd-sized chunk (pad byte), a
    // LIST with its own children, then "data".
    const Bytes file = Concat({Chunk("JUNK", {1, 2, 3}),
                               Riff("TEST", Concat({Chunk("odd ", {9, 8, 7}),
                                                    Chunk("LIST", Concat({Bytes{'I', 'N', 'F', 'O'},
                                                                          Chunk("INAM", {'x'})})),
                                                    Chunk("data", {10, 11, 12, 13})}))});
    SGRiffReader reader;
    ASSERT_TRUE(reader.Open(dir.Write("nested.riff", file)));
    EXPECT_EQ(reader.FileSize(), file.size());

    SGRiffChunk riff;
    ASSERT_TRUE(reader.FindRiff(riff));
    EXPECT_EQ(riff.formType, SGFourCC("TEST"));
    // dataOffset is where the RIFF payload starts, at its form type. The JUNK chunk takes 8 header
    // bytes, 3 payload bytes and 1 pad byte, so RIFF starts at 12 and its payload 8 bytes later at
    // 20.
    EXPECT_EQ(riff.dataOffset, 12u + 8u);  // after the 12-byte JUNK chunk (3 bytes + pad)

    SGRiffChunk list;
    ASSERT_TRUE(reader.Descend(list, riff, SGFourCC("LIST")));
    EXPECT_EQ(list.formType, SGFourCC("INFO"));
    SGRiffChunk name;
    ASSERT_TRUE(reader.Descend(name, list, SGFourCC("INAM")));
    unsigned char c = 0;
    ASSERT_EQ(reader.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'x');
    ASSERT_TRUE(reader.Ascend(name));
    ASSERT_TRUE(reader.Ascend(list));

    SGRiffChunk data;
    ASSERT_TRUE(reader.Descend(data, riff, SGFourCC("data")));
    EXPECT_EQ(data.size, 4u);
    unsigned char bytes[8] = {};
    EXPECT_EQ(reader.Read(bytes, sizeof bytes), 4u) << "reads stop at the end of the file";
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[3], 13);

    // Searches run forward from the current position, as the chunk functions do:
    // once past "odd ", it is not found again until the reader seeks back.
    SGRiffChunk odd;
    EXPECT_FALSE(reader.Descend(odd, riff, SGFourCC("odd ")));
    // Skipping the 4-byte form type at dataOffset puts the position on the first child, the "odd "
    // chunk.
    ASSERT_TRUE(reader.Seek(riff.dataOffset + 4));
    ASSERT_TRUE(reader.Descend(odd, riff, SGFourCC("odd ")));
    EXPECT_EQ(odd.size, 3u);
    // One byte past the end of the file must be refused.
    EXPECT_FALSE(reader.Seek(file.size() + 1));
}

TEST(RiffReader, MalformedSizesNeverLeaveTheFile) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        bool riffFound;
        bool dataFound;
        std::uint32_t availableData;
    };
    // The third argument of Chunk and Riff declares a size in place of the real one, which is how
    // each case forges a size. availableData is the count of bytes actually present: a data chunk
    // declaring 1000 or 0xffffffff bytes over 4 or 2 real ones reports 4 or 2.
    const Case cases[] = {
        {"empty file", {}, false, false, 0},
        {"header cut short", {'R', 'I', 'F', 'F', 4, 0}, false, false, 0},
        {"form type missing", Chunk("RIFF", {}, 4), false, false, 0},
        {"data size beyond the file", Riff("WAVE", Chunk("data", {1, 2, 3, 4}, 1000)), true, true, 4},
        {"huge data size", Riff("WAVE", Chunk("data", {1, 2}, 0xffffffff)), true, true, 2},
        {"huge chunk before data", Riff("WAVE", Concat({Chunk("junk", {}, 0xfffffffe), Chunk("data", {1, 2})})),
         true, false, 0},
        {"zero-sized chunks before data",
         Riff("WAVE", Concat({Chunk("a   ", {}), Chunk("b   ", {}), Chunk("data", {5, 6})})), true, true, 2},
        {"RIFF size shorter than its content", Riff("WAVE", Chunk("data", {1, 2}), 4), true, false, 0},
        {"data header cut short", Concat({Riff("WAVE", {}, 12), Bytes{'d', 'a', 't', 'a', 2}}), true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SGRiffReader reader;
        ASSERT_TRUE(reader.Open(dir.Write("case.riff", c.bytes)));
        SGRiffChunk riff, data;
        ASSERT_EQ(reader.FindRiff(riff), c.riffFound);
        // Without a RIFF chunk there is nothing to descend into.
        if (!c.riffFound) continue;
        ASSERT_EQ(reader.Descend(data, riff, SGFourCC("data")), c.dataFound);
        // Whether or not data was found, skipping a huge declared size must not leave the position
        // past the end of the file.
        EXPECT_LE(reader.Position(), reader.FileSize());
        if (c.dataFound) EXPECT_EQ(reader.AvailableData(data), c.availableData);
    }
}

TEST(RiffReader, OpensOnlyRegularFiles) {
    TempDir dir;
    SGRiffReader reader;
    EXPECT_FALSE(reader.Open(""));
    EXPECT_FALSE(reader.Open(dir.Path("missing.wav")));
    EXPECT_FALSE(reader.Open(dir.Path("")));  // the directory itself
    EXPECT_FALSE(reader.Open("/dev/null")) << "a device is not a file";
    // Once every Open has failed the reader holds no file, so FindRiff fails and Read returns zero
    // bytes.
    SGRiffChunk riff;
    EXPECT_FALSE(reader.FindRiff(riff));
    unsigned char b;
    EXPECT_EQ(reader.Read(&b, 1), 0u);
}

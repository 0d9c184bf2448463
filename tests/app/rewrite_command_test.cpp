/*
 * Runs the program with --rewrite input output, which reads a document and writes it out again,
 * then checks the written bytes, the exit status and the error text. Each run uses the fixture's
 * own configuration directory. The output always has CRLF line ends and the current .twp 0.5
 * header, whatever the input used. Documents without a visual1 section get a default layout. A
 * failure to read or write exits with status 1 and creates no output file.
 */
#include <gtest/gtest.h>

#include "document_test_support.h"

namespace {
// Builds a twenty-entry preset list whose first entry is the given text and whose other nineteen
// are empty braces, the shape that follows a contraption's properties in the lines below.
std::string PresetsWithFirst(const std::string& first) {
    std::string s = "{ " + first;
    for (int i = 1; i < 20; ++i) s += ", {  }";
    return s + " }";
}

class RewriteCommand : public testing::Test {
protected:
    ProgramResult Rewrite(const std::string& input, const std::string& output) {
        return RunTarnwave({"--rewrite", input, output}, config.Path());
    }
    TempDir dir, config;
};
}  // namespace

TEST_F(RewriteCommand, ReproducesTheWorkedExampleByteForByte) {
    // The example holds a SoundOut contraption, so it can only be read once that kind has a maker.
    if (!TContraptionFactory::Instance().FindMaker("SoundOut"))
        GTEST_SKIP() << "the SoundOut kind is not registered yet; this runs once it is";
    const std::string example =
        ".twp 0.5\r\n"
        "tempo:\r\n"
        "\t120\r\n"
        "visual1:\r\n"
        "\t300\r\n"
        "\t1\r\n"
        "\t1\r\n"
        "contraptions:\r\n"
        "\tRingAM\tRingAM_1\t{ 440, 0 }\t" + EmptyPresets() + "{ }{ 40 60 F Z Z 0 0 Z Z Z Z  }\t\r\n"
        "\tSoundOut\tSoundOut\t{ \"\", 0, 0, 0, 1000 }\t" + EmptyPresets() + "{ }{ 100 200 F Z Z 0 0 Z Z Z Z  }\t\r\n"
        "connections:\r\n"
        "\tRingAM_1\t0\tSoundOut\t0\r\n"
        "end\r\n";
    WriteFile(dir / "example.twp", example);
    const ProgramResult r = Rewrite(dir / "example.twp", dir / "out.twp");
    ASSERT_EQ(r.status, 0) << r.err;
    // A document already in the current form comes back unchanged, byte for byte.
    EXPECT_EQ(ReadFile(dir / "out.twp"), example);
}

TEST_F(RewriteCommand, WritesWhatItReadsWithCrLfAndTheCurrentHeader) {
    const std::string body =
        "tempo:\n\t87\nvisual1:\n\t410\n\t1\n\t0\ncontraptions:\n"
        "\tTestGen\tTestGen_3\t{ 0.75, 261.626, 1 }\t" + PresetsWithFirst("{ 0.5, 440, 0 }") +
        "{ }{ 20 30 T Z Z 140 260 Z Z Z Z  }\t\n" +
        ContraptionLine("RingAM", "RingAM_1", "{ 1000, 1 }", 20, 120) +
        ContraptionLine("M2Buss", "M2Buss_1", "{  }", 200, 120) +
        ContraptionLine("S12Buss", "S12Buss_2", "{  }", 200, 220) +
        "connections:\n"
        "\tTestGen_3\t0\tRingAM_1\t0\n"
        "\tRingAM_1\t0\tM2Buss_1\t1\n"
        "\tM2Buss_1\t0\tS12Buss_2\t9\n"
        "end\n";
    // The old header, with trailing text, is replaced by the current one; the rest must come
    // through unchanged apart from the line ends.
    WriteFile(dir / "old.twp", ".twp 0.4 made long ago\n" + body);
    const ProgramResult r = Rewrite(dir / "old.twp", dir / "new.twp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(ReadFile(dir / "new.twp"), CrLf(".twp 0.5\n" + body));

    // Its own output reads back to itself.
    const ProgramResult again = Rewrite(dir / "new.twp", dir / "again.twp");
    ASSERT_EQ(again.status, 0) << again.err;
    // Rewriting the rewritten output changes nothing, so what is written reads back to the same
    // document.
    EXPECT_EQ(ReadFile(dir / "again.twp"), ReadFile(dir / "new.twp"));
}

TEST_F(RewriteCommand, DocumentsWithoutVisualSectionGetTheWindowsDefaultLayout) {
    struct Case {
        const char* name;
        std::string input;
        std::string visual;
    };
    // Without visual1, the first layout value is 180, or the splitter value when a splitter
    // section is present, and both flags are 1. Empty contraptions and connections sections are
    // still written.
    const Case cases[] = {
        {"none", ".twp 0.2\ntempo:\n\t1\nend\n", "\t180\r\n\t1\r\n\t1\r\n"},
        {"splitter only", ".twp 0.3\r\nsplitter:\r\n\t250\r\ntempo:\r\n\t240\r\nend\r\n", "\t250\r\n\t1\r\n\t1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "in.twp", c.input);
        const ProgramResult r = Rewrite(dir / "in.twp", dir / "out.twp");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string out = ReadFile(dir / "out.twp");
        // The layout is searched for rather than compared against the whole file, since only it
        // and the empty sections that follow matter here.
        EXPECT_NE(out.find("visual1:\r\n" + c.visual + "contraptions:\r\nconnections:\r\nend\r\n"), std::string::npos)
            << out;
    }
}

TEST_F(RewriteCommand, UnreadableInputsAndUnwritableOutputsExitWithStatusOne) {
    WriteFile(dir / "text.twp", "Dear diary,\n");
    WriteFile(dir / "newer.twp", ".twp 1.2\nend\n");
    WriteFile(dir / "good.twp", ".twp 0.5\nend\n");
    struct Case {
        std::string input, output, message;
    };
    // Four failures: a file that does not exist, a file without the header, a header newer than
    // 0.5, and an output path inside a directory that does not exist.
    const Case cases[] = {
        {dir / "missing.twp", dir / "out1.twp", "An error occurred while opening the document.\n"},
        {dir / "text.twp", dir / "out2.twp", "The specified file is not a Tarnwave document."},
        {dir / "newer.twp", dir / "out3.twp",
         "The specified document was created by a newer version of Tarnwave and cannot be opened."},
        {dir / "good.twp", dir / "no/such/dir/out4.twp", "An error occurred while saving the document.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ProgramResult r = Rewrite(c.input, c.output);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A failed read or write must not leave a partial output file behind.
        EXPECT_FALSE(std::filesystem::exists(c.output));
    }
}

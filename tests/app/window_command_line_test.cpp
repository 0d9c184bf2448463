/*
 * Tests ParseWindowCommandLine. The first argument that names an existing file becomes the
 * document. The /startdacs, /startadcs and /startclock switches match regardless of case. The
 * first bad argument stops parsing, with an error giving its one-based position and its text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/windowcommandline.h"
#include "app_test_support.h"

namespace {
struct Expected {
    std::string document;  // relative to the temporary directory ("" = none)
    bool dacs, adcs, clock;
    std::string error;     // "" = none
};
}  // namespace

TEST(WindowCommandLine, DocumentsSwitchesAndErrors) {
    TempDir dir;
    WriteFile(dir / "song.twp", "x");
    WriteFile(dir / "other.twp", "x");
    const std::string song = dir / "song.twp", other = dir / "other.twp", missing = dir / "gone.twp";
    struct Case {
        std::vector<std::string> args;
        Expected expected;
    };
    // Switch order does not matter: /startclock given before /startdacs still starts the clock.
    const Case cases[] = {
        {{}, {"", false, false, false, ""}},
        {{song, "/startdacs", "/startclock"}, {"song.twp", true, false, true, ""}},
        {{"/STARTCLOCK", "/StartDacs", song}, {"song.twp", true, false, true, ""}},
        {{song, "/startadcs", "/startdacs"}, {"song.twp", true, true, false, ""}},
        // Audio in and the clock need /startdacs.
        {{song, "/startclock", "/startadcs"}, {"song.twp", false, false, false, ""}},
        {{song, other}, {"song.twp", false, false, false, "Bad command line parameter number 2: \"" + other + "\""}},
        {{"/bogus"}, {"", false, false, false, "Bad command line parameter number 1: \"/bogus\""}},
        // What was parsed before the fault stays; what follows is not read.
        {{"/startdacs", song, "/fast", "/startclock"},
         {"song.twp", true, false, false, "Bad command line parameter number 3: \"/fast\""}},
        // A missing document is ignored and does not take the place of the document.
        {{missing, other}, {"other.twp", false, false, false, ""}},
        {{"/startdac"}, {"", false, false, false, "Bad command line parameter number 1: \"/startdac\""}},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const TWindowCommandLine parsed = ParseWindowCommandLine(c.args);
        // Expected documents are named relative to the temporary directory, so they are joined to
        // it here; an empty name means no document.
        EXPECT_EQ(parsed.document, c.expected.document.empty() ? "" : dir / c.expected.document);
        EXPECT_EQ(parsed.startDACs, c.expected.dacs);
        EXPECT_EQ(parsed.startADCs, c.expected.adcs);
        EXPECT_EQ(parsed.startClock, c.expected.clock);
        EXPECT_EQ(parsed.error.value_or(""), c.expected.error);
    }
}

TEST(WindowCommandLine, KeepsTheDirectoryAsTyped) {
    TempDir dir;
    WriteFile(dir / "sub/song.twp", "x");
    // The path is returned as typed, with the .. and the double slash left in place.
    const std::string typed = dir.Path() + "/sub/../sub//song.twp";
    EXPECT_EQ(ParseWindowCommandLine(std::vector<std::string>{typed}).document, typed);
    // A directory is not a document.
    EXPECT_EQ(ParseWindowCommandLine(std::vector<std::string>{dir / "sub"}).document, "");
}

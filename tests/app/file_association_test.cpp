/*
 * Checks that registering the file association writes the desktop entry and the MIME package into
 * a data directory only where a file is missing or differs, returning how many files it wrote. It
 * also checks that a data directory nobody can write to gives a count of zero rather than a
 * failure. Finally it checks that program paths are quoted as the desktop entry's Exec line
 * requires.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/fileassociation.h"
#include "app_test_support.h"

TEST(FileAssociation, WritesOnlyWhatIsMissingOrDifferent) {
    TempDir data;
    const std::string program = "/opt/tarnwave/bin/tarnwave";
    // A first registration into an empty directory must write every file FileAssociationFiles
    // lists for this program. The second registration finds them all identical and writes none.
    const int all = static_cast<int>(FileAssociationFiles(program).size());
    EXPECT_EQ(RegisterFileAssociation(program, data.Path(), false), all);
    EXPECT_EQ(RegisterFileAssociation(program, data.Path(), false), 0);

    const std::string desktop = ReadFile(data / "applications/tarnwave.desktop");
    EXPECT_NE(desktop.find("Exec=/opt/tarnwave/bin/tarnwave %f\n"), std::string::npos);
    EXPECT_NE(desktop.find("MimeType=application/x-tarnwave-document;\n"), std::string::npos);
    const std::string mime = ReadFile(data / "mime/packages/tarnwave.xml");
    EXPECT_NE(mime.find("<glob pattern=\"*.twp\"/>"), std::string::npos);
    EXPECT_NE(mime.find("<comment>Tarnwave Document</comment>"), std::string::npos);

    // A changed file is put right again; the others are left alone.
    WriteFile(data / "mime/packages/tarnwave.xml", "stale");
    // Only the overwritten MIME package is counted, so the count is per file written, not per
    // call.
    EXPECT_EQ(RegisterFileAssociation(program, data.Path(), false), 1);
    // Another program path changes the desktop entry only.
    EXPECT_EQ(RegisterFileAssociation("/usr/bin/tarnwave", data.Path(), false), 1);
}

TEST(FileAssociation, AnUnwritablePlaceIsNoFailure) {
    TempDir data;
    // Files where the directories belong: nothing can be written, even by root.
    for (const char* name : {"mime", "applications", "icons"}) WriteFile(data / name, "in the way");
    EXPECT_EQ(RegisterFileAssociation("/usr/bin/tarnwave", data.Path(), false), 0);
    // A data directory that does not exist and cannot be created also gives zero rather than an
    // error.
    EXPECT_EQ(RegisterFileAssociation("/usr/bin/tarnwave", "/proc/no/such/place", false), 0);
}

TEST(FileAssociation, ExecQuotingFollowsTheDesktopEntryRules) {
    EXPECT_EQ(DesktopExecQuoted("/usr/bin/tarnwave"), "/usr/bin/tarnwave");
    EXPECT_EQ(DesktopExecQuoted("/home/a b/tarnwave"), "\"/home/a b/tarnwave\"");
    // A dollar sign forces quoting and is escaped: without the C++ escapes, the expected text is
    // "/x/\\$y" inside double quotes, with two backslashes before the dollar.
    EXPECT_EQ(DesktopExecQuoted("/x/$y"), "\"/x/\\\\$y\"");
}

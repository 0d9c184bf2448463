/*
 * Tests the recent-documents list. It holds at most ten paths, newest first, and a re-added path
 * moves to the front instead of appearing twice. Paths are compared exactly. The list persists in
 * the given configuration directory, where it reads File_0 to File_9 and writes them back
 * renumbered without gaps.
 */
#include <gtest/gtest.h>

#include "app/reloadmanager.h"
#include "app/settings.h"
#include "app_test_support.h"

TEST(ReloadManager, KeepsTenMostRecentFirstAndMovesRepeats) {
    TempDir config;
    {
        NXReloadManager list(config.Path());
        EXPECT_TRUE(list.Files().empty());
        // Adding 0 through 10 leaves 10 at the front and pushes 0, the eleventh and oldest, off
        // the end.
        for (int i = 0; i < 11; ++i) list.AddFile("/docs/" + std::to_string(i) + ".twp");
        ASSERT_EQ(list.Files().size(), 10u);
        EXPECT_EQ(list.Files().front(), "/docs/10.twp");
        EXPECT_EQ(list.Files().back(), "/docs/1.twp");  // the oldest, 0, dropped out
        list.AddFile("/docs/5.twp");
        ASSERT_EQ(list.Files().size(), 10u);
        EXPECT_EQ(list.Files()[0], "/docs/5.twp");
        EXPECT_EQ(list.Files()[1], "/docs/10.twp");
        list.AddFile("/docs/5.TWP");  // comparison is exact
        EXPECT_EQ(list.Files()[1], "/docs/5.twp");
        // A caption is the index after an ampersand, then a space and the path.
        EXPECT_EQ(list.Caption(0), "&0 /docs/5.TWP");
        EXPECT_EQ(list.Caption(9), "&9 /docs/2.twp");
    }
    // The first list has been destroyed, so this one sees only what it left in the settings.
    NXReloadManager again(config.Path());
    ASSERT_EQ(again.Files().size(), 10u);
    EXPECT_EQ(again.Files()[0], "/docs/5.TWP");
    EXPECT_EQ(again.Files()[9], "/docs/2.twp");
}

TEST(ReloadManager, ReadsPresentValuesInOrderAndRemovesStaleOnes) {
    TempDir config;
    {
        TSettingsStore store(config.Path());
        store.WriteString(SettingsKeyClosedFiles, "File_0", "/a.twp");
        store.WriteString(SettingsKeyClosedFiles, "File_3", "/b.twp");  // a gap is skipped
        store.WriteString(SettingsKeyClosedFiles, "File_9", "/c.twp");
        store.WriteString(SettingsKeyClosedFiles, "File_10", "/never.twp");
    }
    {
        NXReloadManager list(config.Path());
        EXPECT_EQ(list.Files(), (std::vector<std::string>{"/a.twp", "/b.twp", "/c.twp"}));
    }
    TSettingsStore store(config.Path());
    // The three values read are written back as File_0 to File_2, so the one from File_9 now sits
    // at File_2 and the old File_3 and File_9 entries are gone.
    EXPECT_EQ(store.ReadString(SettingsKeyClosedFiles, "File_2").value_or(""), "/c.twp");
    EXPECT_FALSE(store.ValueExists(SettingsKeyClosedFiles, "File_3"));
    EXPECT_FALSE(store.ValueExists(SettingsKeyClosedFiles, "File_9"));
}

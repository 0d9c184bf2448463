/*
 * Tests the settings store. Values are kept per key in <config>/Fenwright/Tarnwave.ini. Typed
 * reads give nothing for absent or ill-formed values. Single values and whole keys can be deleted.
 * The configuration directory is chosen from XDG_CONFIG_HOME, then HOME. Each store syncs before
 * another store opens the same file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/settings.h"
#include "app_test_support.h"

TEST(SettingsStore, ValuesLiveUnderTheVersionGroupOfTheUsersIniFile) {
    TempDir config;
    {
        TSettingsStore store(config.Path());
        EXPECT_EQ(store.FileName(), config / "Fenwright/Tarnwave.ini");
        store.WriteBool(SettingsKeyMainWindow, "Maximized", true);
        store.WriteInt(SettingsKeyMainWindow, "Left", -12);
        store.WriteString(SettingsKeyClosedFiles, "File_0", "/music/a song.twp");
        store.WriteInt(SettingsKeyOutStream, "BufferSize", 8192);
        EXPECT_TRUE(store.Sync());
    }
    const std::string ini = ReadFile(config / "Fenwright/Tarnwave.ini");
    // The version group's name appears in the file, and integers are stored as readable text.
    EXPECT_NE(ini.find("0.7"), std::string::npos) << ini;
    EXPECT_NE(ini.find("8192"), std::string::npos) << ini;

    TSettingsStore store(config.Path());
    EXPECT_EQ(store.ReadBool(SettingsKeyMainWindow, "Maximized"), true);
    EXPECT_EQ(store.ReadInt(SettingsKeyMainWindow, "Left"), -12);
    EXPECT_EQ(store.ReadString(SettingsKeyClosedFiles, "File_0"), "/music/a song.twp");
    EXPECT_EQ(store.ReadInt(SettingsKeyOutStream, "BufferSize"), 8192);
    EXPECT_TRUE(store.KeyExists(SettingsKeyMainWindow));
    EXPECT_FALSE(store.KeyExists(SettingsKeyInStream));
    // Left comes first although it was written after Maximized.
    EXPECT_EQ(store.ValueNames(SettingsKeyMainWindow), (std::vector<std::string>{"Left", "Maximized"}));

    // Absent values and values of the wrong form read as nothing.
    EXPECT_FALSE(store.ReadInt(SettingsKeyMainWindow, "Top"));
    // A path is neither an integer nor a boolean, so both reads give nothing.
    EXPECT_FALSE(store.ReadInt(SettingsKeyClosedFiles, "File_0"));
    EXPECT_FALSE(store.ReadBool(SettingsKeyClosedFiles, "File_0"));

    store.DeleteValue(SettingsKeyMainWindow, "Left");
    store.DeleteKey(SettingsKeyClosedFiles);
    ASSERT_TRUE(store.Sync());
    // A fresh store shows that the deletions were written to the file, not only applied in memory.
    TSettingsStore again(config.Path());
    EXPECT_FALSE(again.ValueExists(SettingsKeyMainWindow, "Left"));
    EXPECT_TRUE(again.ValueExists(SettingsKeyMainWindow, "Maximized"));
    EXPECT_FALSE(again.KeyExists(SettingsKeyClosedFiles));
}

TEST(SettingsStore, TheConfigDirectoryFollowsXdgConfigHomeThenHome) {
    TempDir home;
    // HOME points at a temporary directory so that the fallback path is predictable.
    ScopedEnv homeEnv("HOME", home.Path().c_str());
    struct Case {
        const char* xdg;
        std::string expected;
    };
    // An unset, empty or relative XDG_CONFIG_HOME falls back to HOME/.config.
    const Case cases[] = {
        {"/somewhere/config", "/somewhere/config"},
        {nullptr, home / ".config"},
        {"relative/config", home / ".config"},  // not absolute: ignored, as the base directory rules say
        {"", home / ".config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(TSettingsStore::DefaultConfigDirectory(), c.expected);
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", home.Path().c_str());
    // The default constructor takes its directory from DefaultConfigDirectory, here the XDG value.
    TSettingsStore store;
    EXPECT_EQ(store.FileName(), home / "Fenwright/Tarnwave.ini");
}

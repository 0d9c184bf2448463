/*
 * Tests how sound file names are stored in documents and found again. A full path is stored
 * relative to the first directory that holds it, checking the document directory, then the listed
 * sound directories, then the program's directory. A stored name is looked up in that same order.
 * The tests also cover the starting directories of the three file dialogs and their fallbacks, the
 * mouse-up handler, JoinPath, and loading and saving the directory list as Path_N values in the
 * settings.
 */
#include <gtest/gtest.h>

#include "app/settings.h"
#include "framework/soundfilepaths.h"
#include "app_test_support.h"

namespace {
// Songs/ holds the document, Songs/Drums/kick.wav a sound beside it; A/ and B/
// are the listed directories (both hold snare.wav), P/ is the program's
// directory, Outside/ is none of them.
class SoundFilePathsTest : public testing::Test {
protected:
    // Every file holds only the four bytes RIFF; the tests look at names and existence, not
    // content.
    void SetUp() override {
        for (const char* f : {"Songs/Drums/kick.wav", "Songs/both.wav", "A/snare.wav", "A/both.wav", "B/snare.wav",
                              "B/hat.wav", "P/tone.wav", "P/hat.wav", "Outside/x.wav"})
            WriteFile(dir / f, "RIFF");
        // The program directory is taken from the program file's path, so P/tarnwave gives P/.
        paths.SetProgramFile(dir / "P/tarnwave");
        paths.SetSoundFileDirectories({dir / "A/", dir / "B"});  // "/" is added where missing
        // This is given the document's own path; its directory, Songs/, is what counts.
        paths.SetDocumentDirectory(dir / "Songs/song.twp");
    }
    TempDir dir;
    TSoundFilePaths paths;
};
}  // namespace

TEST_F(SoundFilePathsTest, StoredNamesAreRelativeToTheFirstDirectoryThatHoldsThem) {
    // Both listed entries now end in a slash, including B, which was given without one.
    EXPECT_EQ(paths.SoundFileDirectories(), (std::vector<std::string>{dir / "A/", dir / "B/"}));
    EXPECT_EQ(paths.ProgramDirectory(), dir / "P/");
    struct Case {
        std::string full, stored;
    };
    const Case cases[] = {
        {dir / "Songs/Drums/kick.wav", "Drums/kick.wav"},  // subdirectories stay in the name
        {dir / "Songs/both.wav", "both.wav"},              // the document directory comes first
        {dir / "A/snare.wav", "snare.wav"},
        {dir / "B/snare.wav", "snare.wav"},
        {dir / "P/tone.wav", "tone.wav"},
        {dir / "Outside/x.wav", dir / "Outside/x.wav"},  // in none of them: the full path
        {dir / "Songs/", dir / "Songs/"},                // the directory itself is not inside it
        {dir / "songs/Drums/kick.wav", dir / "songs/Drums/kick.wav"},  // names differ in case here
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        // A name found in none of the directories comes back as the full path unchanged, so it
        // later resolves as an absolute name.
        EXPECT_EQ(paths.MakeRelative(c.full), c.stored);
    }
}

TEST_F(SoundFilePathsTest, StoredNamesResolveInDocumentListedThenProgramOrder) {
    struct Case {
        std::string stored, resolved;
        bool exists;
    };
    // Lookup goes to the document directory, then the listed directories in order, then the
    // program directory. A name found nowhere comes back with its backslashes turned into slashes
    // and reports that it does not exist.
    const Case cases[] = {
        {"Drums/kick.wav", dir / "Songs/Drums/kick.wav", true},
        {"Drums\\kick.wav", dir / "Songs/Drums/kick.wav", true},  // written on the other desktop system
        {"both.wav", dir / "Songs/both.wav", true},               // document directory before the list
        {"snare.wav", dir / "A/snare.wav", true},                 // the earlier listed directory wins
        {"hat.wav", dir / "B/hat.wav", true},                     // the list before the program directory
        {"tone.wav", dir / "P/tone.wav", true},
        {dir / "Outside/x.wav", dir / "Outside/x.wav", true},  // an absolute name resolves to itself
        {"missing.wav", "missing.wav", false},
        {"Drums\\missing.wav", "Drums/missing.wav", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(paths.ResolvePath(c.stored), c.resolved);
        // SoundFileExists agrees with whether resolution found a file.
        EXPECT_EQ(paths.SoundFileExists(c.stored), c.exists);
    }
}

TEST_F(SoundFilePathsTest, ACopiedSongDirectoryFindsItsCopiedSounds) {
    // This is stored as Drums/kick.wav, relative to Songs/.
    const std::string stored = paths.MakeRelative(dir / "Songs/Drums/kick.wav");
    std::filesystem::create_directories(dir / "Copy");
    std::filesystem::copy(dir / "Songs", dir / "Copy/Songs", std::filesystem::copy_options::recursive);
    paths.SetDocumentDirectory(dir / "Copy/Songs/song.twp");
    // After the document directory changes to the copy, the same stored name resolves inside the
    // copy, not the original.
    EXPECT_EQ(paths.ResolvePath(stored), dir / "Copy/Songs/Drums/kick.wav");
}

TEST(SoundFileDialogDirectories, FallBackToTheDocumentDirectoryThenTheProgramDirectory) {
    TSoundFilePaths paths;
    paths.SetProgramFile("/opt/tarnwave/bin/tarnwave");
    // With no dialog directory set, all three fall back to the program file's directory, without a
    // trailing slash.
    EXPECT_EQ(paths.DocumentDialogDirectory(), "/opt/tarnwave/bin");
    EXPECT_EQ(paths.SoundFileDialogDirectory(), "/opt/tarnwave/bin");
    EXPECT_EQ(paths.OutputDialogDirectory(), "/opt/tarnwave/bin");
    EXPECT_FALSE(paths.DocumentDirectory().has_value());  // unset until a document is opened or written

    // A dialog directory is set from a file path and keeps that file's directory. The document one
    // also serves the other two dialogs until they are set.
    paths.SetDocumentDialogDirectory("/home/me/songs/a.twp");
    EXPECT_EQ(paths.DocumentDialogDirectory(), "/home/me/songs");
    EXPECT_EQ(paths.SoundFileDialogDirectory(), "/home/me/songs");
    EXPECT_EQ(paths.OutputDialogDirectory(), "/home/me/songs");

    paths.SetSoundFileDialogDirectory("/samples/loops/l.wav");
    paths.SetOutputDialogDirectory("/renders/out.wav");
    EXPECT_EQ(paths.SoundFileDialogDirectory(), "/samples/loops");
    EXPECT_EQ(paths.OutputDialogDirectory(), "/renders");
    EXPECT_EQ(paths.DocumentDialogDirectory(), "/home/me/songs");

    // A file at the root keeps / as its directory rather than an empty string.
    paths.SetOutputDialogDirectory("/root.wav");
    EXPECT_EQ(paths.OutputDialogDirectory(), "/");
    paths.SetSoundFileDialogDirectory("");  // unset again
    // Once cleared, the sound file dialog falls back to the document dialog directory again.
    EXPECT_EQ(paths.SoundFileDialogDirectory(), "/home/me/songs");

    int swallowed = 0;
    paths.SwallowMouseUp();  // no handler yet: nothing happens
    // The handler runs once for each SwallowMouseUp call.
    paths.SetSwallowMouseUpHandler([&] { ++swallowed; });
    paths.SwallowMouseUp();
    EXPECT_EQ(swallowed, 1);
    // JoinPath puts exactly one slash between the parts, even when the first part is the root.
    EXPECT_EQ(JoinPath("/", "Untitled.twp"), "/Untitled.twp");
    EXPECT_EQ(JoinPath("/home/me", "*.twp"), "/home/me/*.twp");
}

// Load reads Path_0, Path_1 and so on and stops at the first absent index, so Path_3 after the gap
// at Path_2 is never read. A slash is added to entries that lack one, and the loaded list replaces
// the old one.
TEST(SoundFileDirectorySettings, LoadStopsAtTheFirstMissingIndexAndSaveDropsSurplusEntries) {
    TempDir config;
    {
        TSettingsStore store(config.Path());
        store.WriteString(SettingsKeySoundFilePaths, "Path_0", "/samples/drums/");
        store.WriteString(SettingsKeySoundFilePaths, "Path_1", "/samples/loops");
        store.WriteString(SettingsKeySoundFilePaths, "Path_3", "/samples/never/");
        ASSERT_TRUE(store.Sync());
    }
    TSoundFilePaths paths;
    paths.SetSoundFileDirectories({"/old/"});
    paths.Load(TSettingsStore(config.Path()));
    EXPECT_EQ(paths.SoundFileDirectories(), (std::vector<std::string>{"/samples/drums/", "/samples/loops/"}));

    {
        TSettingsStore store(config.Path());
        store.DeleteValue(SettingsKeySoundFilePaths, "Path_3");
        store.WriteString(SettingsKeySoundFilePaths, "Path_2", "/samples/third/");
        paths.SetSoundFileDirectories({"/only/"});
        // Save writes Path_0 for the single entry and removes the surplus Path_2 written just
        // before.
        paths.Save(store);
        ASSERT_TRUE(store.Sync());
    }
    TSettingsStore store(config.Path());
    EXPECT_EQ(store.ValueNames(SettingsKeySoundFilePaths), (std::vector<std::string>{"Path_0"}));
    EXPECT_EQ(store.ReadString(SettingsKeySoundFilePaths, "Path_0"), "/only/");

    TSoundFilePaths fresh;
    fresh.SetSoundFileDirectories({"/x/"});
    // Loading from a directory with no settings file empties the list rather than keeping /x/.
    fresh.Load(TSettingsStore((config / "nothing-here")));  // no key: the list is empty
    EXPECT_TRUE(fresh.SoundFileDirectories().empty());
}

// Recovery copies: a window's copy of its unsaved work, kept while it runs and
// claimed by the next start once it is gone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/recovery.h"
#include "app_test_support.h"

namespace {

// The smallest whole document, with CRLF line ends; its last line is "end", which the "no end
// line" case cuts off.
constexpr const char* Text = ".twp 0.5\r\ntempo:\r\n\t120\r\ncontraptions:\r\nconnections:\r\nend\r\n";

std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload turns a missing directory into an empty list instead of an
    // exception; sorting keeps the result independent of directory order.
    for (const auto& e : std::filesystem::directory_iterator(directory, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A copy of the given text left by a window that is gone.
std::string LeaveCopy(const std::string& directory, const std::string& document, std::int64_t savedAt,
                      const std::string& text = Text) {
    // The store is destroyed on return without Remove, the same way a window that has gone away
    // leaves its files, so the next claim offers them.
    TRecoveryStore store(directory);
    EXPECT_TRUE(store.Write(document, text, savedAt));
    return store.CopyPath();
}

}  // namespace

TEST(RecoveryDirectory, IsTarnwaveInTheUsersStateDirectory) {
    // A value for XDG_STATE_HOME (null means unset) and the directory expected with HOME fixed
    // below.
    struct Case {
        const char* xdg;
        const char* expected;
    };
    const Case cases[] = {
        {"/xdg/state", "/xdg/state/tarnwave"},
        {"relative/state", "/home/someone/.local/state/tarnwave"},  // only an absolute path counts
        {"", "/home/someone/.local/state/tarnwave"},
        {nullptr, "/home/someone/.local/state/tarnwave"},
    };
    ScopedEnv home("HOME", "/home/someone");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        // Set inside the loop, so each case sees only its own value.
        ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
        EXPECT_EQ(DefaultRecoveryDirectory(), c.expected);
    }
}

TEST(RecoveryStore, KeepsItsCopyToItselfWhileItRunsAndLeavesItToTheNextStart) {
    TempDir dir;
    const std::string directory = dir / "state/tarnwave";
    auto store = std::make_unique<TRecoveryStore>(directory);
    EXPECT_FALSE(store->HasCopy());
    store->Remove();
    // Remove on a store that never wrote must not create the directory.
    EXPECT_FALSE(std::filesystem::exists(directory)) << "a window without changes writes nothing";

    ASSERT_TRUE(store->Write(dir / "song.twp", "first", 100));
    // The second write replaces both the text and the time of the first, as the reads of text and
    // savedAt below show.
    ASSERT_TRUE(store->Write(dir / "song.twp", Text, 1700000000));
    EXPECT_TRUE(store->HasCopy());
    EXPECT_EQ(ReadFile(store->CopyPath()), Text);
    // The text, its description and the lock: no temporary file stays behind.
    EXPECT_EQ(Names(directory).size(), 3u);
    struct stat s {};
    ASSERT_EQ(::stat(directory.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0700u) << "documents may be private";

    // A living store still holds its lock, so even a claim in the same process skips its copy.
    EXPECT_TRUE(ClaimOrphanedCopies(directory).empty()) << "its window still runs";

    store.reset();  // the window is gone without removing its copy
    std::vector<TOrphanedCopy> copies = ClaimOrphanedCopies(directory);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].Whole());
    EXPECT_EQ(copies[0].Text(), Text);
    EXPECT_EQ(copies[0].Copy().documentPath, dir / "song.twp");
    EXPECT_EQ(copies[0].Copy().savedAt, 1700000000);
    // While a TOrphanedCopy holds a claim, a second claim gets nothing.
    EXPECT_TRUE(ClaimOrphanedCopies(directory).empty()) << "claimed by one start, not offered by another";

    // Destroying the claims without Discard releases them and keeps the files, so the next claim
    // finds the copy again.
    copies.clear();  // released undecided: the next start finds it again
    copies = ClaimOrphanedCopies(directory);
    ASSERT_EQ(copies.size(), 1u);
    // Discard deletes the text, its description and its lock.
    copies[0].Discard();
    EXPECT_TRUE(Names(directory).empty());
    EXPECT_TRUE(ClaimOrphanedCopies(directory).empty());
}

TEST(RecoveryStore, RemoveLeavesNothingAndTheNextWriteStartsAgain) {
    TempDir dir;
    const std::string directory = dir / "state";
    TRecoveryStore store(directory);
    // An empty document path stands for an untitled document, as the offer text for "" shows.
    ASSERT_TRUE(store.Write("", Text, 5));
    store.Remove();
    EXPECT_FALSE(store.HasCopy());
    EXPECT_TRUE(Names(directory).empty());
    ASSERT_TRUE(store.Write("", Text, 6));
    EXPECT_EQ(Names(directory).size(), 3u);
    // The store is still alive, so its renewed copy is not an orphan.
    EXPECT_TRUE(ClaimOrphanedCopies(directory).empty());
}

TEST(RecoveryStore, TwoWindowsKeepTwoCopies) {
    TempDir dir;
    TRecoveryStore first(dir.Path()), second(dir.Path());
    ASSERT_TRUE(first.Write("/a.twp", "a", 1));
    ASSERT_TRUE(second.Write("/b.twp", "b", 2));
    // Two stores in one directory get distinct copy paths, and removing one leaves the other's
    // three files in place.
    EXPECT_NE(first.CopyPath(), second.CopyPath());
    EXPECT_EQ(ReadFile(first.CopyPath()), "a");
    EXPECT_EQ(ReadFile(second.CopyPath()), "b");
    second.Remove();
    EXPECT_EQ(ReadFile(first.CopyPath()), "a");
    EXPECT_EQ(Names(dir.Path()).size(), 3u);
}

TEST(RecoveryStore, DocumentPathsOfAnyCharacterComeBackAbsolute) {
    TempDir dir;
    // Read before any copy is written, to form the absolute path expected for the relative case.
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string written, read;
    };
    // The names hold spaces, CR and LF, backslashes, UTF-8 and "=saved=", which looks like the
    // key=value lines of a description; each must come back byte for byte.
    const Case cases[] = {
        {"", ""},
        {"/music/a song.twp", "/music/a song.twp"},
        {"/music/two\nlines\r.twp", "/music/two\nlines\r.twp"},
        {"/music/back\\slash\\n.twp", "/music/back\\slash\\n.twp"},
        {"/music/d\xc3\xa9j\xc3\xa0 vu.twp", "/music/d\xc3\xa9j\xc3\xa0 vu.twp"},
        {"/music/=saved=1.twp", "/music/=saved=1.twp"},
        {"relative/song.twp", cwd + "/relative/song.twp"},  // the next start may run elsewhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        LeaveCopy(dir.Path(), c.written, 42);
        std::vector<TOrphanedCopy> copies = ClaimOrphanedCopies(dir.Path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].Copy().documentPath, c.read);
        EXPECT_EQ(copies[0].Copy().savedAt, 42);
        // Discarding each case's copy leaves exactly one copy for the next claim.
        copies[0].Discard();
    }
}

TEST(RecoveryStore, AWriteThatFailsReportsIt) {
    TempDir dir;
    WriteFile(dir / "file", "not a directory");
    // The store's directory would sit under a regular file, so it cannot be created, and Write
    // must report false.
    TRecoveryStore store(dir / "file/tarnwave");
    EXPECT_FALSE(store.Write("", Text, 1));
    EXPECT_FALSE(store.HasCopy());
}

TEST(OrphanedCopies, DamagedAndLeftoverFilesNeverStopTheStart) {
    struct Case {
        const char* name;
        std::optional<std::string> text;  // the copy; none: no such file
        std::optional<std::string> info;  // its description; none: no such file
        bool lock;                        // a lock file
        bool offered;
        bool whole;
        std::string document;  // as offered
    };
    const std::string full = Text, lf = ".twp 0.5\ntempo:\n\t120\nend\n";
    // Ten bytes of non-document data, given an explicit length because they contain NUL bytes.
    const std::string binary("\x7f" "ELF\x02\x01\x01\0\0\0", 10);
    // Only a text file leads to an offer; a missing or garbled description leaves the document
    // path empty, and a missing lock changes nothing.
    const Case cases[] = {
        {"whole", full, "document=/a.twp\nsaved=7\n", true, true, true, "/a.twp"},
        {"LF line ends", lf, "document=/a.twp\n", true, true, true, "/a.twp"},
        {"cut short", full.substr(0, full.size() / 2), "document=/a.twp\n", true, true, false, "/a.twp"},
        {"no end line", full.substr(0, full.size() - 5), "document=/a.twp\n", true, true, false, "/a.twp"},
        {"not a document", binary, "document=/a.twp\n", true, true, false, "/a.twp"},
        {"empty", std::string(), "document=/a.twp\n", true, true, false, "/a.twp"},
        {"no description", full, std::nullopt, true, true, true, ""},
        {"garbled description", full, std::string("\0\xff\xfe=\n\\", 6), true, true, true, ""},
        {"no lock file", full, "document=/a.twp\n", false, true, true, "/a.twp"},
        {"description only", std::nullopt, "document=/a.twp\n", true, false, false, ""},
        {"lock only", std::nullopt, std::nullopt, true, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // All three files share one base name and differ only in their suffixes.
        const std::string base = dir / "123-456-0";
        if (c.text) WriteFile(base + ".twp", *c.text);
        if (c.info) WriteFile(base + ".info", *c.info);
        if (c.lock) WriteFile(base + ".lock", "");
        std::vector<TOrphanedCopy> copies = ClaimOrphanedCopies(dir.Path());
        ASSERT_EQ(copies.size(), c.offered ? 1u : 0u);
        if (!c.offered) {
            // A description or lock without a text is deleted by the claim itself.
            EXPECT_TRUE(Names(dir.Path()).empty()) << "a leftover without a text holds no work";
            continue;
        }
        EXPECT_EQ(copies[0].Whole(), c.whole);
        // Only a whole copy yields its text; a damaged one yields an empty string.
        EXPECT_EQ(copies[0].Text(), c.whole ? *c.text : std::string());
        EXPECT_EQ(copies[0].Copy().documentPath, c.document);
        // With no "saved=" line the time falls back to the file's own, which is never 0.
        EXPECT_GT(copies[0].Copy().savedAt, 0) << "without a time of its own, the file's";
        // Even a damaged or nameless copy must produce an offer text.
        EXPECT_FALSE(RecoveryOfferText(copies[0].Copy()).empty());
        copies[0].Discard();
        EXPECT_TRUE(Names(dir.Path()).empty());
    }
    // A missing directory yields no copies rather than an error.
    EXPECT_TRUE(ClaimOrphanedCopies("/nonexistent/tarnwave").empty());
}

TEST(OrphanedCopies, ComeNewestFirstAndNameTheirDocumentAndTime) {
    TempDir dir;
    LeaveCopy(dir.Path(), "/older.twp", 1000);
    // Copies come sorted by saved time, newest first (3000, 2000, 1000), not by the order they
    // were written.
    LeaveCopy(dir.Path(), "", 3000);
    LeaveCopy(dir.Path(), "/newer.twp", 2000);
    std::vector<TOrphanedCopy> copies = ClaimOrphanedCopies(dir.Path());
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0].Copy().documentPath, "");
    EXPECT_EQ(copies[1].Copy().documentPath, "/newer.twp");
    EXPECT_EQ(copies[2].Copy().documentPath, "/older.twp");

    struct TzBack {
        // Declared before tz, so it is destroyed after TZ has been restored, and tzset then
        // rereads the original zone.
        ~TzBack() { tzset(); }  // after TZ is back
    } tzBack;
    const ScopedEnv tz("TZ", "UTC");
    // tzset makes the C library use TZ=UTC now, so times are formatted in UTC: 1000 seconds become
    // 00:16:40 and 3000 become 00:50:00.
    tzset();
    EXPECT_EQ(RecoveryTimeText(1700000000), "2023-11-14 22:13:20");
    EXPECT_EQ(RecoveryOfferText(copies[2].Copy()),
              "Tarnwave was not closed normally. A recovery copy of the document \"/older.twp\" made at "
              "1970-01-01 00:16:40 holds changes that were not saved.\n\nRestore opens them as unsaved changes of "
              "the document; Discard deletes the copy.");
    // An empty document path is described as "an untitled document" instead of as a quoted path.
    EXPECT_EQ(RecoveryOfferText(copies[0].Copy()),
              "Tarnwave was not closed normally. A recovery copy of an untitled document made at 1970-01-01 00:50:00 "
              "holds changes that were not saved.\n\nRestore opens them as unsaved changes of the document; Discard "
              "deletes the copy.");
    // A damaged copy gets a different message, asking only whether to discard it; 2000 seconds
    // format as 00:33:20.
    EXPECT_EQ(RecoveryDamagedText(copies[1].Copy()),
              "A recovery copy of the document \"/newer.twp\" made at 1970-01-01 00:33:20 was found, but it is "
              "damaged and cannot be restored.\n\nDiscard it?");
}

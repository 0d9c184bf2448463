/*
 * Checks that saving through NXDocumentManager either replaces the file whole or fails without
 * touching it. The helpers simulate failures: one drops root so that directory permissions apply,
 * and one caps file size so that a write runs out of room. Every failure case expects a false
 * result, the document still modified and at its path, an error message, an unchanged directory
 * listing and the old contents.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "document_test_support.h"

namespace {
// The files in a directory, by name.
std::vector<std::string> Listing(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing directory gives an empty listing instead of an
    // exception, which the missing-directory case relies on.
    for (const auto& e : std::filesystem::directory_iterator(directory, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs f without the power to write where permissions forbid it: as root, the
// permission checks would not apply, so the effective user becomes nobody.
void WithoutRootPrivileges(const std::function<void()>& f) {
    const bool root = ::geteuid() == 0;
    if (root) ASSERT_EQ(::seteuid(65534), 0);
    f();
    // Only the effective user changed, so the real and saved users stay root and switching back is
    // allowed.
    if (root) ASSERT_EQ(::seteuid(0), 0);
}

// Lets no file grow beyond a few bytes: a disk that fills up halfway through a save.
void WithFullDisk(const std::function<void()>& f) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64;
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    // The signal is ignored before the limit takes effect; under the default action, a write past
    // 64 bytes would end the test process.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    f();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previousHandler);
}
}  // namespace

TEST_F(DocumentTest, AFailedSaveKeepsTheOldFileAndTheChanges) {
    struct Case {
        const char* name;
        std::string path;  // where the document is saved
        std::function<void(const std::function<void()>&)> around;
        std::function<void()> prepare;
    };
    const std::string readOnly = dir / "readonly";
    const Case cases[] = {
        {"directory without write permission", readOnly + "/song.twp", WithoutRootPrivileges,
         [&] {
             ::chmod(dir.Path().c_str(), 0755);  // reachable for the unprivileged user
             ::chmod(readOnly.c_str(), 0555);
         }},
        {"directory that does not exist", dir / "nowhere/song.twp", [](const std::function<void()>& f) { f(); }, [] {}},
        {"disk full halfway", dir / "full/song.twp", WithFullDisk, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = std::filesystem::path(c.path).parent_path();
        const std::string old = "old contents of the document\n";
        // Every case except the missing directory gets its directory and an old file that the
        // failed save must preserve.
        if (std::string(c.name) != "directory that does not exist") {
            std::filesystem::create_directories(directory);
            ::chmod(directory.c_str(), 0755);
            WriteFile(c.path, old);
        }
        // This runs after the old file exists, so the read-only directory still contains it.
        c.prepare();
        const std::vector<std::string> before = Listing(directory);

        document.Clear();
        view.AddNode(10, 10, *TContraptionFactory::Instance().CreateByKind(&engine, "TestGen", ""));
        document.SetPath(c.path);
        document.SetTempo(111);
        ASSERT_TRUE(document.Modified());
        NXDocumentManager manager(nullptr, &document);
        bool saved = true;
        // Only the save runs inside the helper, so the size limit or lowered privileges never
        // affect setup or the checks.
        c.around([&] { saved = manager.Save(); });

        EXPECT_FALSE(saved);
        EXPECT_TRUE(document.Modified());
        EXPECT_EQ(document.Path(), c.path);
        ASSERT_FALSE(view.Messages().empty());
        EXPECT_EQ(view.Messages().back(), "An error occurred while saving the document.\n");
        EXPECT_EQ(Listing(directory), before);  // no half-written file left beside it
        // The listing is empty only where the directory does not exist, so in that case there is
        // no old file to compare.
        if (!before.empty()) EXPECT_EQ(ReadFile(c.path), old);
    }
}

TEST_F(DocumentTest, ASaveReplacesTheFileWholeKeepingItsPermissions) {
    WriteFile(dir / "song.twp", "old\n");
    ASSERT_EQ(::chmod((dir / "song.twp").c_str(), 0640), 0);
    view.AddNode(10, 10, *TContraptionFactory::Instance().CreateByKind(&engine, "TestGen", ""));
    document.SetPath(dir / "song.twp");
    NXDocumentManager manager(nullptr, &document);
    document.SetTempo(111);
    ASSERT_TRUE(manager.Save());
    EXPECT_FALSE(document.Modified());
    EXPECT_EQ(ReadFile(dir / "song.twp"), Written());
    // No temporary or backup file is left beside the replaced one.
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"song.twp"});
    struct stat st {};
    ASSERT_EQ(::stat((dir / "song.twp").c_str(), &st), 0);
    // The new file keeps the 0640 mode of the file it replaced instead of getting a default mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(view.Messages().empty());
}

// The program finds its window module and its examples beside it in the build
// tree, or where the install step puts them relative to bin/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/installlayout.h"
#include "app_test_support.h"

namespace fs = std::filesystem;

namespace {
std::string Normal(const std::string& path) { return fs::path(path).lexically_normal().string(); }
}  // namespace

TEST(InstallLayout, TheInstalledPartsLieBesideBinUnderTheSamePrefix) {
    // bin/../lib/<multiarch>/tarnwave/ and bin/../share/tarnwave/: the prefix
    // can move, the parts stay where the program looks.
    const std::string module = InstalledWindowModulePath(), examples = InstalledExamplesPath();
    EXPECT_EQ(module.rfind("../lib/", 0), 0u) << module;
    EXPECT_NE(module.find("/tarnwave/tarnwave-window.so"), std::string::npos) << module;
    EXPECT_EQ(examples, "../share/tarnwave/examples");
}

TEST(InstallLayout, TheWindowModuleIsLookedForBesideTheProgramFirstThenWhereItIsInstalled) {
    TempDir prefix;
    const std::vector<std::string> candidates = WindowModuleCandidates(prefix / "bin");
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], prefix / "bin/tarnwave-window.so");
    EXPECT_EQ(Normal(candidates[1]), Normal(prefix / ("bin/" + std::string(InstalledWindowModulePath()))));
    EXPECT_EQ(Normal(candidates[1]).rfind(prefix / "lib/", 0), 0u) << candidates[1];
}

TEST(InstallLayout, TheExamplesAreFoundInTheBuildTreeOrTheInstalledTreeAndListedByName) {
    TempDir prefix;
    fs::create_directories(prefix / "bin");
    EXPECT_EQ(FindExamplesDirectory(prefix / "bin"), "") << "none yet";

    const std::string installed = Normal(prefix / ("bin/" + std::string(InstalledExamplesPath())));
    WriteFile(installed + "/trip.twp", ".twp 0.5\r\n");
    WriteFile(installed + "/groove.twp", ".twp 0.5\r\n");
    WriteFile(installed + "/sounds/kick.wav", "RIFF");
    fs::create_directories(installed + "/folder.twp");  // not a document
    EXPECT_EQ(FindExamplesDirectory(prefix / "bin"), installed);
    EXPECT_EQ(ListExamples(installed), (std::vector<std::string>{installed + "/groove.twp", installed + "/trip.twp"}));

    // A build tree's copy beside the program wins over an installed one.
    fs::create_directories(prefix / "bin/examples");
    EXPECT_EQ(FindExamplesDirectory(prefix / "bin"), prefix / "bin/examples");
    EXPECT_TRUE(ListExamples(prefix / "bin/examples").empty());
    EXPECT_TRUE(ListExamples("").empty());
    EXPECT_TRUE(ListExamples(prefix / "missing").empty());
}

// The program opens its window from a module loaded beside it; the modes without
// a window run without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app_test_support.h"

TEST(WindowModule, TheProgramOpensItsWindowFromTheModuleAndReportsItsAbsence) {
    TempDir config;
    const std::string shot = config / "window.png";
    const ProgramResult window = RunTarnwave({TARNWAVE_SOURCE_DIR "/examples/demo.twp", "--screenshot", shot}, config.Path());
    EXPECT_EQ(window.status, 0) << window.err;
    EXPECT_TRUE(std::filesystem::exists(shot)) << "no window was shown: " << window.err;

    // A copy of the program alone, without the module.
    const std::string alone = config / "tarnwave";
    std::filesystem::copy_file(TARNWAVE_BINARY, alone);
    const ProgramResult missing = RunProgram(alone, {}, config.Path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("the main window cannot be opened: tarnwave-window.so was not found"),
              std::string::npos)
        << missing.err;
    const ProgramResult version = RunProgram(alone, {"--version"}, config.Path());
    EXPECT_EQ(version.status, 0) << "the modes without a window need no module";
}

// The manual page covers every option the program's usage names, and groff
// reads it without a warning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app_test_support.h"

namespace {
// The path is fixed at build time from TARNWAVE_SOURCE_DIR, so the page is read from the source
// tree, not from an installed copy.
const std::string ManualPage = TARNWAVE_SOURCE_DIR "/doc/tarnwave.1";

// The page's text with roff's escaped hyphens as plain ones.
std::string PageText() {
    std::string text = ReadFile(ManualPage), plain;
    // Roff writes a literal hyphen as "\-", so "\-\-bars" on the page must become "--bars" before
    // it can match the option names printed by --help.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
        plain += text[i];
    }
    return plain;
}

std::set<std::string> Options(const std::string& text) {
    // Matches names of a double dash, a lowercase letter, then lowercase letters and hyphens, plus
    // words starting "/start" and more lowercase letters; the set keeps each name once however
    // often it appears.
    static const std::regex option(R"((--[a-z][a-z-]*|/start[a-z]+))");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without PATH the search falls back to /usr/bin then /bin; directories are tried in order and
    // the first one holding the name wins.
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (std::filesystem::exists(dir + "/" + name)) return dir + "/" + name;
    return {};
}
}  // namespace

TEST(ManualPage, EveryOptionOfTheUsageIsDescribedAndNoOtherIs) {
    TempDir config;
    const ProgramResult help = RunTarnwave({"--help"}, config.Path());
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> usage = Options(help.out), page = Options(PageText());
    // A floor on the count keeps the two loops below from passing when the pattern matches nothing
    // in the usage.
    EXPECT_GE(usage.size(), 14u) << help.out;
    for (const std::string& o : usage) EXPECT_TRUE(page.count(o)) << o << " is missing from the manual page";
    // Checking both directions means the page can neither miss an option nor describe one the
    // program no longer offers.
    for (const std::string& o : page) EXPECT_TRUE(usage.count(o)) << o << " is not in --help";
    // Every exit status the usage names has its entry.
    for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n"}) EXPECT_NE(PageText().find(status), std::string::npos);
}

TEST(ManualPage, GroffFormatsItWithoutAWarning) {
    const std::string groff = FindInPath("groff");
    ASSERT_FALSE(groff.empty()) << "groff (groff-base, installed by scripts/setup.sh) is needed";
    TempDir config;
    // -man loads the man macros, -Tutf8 picks the output device, -ww turns on all warnings and -z
    // throws the formatted text away, so only diagnostics reach stderr.
    const ProgramResult r = RunProgram(groff, {"-man", "-Tutf8", "-ww", "-z", ManualPage}, config.Path());
    EXPECT_EQ(r.status, 0);
    // Warnings go to stderr, so any text there fails the check even when groff exits with status
    // 0.
    EXPECT_EQ(r.err, "");
}

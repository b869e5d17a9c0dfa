// SPDX-License-Identifier: GPL-3.0-or-later
// help_test.cpp -- --help names every long option the parser takes; --help, --version, hints
// and exit codes as a person at a terminal meets them
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "shell/options.h"
#include "test_util.h"

namespace {

TEST(Help, ListsEveryOptionTheParserTakes) {
    std::string out, error;
    char prog[] = "kyvel", help[] = "--help";
    char* argv[] = {prog, help};
    ASSERT_EQ(ParseLongOptions(2, argv, &out, &error), kParseDone);
    ResetOptions();
    // The parser's own list: every name of its option table.
    const std::string source = testutil::ReadFile(KYVEL_SOURCE_DIR "/src/shell/options.cpp");
    const std::regex name("\\{\"(--[a-z-]+)\", k[A-Za-z]+,");
    int found = 0;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), name); it != std::sregex_iterator();
         ++it) {
        ++found;
        const std::string option = (*it)[1];
        EXPECT_NE(out.find("  " + option), std::string::npos) << option << " is missing from --help";
    }
    EXPECT_GT(found, 10);
}

// What a person meets at the terminal: the GNU forms of --help and --version, a hint for the
// switches people type by habit, and exit codes that tell bad input (2) from a display or
// device that cannot be used (1).
TEST(Help, ProgramAnswersAsALinuxProgramDoes) {
    struct Case {
        const char* args;
        int exitCode;
        std::vector<const char*> out, err;
    };
    const Case cases[] = {
        {"--version", 0, {"kyvel 4.30\n", "Copyright (C) ", "GNU GPL version 3 or later", "NO WARRANTY"}, {}},
        {"--help",
         0,
         {"Usage: kyvel [/s | /c | /p ID | /a]", "Report bugs to: https://", "home page: <https://",
          "flashing"},
         {}},
        // The switch parser ends on other letters, as a screen saver's must, but not in silence.
        {"-h", 0, {}, {"kyvel --help"}},
        {"-version", 0, {}, {"kyvel --version"}},
        {"--bogus", 2, {}, {"unknown option '--bogus'"}},
        {"--window=big", 2, {}, {"not a size"}},
        // No display: the device, not the input, is at fault.
        {"--window", 1, {}, {"no display"}},
        {"--root", 1, {}, {"needs an X display"}},
        {"--window-id=0x200001", 1, {}, {"needs an X display"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        testutil::TempDir dir;
        std::string out;
        const auto r = testutil::RunKyvelWith(dir, "", c.args, &out);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const char* s : c.out) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
        for (const char* s : c.err) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
        // Every complaint is one line.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(out.find("HWND"), std::string::npos);
    }
}

TEST(Help, AHelpThatCannotBeWrittenSaysSo) {
    testutil::TempDir dir;
    const std::string err = dir.path + "/err";
    const int st = std::system(("'" KYVEL_BINARY "' --help >/dev/full 2>'" + err + "'").c_str());
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_NE(testutil::ReadFile(err).find("kyvel: cannot write to standard output: "), std::string::npos);
}

}  // namespace

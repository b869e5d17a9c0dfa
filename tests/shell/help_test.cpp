// SPDX-License-Identifier: GPL-3.0-or-later
// help_test.cpp -- --help names every long option the parser takes
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "shell/options.h"
#include "test_util.h"

namespace {

TEST(Help, ListsEveryOptionTheParserTakes) {
    std::string out, error;
    char prog[] = "kyvel", help[] = "--help";
    char* argv[] = {prog, help};
    ASSERT_EQ(ParseLongOptions(2, argv, &out, &error), kParseDone);
    ResetOptions();
    // The parser's own list: every name it compares an argument with.
    const std::string source = testutil::ReadFile(KYVEL_SOURCE_DIR "/src/shell/options.cpp");
    const std::regex name("name == \"(--[a-z-]+)\"");
    int found = 0;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), name); it != std::sregex_iterator(); ++it) {
        ++found;
        const std::string option = (*it)[1];
        EXPECT_NE(out.find("  " + option), std::string::npos) << option << " is missing from --help";
    }
    EXPECT_GT(found, 10);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// profile_test.cpp -- INI profile functions: defaults, case-insensitive names, in-place
// replacement, appending keys and sections, creating the file
#include <gtest/gtest.h>

#include "platform/profile.h"
#include "test_util.h"

using testutil::TempDir;

namespace {

// Both tests work on a fresh temporary directory. The first read here comes before the file
// exists, so a missing file must give the default just as a missing key or section does.
TEST(Profile, ReadsWithDefaultsAndCaseInsensitiveNames) {
    TempDir dir;
    const std::string path = dir / "k.ini";
    const char* p = path.c_str();
    char buf[64];
    // The count returned leaves out the terminator: "dflt" gives 4.
    EXPECT_EQ(Profile_GetString("S", "k", "dflt", buf, sizeof buf, p), 4u);  // no file
    EXPECT_STREQ(buf, "dflt");
    // The text mixes CRLF and LF endings and puts spaces around one key and its value, so the
    // exact match on "0.500000" below also proves the trimming.
    testutil::WriteFile(path,
                        "[PRESET 7]\r\n x_center = 0.500000 \nmode=12\nneg=-3x\n"
                        "[CUSTOM MESSAGES]\nMESSAGE 7=hello world\nq=\"quoted\"\n");
    EXPECT_GT(Profile_GetString("preset 7", "X_CENTER", "-999", buf, sizeof buf, p), 0u);
    EXPECT_STREQ(buf, "0.500000");
    EXPECT_EQ(Profile_GetInt("PRESET 7", "mode", 5, p), 12);
    // Reading the number stops at the first character that is no digit, so "-3x" gives -3 and not
    // the default 0.
    EXPECT_EQ(Profile_GetInt("PRESET 7", "neg", 0, p), -3);
    EXPECT_EQ(Profile_GetInt("PRESET 7", "wave", 1, p), 1);  // missing key
    EXPECT_EQ(Profile_GetInt("PRESET 8", "mode", 5, p), 5);  // missing section
    Profile_GetString("custom messages", "message 7", "NOT FOUND", buf, sizeof buf, p);
    EXPECT_STREQ(buf, "hello world");
    Profile_GetString("CUSTOM MESSAGES", "q", "", buf, sizeof buf, p);
    EXPECT_STREQ(buf, "quoted");
    char small[6];
    // Six bytes hold five characters and the terminator, so "hello world" is cut to "hello" and
    // the count is what was copied, 5, not the full 11.
    EXPECT_EQ(Profile_GetString("CUSTOM MESSAGES", "MESSAGE 7", "", small, sizeof small, p), 5u);
    EXPECT_STREQ(small, "hello");
}

TEST(Profile, WritesInPlaceAppendsAndCreates) {
    TempDir dir;
    // Nothing here makes "sub", so the first write has to create the directory as well as the
    // file.
    const std::string path = dir / "sub/k.ini";
    const char* p = path.c_str();
    ASSERT_TRUE(Profile_WriteString("PRESET 3", "x_center", "0.500000", p));
    ASSERT_TRUE(Profile_WriteString("PRESET 3", "mode", "5", p));
    ASSERT_TRUE(Profile_WriteString("PRESET 4", "mode", "6", p));
    ASSERT_TRUE(Profile_WriteString("preset 3", "X_CENTER", "0.250000", p));  // replaced in place
    ASSERT_TRUE(Profile_WriteString("PRESET 3", "wave", "2", p));             // end of its section
    // Comparing the whole file shows that no key or section was written twice. The spelling
    // already in the file stays although the call said "preset 3" and "X_CENTER", and wave goes
    // above the blank line before PRESET 4.
    EXPECT_EQ(testutil::ReadFile(path),
              "[PRESET 3]\nx_center=0.250000\nmode=5\nwave=2\n\n[PRESET 4]\nmode=6\n");
}

}  // namespace

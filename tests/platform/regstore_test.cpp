// SPDX-License-Identifier: GPL-3.0-or-later
// regstore_test.cpp -- the REGEDIT4 settings file: parsing, in-place updates, kept lines,
// atomic replacement
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"
#include "platform/regstore.h"
#include "test_util.h"

using testutil::TempDir;

namespace {

struct RegTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        testutil::UseConfigDir(dir);
        Reg_SetReadOnly(false);
    }
};

TEST_F(RegTest, AbsentFileOrKeyIsNoKey) {
    RegKey key;
    EXPECT_FALSE(Reg_OpenKey(&key));
    testutil::MakeDirs(dir.path + "/config/kyvel");
    testutil::WriteFile(SettingsPath(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"a\"=dword:1\n");
    EXPECT_FALSE(Reg_OpenKey(&key));
}

TEST_F(RegTest, ReadsValuesOfBothTypes) {
    testutil::WriteSettings(dir,
                            "\"A\"=dword:000001ae\r\n"
                            "\"Neg\"=dword:ffffffff\n"
                            "\"Short\"=hex:01,01\n"
                            "\"Guid\"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff\n"
                            "\"Bad\"=dword:zz\n"
                            "\"Quo\\\"te\"=dword:00000007\n");
    RegKey key;
    ASSERT_TRUE(Reg_OpenKey(&key));
    int32_t v = 0;
    EXPECT_TRUE(Reg_QueryDword(key, "A", &v));
    EXPECT_EQ(v, 430);
    EXPECT_TRUE(Reg_QueryDword(key, "neg", &v));  // names match without regard to case
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(Reg_QueryDword(key, "Short", &v));
    EXPECT_EQ(v, 257);
    EXPECT_FALSE(Reg_QueryDword(key, "Bad", &v));
    EXPECT_FALSE(Reg_QueryDword(key, "Missing", &v));
    EXPECT_FALSE(Reg_QueryDword(key, "Guid", &v));  // 16 bytes do not fit a DWORD
    EXPECT_TRUE(Reg_QueryDword(key, "Quo\"te", &v));
    EXPECT_EQ(v, 7);
    uint8_t g[16];
    EXPECT_TRUE(Reg_QueryBinary(key, "Guid", g, 16));
    EXPECT_EQ(g[15], 0xff);
    EXPECT_FALSE(Reg_QueryBinary(key, "Short", g, 16));
    Reg_CloseKey(&key);
}

// The settings dialog's process runs in the user's locale. In Turkish, 'I' is not an upper-case
// 'i', yet names written in another case than ours are still ours: read, and updated in place
// rather than written a second time.
TEST_F(RegTest, NamesMatchWithoutCaseInATurkishLocale) {
    const std::string locales = dir / "locales";
    const std::string make = "localedef -i tr_TR -f UTF-8 '" + locales + "/tr_TR.UTF-8' >/dev/null 2>&1";
    if (std::system(("mkdir -p '" + locales + "' && " + make).c_str()) != 0)
        GTEST_SKIP() << "no tr_TR locale source (the locales package)";
    setenv("LOCPATH", locales.c_str(), 1);
    const bool turkish = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
    const bool dotless = turkish && std::tolower('I') != 'i';
    if (turkish) {
        testutil::WriteSettings(dir, "\"ICURSOUNDDRIVER\"=dword:00000002\n");
        std::string text = testutil::ReadFile(SettingsPath());
        const size_t at = text.find("rovuruzodiduzivi");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 16, "ROVURUZODIDUZIVI");
        testutil::WriteFile(SettingsPath(), text);
        RegKey key;
        const bool opened = Reg_OpenKey(&key);
        int32_t v = 0;
        const bool read = opened && Reg_QueryDword(key, "iCurSoundDriver", &v);
        if (opened) {
            Reg_SetDword(&key, "iCurSoundDriver", 3);
            Reg_CloseKey(&key);
        }
        std::setlocale(LC_ALL, "C");
        EXPECT_TRUE(opened);
        EXPECT_TRUE(read);
        EXPECT_EQ(v, 2);
        const std::string after = testutil::ReadFile(SettingsPath());
        // One line for the value, in its place under the one key line.
        EXPECT_EQ(after,
                  "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\ROVURUZODIDUZIVI]\n"
                  "\"iCurSoundDriver\"=dword:00000003\n");
    }
    unsetenv("LOCPATH");
    ASSERT_TRUE(turkish);
    ASSERT_TRUE(dotless) << "the locale made does not fold 'I' as Turkish does";
}

TEST_F(RegTest, UpdatesInPlaceKeepsUnknownLinesAndLeavesNoTemporaryFile) {
    testutil::WriteSettings(dir, "; a comment\n\"B\"=dword:00000001\n\"C\"=dword:00000002\n");
    RegKey key;
    Reg_CreateKey(&key);
    Reg_SetDword(&key, "b", 5);
    Reg_SetDword(&key, "D", -2);
    ASSERT_TRUE(Reg_CloseKey(&key));
    EXPECT_EQ(testutil::ReadFile(SettingsPath()),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n; a comment\n"
              "\"b\"=dword:00000005\n\"C\"=dword:00000002\n\"D\"=dword:fffffffe\n");
    DIR* d = opendir((dir.path + "/config/kyvel").c_str());
    ASSERT_NE(d, nullptr);
    int files = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++files;
    closedir(d);
    EXPECT_EQ(files, 1);
}

// A file that cannot be read for now (every descriptor in use) is not "unreadable": it is never
// set aside, nothing is written, and the close says the settings were not saved.
TEST_F(RegTest, AFileThatCannotBeReadForNowStaysAsItIs) {
    testutil::WriteSettings(dir, "\"B\"=dword:00000001\n");
    const std::string before = testutil::ReadFile(SettingsPath());
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 256;  // few descriptors to use up
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> held;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
    const int openErrno = errno;
    RegKey key;
    Reg_CreateKey(&key);
    Reg_SetDword(&key, "B", 5);
    const bool closed = Reg_CloseKey(&key);
    for (int fd : held) close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_EQ(openErrno, EMFILE);
    EXPECT_FALSE(closed);
    EXPECT_NE(key.message.find("cannot read"), std::string::npos) << key.message;
    EXPECT_EQ(testutil::ReadFile(SettingsPath()), before);
    EXPECT_FALSE(testutil::FileExists(SettingsPath() + ".bad"));
}

TEST_F(RegTest, CreatesTheFileWithItsHeader) {
    RegKey key;
    Reg_CreateKey(&key);
    const uint8_t g[16] = {0, 0x1f};
    Reg_SetBinary(&key, "DDrawDeviceGUID", g, 16);
    ASSERT_TRUE(Reg_CloseKey(&key));
    EXPECT_EQ(testutil::ReadFile(SettingsPath()),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n"
              "\"DDrawDeviceGUID\"=hex:00,1f,00,00,00,00,00,00,00,00,00,00,00,00,00,00\n");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// files_test.cpp -- where per-user files live and how they are replaced: no shared fallback
// folder, links kept, devices and pipes written in place, settings files in every form the
// registry editors write kept whole, unreadable ones set aside
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/regstore.h"
#include "test_util.h"

using testutil::TempDir;

namespace {

struct EnvGuard {
    std::string name, old;
    bool had;
    explicit EnvGuard(const char* n) : name(n), had(std::getenv(n) != nullptr) {
        if (had) old = std::getenv(n);
    }
    ~EnvGuard() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(Paths, WithoutHomeTheHomeComesFromThePasswordDatabaseNeverTmp) {
    EnvGuard home("HOME"), cfg("XDG_CONFIG_HOME"), state("XDG_STATE_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(HomeDir(), pw->pw_dir);
        EXPECT_EQ(ConfigDir(), std::string(pw->pw_dir) + "/.config/kyvel");
        EXPECT_EQ(DebugLogPath(), std::string(pw->pw_dir) + "/.local/state/kyvel/k_debug.txt");
    }
}

// A user the password database does not know, without HOME: no configuration folder at all,
// and the program says so instead of using /tmp.
TEST(Paths, AUserWithoutAnyHomeGetsNoConfigurationFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user with no password entry";
    uid_t uid = 54321;
    while (getpwuid(uid)) ++uid;
    TempDir dir;
    chmod(dir.path.c_str(), 0777);
    const std::string out = dir / "out.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_STATE_HOME");
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
        const bool empty = HomeDir().empty() && ConfigDir().empty() && SettingsPath().empty() &&
                           ProfilePath().empty() && DebugLogPath().empty();
        const bool refused = !WriteFileAtomic(SettingsPath(), "x") &&
                             !Profile_WriteString("S", "k", "v", ProfilePath().c_str());
        _exit(empty && refused ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A file the user cannot read (left by a run as root, say) is never replaced by a save that
// would know only the keys it writes: the save fails and says why, and the file stays whole.
TEST(Paths, AFileThatCannotBeReadIsNeverReplaced) {
    TempDir dir;
    // A read that fails part-way is a failure, not a shorter file.
    std::string text;
    EXPECT_FALSE(ReadWholeFile(dir.path, &text));
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    chmod(dir.path.c_str(), 0777);
    const std::string ini = dir / "kyvel.ini";
    const std::string before = "[CUSTOM MESSAGES]\nMESSAGE 1=hello\n\n[PRESET 2]\nwave=3\n";
    testutil::WriteFile(ini, before);
    chmod(ini.c_str(), 0600);
    uid_t uid = 54321;
    while (getpwuid(uid)) ++uid;
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
        const bool refused = !Profile_WriteString("PRESET 1", "wave", "1", ini.c_str()) && errno == EACCES;
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testutil::ReadFile(ini), before);
}

TEST(Paths, LinkedFilesKeepTheirLinkAndTheTargetIsReplaced) {
    TempDir dir;
    testutil::MakeDirs(dir / "dotfiles");
    testutil::MakeDirs(dir / "config");
    testutil::WriteFile(dir / "dotfiles/kyvel.ini", "[A]\nk=1\n");
    chmod((dir / "dotfiles/kyvel.ini").c_str(), 0644);
    ASSERT_EQ(symlink("../dotfiles/kyvel.ini", (dir / "config/kyvel.ini").c_str()), 0);
    ASSERT_TRUE(Profile_WriteString("A", "k", "2", (dir / "config/kyvel.ini").c_str()));
    struct stat st;
    ASSERT_EQ(lstat((dir / "config/kyvel.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testutil::ReadFile(dir / "dotfiles/kyvel.ini"), "[A]\nk=2\n");
    ASSERT_EQ(stat((dir / "dotfiles/kyvel.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // the file keeps its permissions
    // A link to a file not made yet: the file is made where the link points.
    ASSERT_EQ(symlink((dir.path + "/dotfiles/new.reg").c_str(), (dir / "config/settings.reg").c_str()), 0);
    ASSERT_TRUE(WriteFileAtomic(dir / "config/settings.reg", "REGEDIT4\n"));
    EXPECT_EQ(testutil::ReadFile(dir / "dotfiles/new.reg"), "REGEDIT4\n");
    ASSERT_EQ(lstat((dir / "config/settings.reg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Renaming a file over a device or a pipe would replace it: they are written in place.
TEST(Paths, PipesAndDevicesAreWrittenInPlace) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    ASSERT_TRUE(WriteFileAtomic(fifo, "{\"a\":1}\n"));
    char buf[32] = {};
    EXPECT_EQ(read(rd, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "{\"a\":1}\n");
    close(rd);
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_TRUE(WriteFileAtomic("/dev/null", "x"));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(WriteFileAtomic("/dev/full", "x"));
    EXPECT_FALSE(WriteFileAtomic(dir.path, "x"));  // a folder is refused, not replaced
}

struct RegFormsTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        testutil::UseConfigDir(dir);
        testutil::MakeDirs(dir.path + "/config/kyvel");
        Reg_SetReadOnly(false);
    }
    // Opens the file, checks the value A reads as 5, sets B, and returns the file written.
    std::string RoundTrip(const std::string& text) {
        testutil::WriteFile(SettingsPath(), text);
        RegKey key;
        EXPECT_TRUE(Reg_OpenKey(&key));
        int32_t v = 0;
        EXPECT_TRUE(Reg_QueryDword(key, "A", &v));
        EXPECT_EQ(v, 5);
        Reg_CloseKey(&key);
        Reg_CreateKey(&key);
        Reg_SetDword(&key, "B", 7);
        EXPECT_TRUE(Reg_CloseKey(&key));
        EXPECT_EQ(key.message, "");
        return testutil::ReadFile(SettingsPath());
    }
};

std::string Utf16(const std::string& ascii) {
    std::string out = "\xff\xfe";
    for (char c : ascii) out += std::string(1, c) + '\0';
    return out;
}

// The forms other editors write are read, every line is kept, and the file keeps its byte-order
// mark and its line endings.
TEST_F(RegFormsTest, EveryEditorsFormIsReadAndKept) {
    const std::string body = "[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n\"A\"=dword:00000005\n";
    const std::string added = "\"B\"=dword:00000007\n";
    struct Case {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        {"UTF-8 mark", "\xef\xbb\xbfREGEDIT4\n\n" + body, "\xef\xbb\xbfREGEDIT4\n\n" + body + added},
        {"blank first", "\n\nREGEDIT4\n\n" + body, "\n\nREGEDIT4\n\n" + body + added},
        {"comment first", "; mine\nREGEDIT4\n" + body, "; mine\nREGEDIT4\n" + body + added},
        {"version 5",
         "Windows Registry Editor Version 5.00\n\n" + body + "\n[HKEY_CURRENT_USER\\Other]\n\"Z\"=dword:1\n",
         "Windows Registry Editor Version 5.00\n\n" + body + added +
             "\n[HKEY_CURRENT_USER\\Other]\n\"Z\"=dword:1\n"},
        {"CRLF",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\r\n\"A\"=dword:00000005\r\n",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\r\n\"A\"=dword:00000005\r\n"
         "\"B\"=dword:00000007\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RoundTrip(c.in), c.out);
    }
    // What regedit exports: UTF-16 with its mark and CRLF.
    const std::string v5 =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\r\n\"A\"=dword:00000005\r\n";
    EXPECT_EQ(RoundTrip(Utf16(v5)), Utf16(v5 + "\"B\"=dword:00000007\r\n"));
}

// A file that is not a settings file is never written over: it is set aside first, and the
// message says where it went.
TEST_F(RegFormsTest, AFileWeCannotReadIsSetAsideNotReplaced) {
    for (const std::string& text :
         {std::string("<html>not settings</html>\n"), std::string("REGEDIT3\n\"A\"=dword:1\n"),
          std::string("\xff\xfe\x00\xd8", 4)}) {
        testutil::WriteFile(SettingsPath(), text);
        remove((SettingsPath() + ".bad").c_str());
        RegKey key;
        EXPECT_FALSE(Reg_OpenKey(&key));
        Reg_CreateKey(&key);
        Reg_SetDword(&key, "B", 7);
        ASSERT_TRUE(Reg_CloseKey(&key));
        EXPECT_EQ(testutil::ReadFile(SettingsPath() + ".bad"), text);
        EXPECT_EQ(testutil::ReadFile(SettingsPath()),
                  "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n\"B\"=dword:00000007\n");
        EXPECT_NE(key.message.find("kept as " + SettingsPath() + ".bad"), std::string::npos) << key.message;
    }
}

// A settings file linked into a dotfiles folder before the file there exists: the first save
// makes it where the link points, and the link stays.
TEST_F(RegFormsTest, ALinkToAFileNotMadeYetIsFollowed) {
    testutil::MakeDirs(dir / "dotfiles");
    ASSERT_EQ(symlink((dir.path + "/dotfiles/settings.reg").c_str(), SettingsPath().c_str()), 0);
    RegKey key;
    EXPECT_FALSE(Reg_OpenKey(&key));
    Reg_CreateKey(&key);
    Reg_SetDword(&key, "B", 7);
    ASSERT_TRUE(Reg_CloseKey(&key));
    EXPECT_EQ(key.message, "");
    EXPECT_EQ(testutil::ReadFile(dir / "dotfiles/settings.reg"),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n\"B\"=dword:00000007\n");
    struct stat st;
    ASSERT_EQ(lstat(SettingsPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(testutil::FileExists(SettingsPath() + ".bad"));
}

TEST(ProfileFile, KeepsLineEndingsAndWritesManyKeysAtOnce) {
    TempDir dir;
    const std::string path = dir / "k.ini";
    testutil::WriteFile(path, "; mine\r\n[P]\r\na=1\r\n");
    ASSERT_TRUE(Profile_WriteStrings("P", {{"a", "2"}, {"b", "3"}}, path.c_str()));
    EXPECT_EQ(testutil::ReadFile(path), "; mine\r\n[P]\r\na=2\r\nb=3\r\n");
}

}  // namespace

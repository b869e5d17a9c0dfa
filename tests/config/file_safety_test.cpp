// SPDX-License-Identifier: GPL-3.0-or-later
// file_safety_test.cpp -- the settings and preset files under a kill at any moment, a
// read-only configuration folder and a full disk: always the old file or the new one, the lines
// we do not own kept, and one clear line when a save fails
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/preset.h"
#include "config/settings.h"
#include "core/debug_log.h"
#include "engine/engine.h"
#include "engine/palette.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/regstore.h"
#include "shell/shell.h"
#include "test_util.h"

namespace {

using testutil::TempDir;

const char* const kIniStart =
    "; my presets\n"
    "[CUSTOM MESSAGES]\n"
    "MESSAGE 1=hello\n"
    "\n"
    "[Mine]\n"
    "colour=blue\n";

const char* const kRegOther =
    "; kept by hand\n"
    "\"Someone\"=dword:00000001\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\n"
    "\"x\"=dword:00000002\n";

// The same generation g in every integer a save writes, so a section or a key made of two saves
// shows at once.
void SetGeneration(int g) {
    eng.mpCur.mode = 1 + g % 25;
    eng.mpCur.wave = g;
    eng.mpCur.magic = g;
    pal.pal_lo_band = g;
    pal.pal_hi_band = g;
    pal.pal_FXpalnum = g;
    pal.pal_curve_id_1 = g;
    pal.pal_curve_id_2 = g;
    pal.pal_curve_id_3 = g;
    for (int m = 1; m <= kNumModes; ++m) settings.modeFreq[m] = g;
}

void SeedFiles(const TempDir& dir) {
    testutil::WriteSettings(dir, kRegOther);
    testutil::WriteFile(ProfilePath(), kIniStart);
}

// What a save left: every preset section whole and of one generation, the ratings of one
// generation, and every line we do not own still there. Failures go to *why.
bool FilesConsistent(std::string* why) {
    const std::string ini = testutil::ReadFile(ProfilePath());
    if (ini.find(kIniStart) != 0) return *why = "kyvel.ini lost its own lines:\n" + ini, false;
    const char* ints[] = {"wave",         "magic",          "pal_lo_band",    "pal_hi_band",
                          "pal_FXpalnum", "pal_curve_id_1", "pal_curve_id_2", "pal_curve_id_3"};
    for (int n = 0; n < 3; ++n) {
        char sec[16];
        std::snprintf(sec, sizeof sec, "PRESET %d", n);
        char buf[64];
        if (Profile_GetString(sec, "x_center", "", buf, sizeof buf, ProfilePath().c_str()) == 0)
            continue;  // not saved yet
        const int g = Profile_GetInt(sec, "wave", -1, ProfilePath().c_str());
        for (const char* k : ints)
            if (Profile_GetInt(sec, k, -7, ProfilePath().c_str()) != g)
                return *why = std::string(sec) + " mixes saves at " + k + ":\n" + ini, false;
        if (Profile_GetString(sec, "spectrum", "", buf, sizeof buf, ProfilePath().c_str()) == 0)
            return *why = std::string(sec) + " is cut short:\n" + ini, false;
    }
    const std::string reg = testutil::ReadFile(SettingsPath());
    if (reg.find("; kept by hand\n\"Someone\"=dword:00000001\n") == std::string::npos ||
        reg.find("\n[HKEY_CURRENT_USER\\Software\\Other]\n\"x\"=dword:00000002\n") == std::string::npos)
        return *why = "settings.reg lost its own lines:\n" + reg, false;
    RegKey key;
    if (!Reg_OpenKey(&key)) return *why = "settings.reg does not open:\n" + reg, false;
    // A save of generation g writes the rating of mode 1 + g % 25 as g, and the first one fills
    // in all 25 as its g: every rating is there or none is, each one its mode's or the fill's.
    int32_t v = 0, fill = -1;
    const bool any = Reg_QueryDword(key, "mode 1freq", &v);
    for (int m = 1; m <= kNumModes; ++m) {
        char name[16];
        ModeFreqName(m, name);
        if (Reg_QueryDword(key, name, &v) != any) return *why = "ratings of two saves:\n" + reg, false;
        if (!any || 1 + v % 25 == m) continue;
        if (fill >= 0 && v != fill) return *why = "ratings of two saves:\n" + reg, false;
        fill = v;
    }
    Reg_CloseKey(&key);
    return true;
}

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

struct FileSafetyTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        testutil::UseConfigDir(dir);
        ResetSettings();
        ResetEngine();
        ResetPalette();
        ResetShell();
        ResetDebugLog();
        Reg_SetReadOnly(false);
        settings.FXW = 640;
        settings.FXH = 480;
        shell.szIniPath = ProfilePath();
        SeedFiles(dir);
    }
};

// A run killed at random moments while it saves presets and ratings over and over. Rounds:
// KYVEL_KILL_ROUNDS (make soak runs a thousand), 50 by default.
TEST_F(FileSafetyTest, KilledWhileSavingLeavesOldOrNewFiles) {
    const char* env = std::getenv("KYVEL_KILL_ROUNDS");
    const int rounds = env && std::atoi(env) > 0 ? std::atoi(env) : 50;
    std::mt19937 rng(12345);
    int generation = 0;
    for (int round = 0; round < rounds; ++round) {
        const int start = generation;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int g = start + 1;; ++g) {
                SetGeneration(g);
                FX_Save_Preset(g % 3);
                WriteModeRatings(eng.mpCur.mode);
            }
        }
        // Most kills land within a save; every fifth round waits longer, so that saves also
        // complete even where saving is slow (sanitizer builds, a loaded machine).
        const int most = round % 5 == 4 ? 200000 : 20000;
        usleep(std::uniform_int_distribution<int>(200, most)(rng));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        generation += 1000000;
        std::string why;
        ASSERT_TRUE(FilesConsistent(&why)) << "round " << round << ": " << why;
        // A kill between the temporary file and its rename leaves the temporary file; the next
        // start removes it.
        RemoveStaleTempFiles(SettingsPath());
        RemoveStaleTempFiles(ProfilePath());
        const std::set<std::string> want = {"settings.reg", "kyvel.ini"};
        const std::vector<std::string> have = FolderEntries(dir.path + "/config/kyvel");
        ASSERT_EQ(std::set<std::string>(have.begin(), have.end()), want) << "round " << round;
    }
    // The saves did happen.
    EXPECT_NE(testutil::ReadFile(ProfilePath()).find("[PRESET "), std::string::npos);
    EXPECT_NE(testutil::ReadFile(SettingsPath()).find("mode25freq"), std::string::npos);
}

// A temporary file of a writer that still runs (it holds its lock) is left alone; names that
// are not ours are never touched.
TEST_F(FileSafetyTest, StaleTemporaryFilesGoOnlyWhenTheirWriterIsGone) {
    const std::string folder = dir.path + "/config/kyvel/";
    testutil::WriteFile(folder + "kyvel.ini.tmpAb12Cd", "[PRESET 1]\nx_center=0.5\n");
    testutil::WriteFile(folder + "kyvel.ini.tmpnotours", "x");
    testutil::WriteFile(folder + "settings.reg.tmpZZZZZZ", "REGEDIT4\n");
    std::string busy;
    const int fd = CreateTempBeside(ProfilePath(), &busy);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RemoveStaleTempFiles(ProfilePath()), 1);
    EXPECT_EQ(RemoveStaleTempFiles(SettingsPath()), 1);
    EXPECT_FALSE(testutil::FileExists(folder + "kyvel.ini.tmpAb12Cd"));
    EXPECT_FALSE(testutil::FileExists(folder + "settings.reg.tmpZZZZZZ"));
    EXPECT_TRUE(testutil::FileExists(folder + "kyvel.ini.tmpnotours"));
    EXPECT_TRUE(testutil::FileExists(busy));
    close(fd);
    EXPECT_EQ(RemoveStaleTempFiles(ProfilePath()), 1);
}

// Another run starting while this one saves cleans the folder of stale temporary files: it
// must never take the temporary file of a save still under way.
TEST_F(FileSafetyTest, CleaningBesideASaveNeverFailsIt) {
    std::atomic<bool> stop{false};
    std::thread cleaner([&] {
        while (!stop) RemoveStaleTempFiles(SettingsPath());
    });
    int failed = 0;
    std::string last;
    for (int i = 0; i < 500; ++i) {
        last = "REGEDIT4\n; save " + std::to_string(i) + "\n";
        failed += !WriteFileAtomic(SettingsPath(), last);
    }
    stop = true;
    cleaner.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(testutil::ReadFile(SettingsPath()), last);
}

// Runs fn in a child process with its own mount table (so mounts made there vanish with it);
// the child's exit code is the number of failed checks, and its lines go to *err.
int InChild(const TempDir& dir, const std::function<int()>& fn, std::string* err) {
    const std::string errFile = dir / "child-stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *err = testutil::ReadFile(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Saves a preset, the ratings and the settings where no write can succeed; every file stays as
// it was and each save says once, on standard error and in the log, what went wrong.
int SaveEverythingAndCompare(const std::string& ini, const std::string& reg) {
    int failures = 0;
    SetGeneration(3);
    FX_Save_Preset(4);
    WriteModeRatings(eng.mpCur.mode);
    WriteConfigRegistry();
    failures += testutil::ReadFile(ProfilePath()) != ini;
    failures += testutil::ReadFile(SettingsPath()) != reg;
    return failures;
}

void ExpectOneLinePerSave(const std::string& err, const char* cause) {
    // Three saves, three lines, each naming the file and the cause.
    int lines = 0;
    for (char c : err) lines += c == '\n';
    EXPECT_EQ(lines, 3) << err;
    EXPECT_NE(err.find("kyvel: preset 4 not saved: cannot write " + ProfilePath() + ": " + cause),
              std::string::npos)
        << err;
    EXPECT_NE(
        err.find("kyvel: cannot write " + SettingsPath() + ": " + cause + "; the settings file is unchanged"),
        std::string::npos)
        << err;
}

TEST_F(FileSafetyTest, ReadOnlyFolderLosesNothingAndSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a read-only mount";
    const std::string ini = testutil::ReadFile(ProfilePath()), reg = testutil::ReadFile(SettingsPath());
    const std::string folder = dir.path + "/config/kyvel";
    std::string err;
    const int r = InChild(
        dir,
        [&] {
            if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                return 77;
            return SaveEverythingAndCompare(ini, reg);
        },
        &err);
    if (r == 77) GTEST_SKIP() << "no private mounts here";
    EXPECT_EQ(r, 0) << err;
    ExpectOneLinePerSave(err, "Read-only file system");
}

TEST_F(FileSafetyTest, FullDiskLosesNothingAndSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string ini = testutil::ReadFile(ProfilePath()), reg = testutil::ReadFile(SettingsPath());
    const std::string folder = dir.path + "/config/kyvel";
    std::string err;
    const int r = InChild(
        dir,
        [&] {
            // A 64 KB tmpfs over the folder, with the two files copied in and the rest filled.
            if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
            testutil::WriteFile(ProfilePath(), ini);
            testutil::WriteFile(SettingsPath(), reg);
            const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string block(4096, 'x');
            while (write(fd, block.data(), block.size()) > 0) {
            }
            while (write(fd, "x", 1) > 0) {
            }
            close(fd);
            const int failures = SaveEverythingAndCompare(ini, reg);
            // Nothing of ours but the two files is left behind.
            int extra = 0;
            for (const std::string& n : FolderEntries(folder))
                extra += n != "kyvel.ini" && n != "settings.reg" && n != "filler";
            return failures + extra;
        },
        &err);
    if (r == 77) GTEST_SKIP() << "no tmpfs mounts here";
    EXPECT_EQ(r, 0) << err;
    ExpectOneLinePerSave(err, "No space left on device");
}

// A file that is not a settings file is set aside before a save; when the disk is then too full
// for the new one, the message says that there is no settings file now, not that it is unchanged.
TEST_F(FileSafetyTest, ASetAsideFileOnAFullDiskIsToldAsItIs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string folder = dir.path + "/config/kyvel";
    std::string err;
    const int r = InChild(
        dir,
        [&] {
            if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
            testutil::WriteFile(SettingsPath(), "<html>not settings</html>\n");
            const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string block(4096, 'x');
            while (write(fd, block.data(), block.size()) > 0) {
            }
            while (write(fd, "x", 1) > 0) {
            }
            close(fd);
            RegKey key;
            Reg_CreateKey(&key);
            Reg_SetDword(&key, "B", 7);
            const bool saved = Reg_CloseKey(&key);
            std::fprintf(stderr, "%s\n", key.message.c_str());
            return int(saved) +
                   int(testutil::ReadFile(SettingsPath() + ".bad") != "<html>not settings</html>\n") +
                   int(key.message.find("; no new settings file was written") == std::string::npos) +
                   int(key.message.find("unchanged") != std::string::npos);
        },
        &err);
    if (r == 77) GTEST_SKIP() << "no tmpfs mounts here";
    EXPECT_EQ(r, 0) << err;
}

}  // namespace

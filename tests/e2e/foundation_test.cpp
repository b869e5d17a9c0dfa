// SPDX-License-Identifier: GPL-3.0-or-later
// foundation_test.cpp -- the kyvel program end to end: screen-saver switches and exit codes,
// first use, the debug log, settings in the state dump, frame timing, bad options
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "test_util.h"

using testutil::JsonNumber;
using testutil::RunKyvel;
using testutil::TempDir;

namespace {

TEST(Program, SwitchesThatDrawNothingEndAtOnce) {
    for (const char* args : {"/x", "/p 42", "/l:7", "/a 5", "-P scrprev"}) {
        SCOPED_TRACE(args);
        TempDir dir;
        EXPECT_EQ(RunKyvel(dir, args).exitCode, 0);
        EXPECT_FALSE(testutil::FileExists(dir / "config/kyvel/settings.reg"));
    }
}

// Long options after a switch do nothing, and say so; a switch's own number is no option.
TEST(Program, LongOptionsAfterASwitchAreSaidToBeIgnored) {
    struct Case {
        const char* args;
        const char* said;  // nullptr: nothing on standard error
    };
    const Case cases[] = {
        {"/x --monitor=2", "kyvel: --monitor=2 is ignored after the switch /x"},
        {"/a 5 --window --seed=3", "kyvel: --seed=3 is ignored after the switch /a"},
        {"/p 42", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        const auto r = RunKyvel(dir, c.args);
        EXPECT_EQ(r.exitCode, 0);
        if (c.said)
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
}

// KYVEL_BACKEND that names no backend, or one that cannot do what the run is for (a screen
// saver or window that nobody would see and nothing would end, a render that would make no
// output), is refused at once.
TEST(Program, ABackendThatCannotServeTheRunIsRefused) {
    struct Case {
        const char* backend;
        const char* args;
        const char* said;
    };
    const Case cases[] = {
        {"bogus", "/s", "KYVEL_BACKEND must be sdl or headless"},
        {"headless", "/s", "KYVEL_BACKEND=headless shows nothing: /s needs sdl"},
        {"headless", "--window", "KYVEL_BACKEND=headless shows nothing"},
        {"sdl", "--render=/dev/null --frames=1", "KYVEL_BACKEND=sdl cannot render"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.backend) + " " + c.args);
        TempDir dir;
        testutil::WriteSettings(dir, "\"Version\"=dword:000001ae\n");
        const auto r = testutil::RunKyvelWith(
            dir, std::string("timeout -k 3 10 env KYVEL_BACKEND=") + c.backend, c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

// The program's own name is no part of the switches, whatever it holds.
TEST(Program, SwitchesAreReadWhateverTheProgramIsCalled) {
    for (const char* folder : {"a \"b", "t\tab", "with space"}) {
        SCOPED_TRACE(folder);
        TempDir dir;
        testutil::MakeDirs(dir / folder);
        const std::string link = dir / (std::string(folder) + "/kyvel");
        ASSERT_EQ(symlink(KYVEL_BINARY, link.c_str()), 0);
        // /s before the first use, without a terminal to agree on: exit code 1 (any other
        // switch, or none, would end otherwise).
        const std::string cmd =
            "cd '" + dir.path + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + dir.path +
            "/config' XDG_STATE_HOME='" + dir.path + "/state' '" + link + "' /s </dev/null >/dev/null 2>&1";
        const int st = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 1);
    }
}

// Help that cannot be written (a full disk) is no success.
TEST(Program, HelpThatCannotBeWrittenFails) {
    const int st = std::system("'" KYVEL_BINARY "' --help >/dev/full 2>/dev/null");
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 1);
}

TEST(Program, FirstUseWithoutTerminalIsNotAgreed) {
    TempDir dir;
    auto r = RunKyvel(dir, "/s");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(testutil::FileExists(dir / "config/kyvel/settings.reg"));
}

// Without a usable display a run that shows the picture ends at once with exit code 1: the
// display library's stand-in driver, which shows nothing, is never taken unasked (the run would
// go on unseen until killed). timeout's 124 would mean it did not end.
TEST(Program, VisibleRunsWithoutADisplayEndAtOnce) {
    // As root, a free graphics device is a display of its own (the console's), with no X at all.
    if (geteuid() == 0 && access("/dev/dri", F_OK) == 0) GTEST_SKIP() << "root with a graphics device";
    struct Case {
        const char* env;
        const char* args;
    };
    for (const Case& c :
         {Case{"", "/s"}, Case{"", "--window"}, Case{"", "--monitor=2"}, Case{"DISPLAY=:87", "--window"}}) {
        SCOPED_TRACE(std::string(c.env) + " " + c.args);
        TempDir dir;
        testutil::WriteSettings(dir, "\"Version\"=dword:000001ae\n");
        // A session's own runtime folder (a missing one is a complaint of its own).
        const auto r = testutil::RunKyvelWith(
            dir, "SDL_VIDEODRIVER= XDG_RUNTIME_DIR='" + dir.path + "' " + c.env + " timeout 20", c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // One line, naming the display and what to do.
        EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(Program, OldSettingsVersionGoesToTheSettings) {
    TempDir dir;
    testutil::WriteSettings(dir, "\"Version\"=dword:000001ad\n\"bDebugMode\"=dword:00000001\n");
    auto r = RunKyvel(dir, "/s");
    EXPECT_EQ(r.exitCode, 1);
    const std::string log = testutil::ReadFile(dir / "state/kyvel/k_debug.txt");
    // Lines before the settings are read cannot reach the log; the ones after can.
    EXPECT_EQ(log.find(" mode before ReadConfigRegistry()"), std::string::npos);
    EXPECT_NE(log.find(" mode after ReadConfigRegistry() is config\n"), std::string::npos);
    EXPECT_NE(log.find("Bringing up Config Dialog...\n"), std::string::npos);
}

TEST(Program, DebugLogFollowsTheSetting) {
    TempDir dir;
    testutil::WriteSettings(dir, "\"Version\"=dword:000001ae\n\"bDebugMode\"=dword:00000001\n");
    ASSERT_EQ(RunKyvel(dir, "--render=/dev/null --frames=3 --size=64x48").exitCode, 0);
    const std::string log = testutil::ReadFile(dir / "state/kyvel/k_debug.txt");
    EXPECT_EQ(log.rfind("[Kyvel debug file]\n", 0), 0u) << log;
    EXPECT_NE(log.find("Kyvel Screensaver debug file, version 430\n"), std::string::npos);
    EXPECT_NE(log.find("Command Line parameters follow:\n"), std::string::npos);
    EXPECT_NE(log.find("--render=/dev/null --frames=3 --size=64x48\n"), std::string::npos);
    EXPECT_NE(log.find("FiniObjects complete - ending program.\n"), std::string::npos);

    TempDir off;
    testutil::WriteSettings(off, "\"Version\"=dword:000001ae\n\"bDebugMode\"=dword:00000000\n");
    ASSERT_EQ(RunKyvel(off, "--render=/dev/null --frames=3 --size=64x48").exitCode, 0);
    EXPECT_FALSE(testutil::FileExists(off / "state/kyvel/k_debug.txt"));
}

TEST(Program, ClampedSettingsReachTheStateDump) {
    TempDir dir;
    testutil::WriteSettings(dir,
                            "\"Version\"=dword:000001ae\n"
                            "\"frames_til_auto_switch\"=dword:00000004\n"
                            "\"gamma\"=dword:00000065\n"
                            "\"volpos\"=dword:00000015\n"
                            "\"Screen_Vsize_Percent\"=dword:00000096\n"
                            "\"mode 9freq\"=dword:00000009\n");
    const std::string before = testutil::ReadFile(dir / "config/kyvel/settings.reg");
    ASSERT_EQ(
        RunKyvel(dir, "--render=/dev/null --frames=2 --size=64x48 --dump-state=s.json --keys=1:+").exitCode,
        0);
    const std::string s = testutil::ReadFile(dir / "s.json");
    EXPECT_EQ(JsonNumber(s, "Settings.frames_til_auto_switch"), 400);
    EXPECT_EQ(JsonNumber(s, "Settings.gamma"), 0);
    EXPECT_EQ(JsonNumber(s, "Settings.volpos"), 10);
    EXPECT_EQ(JsonNumber(s, "Settings.iVSizePercent"), 100);
    EXPECT_NE(s.find("\"modeFreq\":[0,3,3,3,3,5,5,5,5,5,"), std::string::npos) << s;
    // A headless run never writes the settings, whatever the keys do.
    EXPECT_EQ(testutil::ReadFile(dir / "config/kyvel/settings.reg"), before);
}

TEST(Program, FrameRateOfTheVirtualClock) {
    TempDir dir;
    ASSERT_EQ(
        RunKyvel(dir, "--render=/dev/null --frames=40 --fps=30 --size=64x48 --dump-state=a.json").exitCode,
        0);
    const std::string a = testutil::ReadFile(dir / "a.json");
    EXPECT_EQ(JsonNumber(a, "iFrameCount"), 40);
    EXPECT_EQ(JsonNumber(a, "fFPS"), 30.0);
    ASSERT_EQ(
        RunKyvel(dir, "--render=/dev/null --frames=20 --fps=30 --size=64x48 --dump-state=b.json").exitCode,
        0);
    EXPECT_EQ(JsonNumber(testutil::ReadFile(dir / "b.json"), "fFPS"), 40.0);
}

TEST(Program, BadOptionsGiveOneLineAndCode2) {
    for (const char* args :
         {"--render=/dev/null --frames=abc", "--bogus", "--render=/dev/null --frames=5 --size=640",
          "--render=/dev/null --frames=5 --bits=12", "--render=/dev/null",
          "--render=/dev/null --frames=5 --keys=x:1", "--frames=5", "--window --keys=1:a", "--fps=25",
          "--render=/dev/null --frames=5 --fps=1", "--render=/nonexistent/out.mp4 --frames=5",
          "--render=/proc/frames --frames=5"}) {
        SCOPED_TRACE(args);
        TempDir dir;
        auto r = RunKyvel(dir, args);
        EXPECT_EQ(r.exitCode, 2);
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
    }
}

TEST(Program, HelpAndVersion) {
    TempDir dir;
    EXPECT_EQ(RunKyvel(dir, "--help").exitCode, 0);
    EXPECT_EQ(RunKyvel(dir, "--version").exitCode, 0);
}

TEST(Program, PngFramesAreWrittenAsAsked) {
    TempDir dir;
    ASSERT_EQ(RunKyvel(dir, "--render=out --frames=12 --size=64x48 --save=5,every:4,last").exitCode, 0);
    for (int f : {4, 5, 8, 12}) {
        char name[64];
        std::snprintf(name, sizeof name, "out/frame%06d.png", f);
        EXPECT_TRUE(testutil::FileExists(dir / name)) << name;
    }
    EXPECT_FALSE(testutil::FileExists(dir / "out/frame000003.png"));
}

// A folder of frames the render makes (and the folders above it) is as open as the umask lets
// the frames in it be: shared if they are.
TEST(Program, AFolderOfFramesFollowsTheUmask) {
    for (const mode_t mask : {022, 077}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        const mode_t old = umask(mask);
        const int rc = RunKyvel(dir, "--render=a/out --frames=1 --size=64x48").exitCode;
        umask(old);
        ASSERT_EQ(rc, 0);
        for (const char* name : {"a", "a/out", "a/out/frame000001.png"}) {
            struct stat st;
            ASSERT_EQ(stat((dir / name).c_str(), &st), 0) << name;
            const mode_t want = (S_ISDIR(st.st_mode) ? 0777 : 0666) & ~mask;
            EXPECT_EQ(st.st_mode & 0777, want) << name;
        }
    }
}

}  // namespace

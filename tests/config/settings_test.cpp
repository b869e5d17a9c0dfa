// SPDX-License-Identifier: GPL-3.0-or-later
// settings_test.cpp -- reading the settings store: defaults, clamps, ratings, derived values,
// validation, and writing back
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "config/settings.h"
#include "core/debug_log.h"
#include "engine/engine.h"
#include "platform/audio.h"
#include "platform/paths.h"
#include "platform/regstore.h"
#include "shell/shell.h"
#include "test_util.h"

using testutil::TempDir;

namespace {

// Each test writes a small settings store as text into its own temporary folder and then reads it
// through ReadConfigRegistry().
struct SettingsTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        testutil::UseConfigDir(dir);
        ResetSettings();
        ResetEngine();
        ResetShell();
        ResetDebugLog();
        // The read-only switch lies outside the structures reset above, so it is cleared
        // separately.
        Reg_SetReadOnly(false);
    }
    void Store(const std::string& lines) { testutil::WriteSettings(dir, lines); }
    static std::string Dword(const char* name, int v) {
        char buf[96];
        // The value is printed as eight hex digits of its unsigned form, so negative numbers can
        // be stored too: -1 becomes ffffffff and -7 becomes fffffff9.
        std::snprintf(buf, sizeof buf, "\"%s\"=dword:%08x\n", name, static_cast<unsigned>(v));
        return buf;
    }
};

TEST_F(SettingsTest, MissingKeyChangesNothing) {
    ReadConfigRegistry();
    // With no store at all the ratings are not even defaulted: the total stays -1 and each rating
    // 0. Built-in ratings appear only when a store exists but lacks the value.
    EXPECT_EQ(settings.iRatingTotal, -1);
    for (int v : settings.modeFreq) EXPECT_EQ(v, 0);
    EXPECT_FLOAT_EQ(settings.fWaveScale, 0.2f);
    EXPECT_EQ(settings.gamma, 10);
    EXPECT_EQ(settings.FXW, -1);
}

TEST_F(SettingsTest, ClampsOnReading) {
    // Out-of-range values follow one of two rules. Some fall back to a fixed value: 4 frames give
    // 400, gamma 101 gives 0, volpos 21 gives 10. Others go to the nearest limit: 150 percent
    // gives 100 and a huge width gives 16384. A negative frame size becomes -1, the same as no
    // stored size.
    struct Case {
        const char* name;
        int stored;
        // A pointer to member lets one loop check a different settings field for each case.
        int Settings::*field;
        int expected;
    } cases[] = {
        {"frames_til_auto_switch", 4, &Settings::frames_til_auto_switch, 400},
        {"frames_til_auto_switch", 1000000000, &Settings::frames_til_auto_switch, 400},
        {"frames_til_auto_switch", 5, &Settings::frames_til_auto_switch, 5},
        {"frames_til_auto_switch", 999999999, &Settings::frames_til_auto_switch, 999999999},
        {"gamma", 101, &Settings::gamma, 0},
        {"gamma", -1, &Settings::gamma, 0},
        {"gamma", 100, &Settings::gamma, 100},
        {"volpos", 21, &Settings::volpos, 10},
        {"volpos", -1, &Settings::volpos, 10},
        {"Screen_Vsize_Percent", 150, &Settings::iVSizePercent, 100},
        {"Screen_Vsize_Percent", -5, &Settings::iVSizePercent, 0},
        // Values whose products or sums would overflow 32 bits.
        {"Z_FXW", 0x7fffffff, &Settings::FXW, 16384},
        {"Z_FXH", 0x7fffffff, &Settings::FXH, 16384},
        {"Z_FXW", static_cast<int>(0x80000000u), &Settings::FXW, -1},
        {"Z_FXH", -7, &Settings::FXH, -1},
        {"Z_FXW", 1366, &Settings::FXW, 1366},
        {"PopupDissolveFrames", 0x7fffffff, &Settings::PopupDissolveFrames, 100000},
        {"PopupDissolveFrames", -5, &Settings::PopupDissolveFrames, 0},
        {"PopupDissolveFrames", 20, &Settings::PopupDissolveFrames, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.stored));
        // Each store holds a single value, so the reset keeps a result from the previous case from
        // being taken for this one.
        ResetSettings();
        Store(Dword(c.name, c.stored));
        ReadConfigRegistry();
        EXPECT_EQ(settings.*c.field, c.expected);
    }
    ResetSettings();
    Store(Dword("frames_til_auto_switch", 4));
    ReadConfigRegistry();
    // The engine's copy must come from the corrected 400, not from the stored 4.
    EXPECT_EQ(eng.iFramesPerMap, 400);
    // The frame products of the largest sizes are exact.
    ResetSettings();
    Store(Dword("Z_FXW", 0x7fffffff) + Dword("Z_FXH", 0x7fffffff) + Dword("Screen_Vsize_Percent", 0));
    ReadConfigRegistry();
    // 16384 * 16384 is 268435456, well inside a 32-bit int. The byte offset below fits as well:
    // even a margin of half the height, 8192 rows, would give 8 * 16384 * 8192 = 2^30.
    EXPECT_EQ(eng.iFramePixels, 16384 * 16384);
    EXPECT_EQ(eng.iBandStartByte, 8 * 16384 * eng.iMarginRows);
}

TEST_F(SettingsTest, RatingsClampedAndDefaulted) {
    Store(
        "\"mode 1freq\"=dword:00000009\n\"mode 2freq\"=dword:fffffffd\n\"mode 9freq\"=dword:00000009\n"
        "\"mode10freq\"=dword:00000002\n");
    ReadConfigRegistry();
    EXPECT_EQ(settings.modeFreq[1], 5);
    EXPECT_EQ(settings.modeFreq[2], 0);
    EXPECT_EQ(settings.modeFreq[9], 5);
    EXPECT_EQ(settings.modeFreq[10], 2);
    EXPECT_EQ(settings.modeFreq[12], 1);  // missing: built-in rating
    EXPECT_EQ(settings.modeFreq[5], 5);
    int total = 0;
    for (int m = 1; m <= kNumModes; ++m) total += settings.modeFreq[m];
    EXPECT_EQ(settings.iRatingTotal, total);
    char name[16];
    ModeFreqName(9, name);
    EXPECT_STREQ(name, "mode 9freq");
    ModeFreqName(25, name);
    EXPECT_STREQ(name, "mode25freq");
}

TEST_F(SettingsTest, WaveScaleFollowsVolposStepByStep) {
    Store(Dword("volpos", 20));
    ReadConfigRegistry();
    // The expected value is built with the same ten roundings to float as the code under test. One
    // multiplication by 1.25^10 could differ in the last bit and fail the exact comparison.
    float expect = 0.2f;
    for (int i = 0; i < 10; ++i) expect = static_cast<float>(expect * 1.25);
    EXPECT_EQ(settings.fWaveScale, expect);
    EXPECT_NEAR(settings.fWaveScale, 1.8626, 1e-4);

    // The scale must start again from 0.2, or the ten steps down would begin at the 1.8626 reached
    // above.
    ResetSettings();
    Store(Dword("volpos", 0));
    ReadConfigRegistry();
    expect = 0.2f;
    for (int i = 0; i < 10; ++i) expect = static_cast<float>(expect * 0.8);
    EXPECT_EQ(settings.fWaveScale, expect);
    EXPECT_NEAR(settings.fWaveScale, 0.0215, 1e-4);
}

TEST_F(SettingsTest, MarginsFromVerticalSize) {
    Store(Dword("Screen_Vsize_Percent", 0) + Dword("Z_FXW", 640) + Dword("Z_FXH", 480));
    ReadConfigRegistry();
    // At 0 percent two margins of 156 rows leave 480 - 312 = 168 rows for the band, that is 107520
    // pixels.
    EXPECT_EQ(eng.iMarginRows, 156);
    EXPECT_EQ(eng.iBandPixels, 640 * (480 - 312));
    EXPECT_EQ(eng.iBandStartByte, 8 * 640 * 156);
    ResetSettings();
    Store(Dword("Screen_Vsize_Percent", 100) + Dword("Z_FXW", 640) + Dword("Z_FXH", 480));
    ReadConfigRegistry();
    // Even at full size a margin of 4 rows stays at the top and at the bottom.
    EXPECT_EQ(eng.iMarginRows, 4);
    EXPECT_EQ(eng.iWideWidth, 1280);
}

TEST_F(SettingsTest, Low16BitLayoutByteAndGuid) {
    // 257 is 0x101, and only its low byte, 1, is kept.
    Store(Dword("Z_16bit555", 257) +
          "\"DDrawDeviceGUID\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10\n");
    ReadConfigRegistry();
    EXPECT_EQ(settings.Z_16bit555, 1);
    EXPECT_EQ(settings.DDrawDeviceGUID[0], 1);
    EXPECT_EQ(settings.DDrawDeviceGUID[15], 16);
}

TEST_F(SettingsTest, InvalidDisplayFieldsAreLoggedInNormalModeOnly) {
    const std::string base = Dword("bDebugMode", 1) + Dword("Z_FXH", 480) + Dword("Z_BitDepth", 32);
    const char* line = "invalid reg params: width<320, height<200, or iDispBits%8 or FXW%4 or FXH%4 nonzero.";
    for (int mode : {kRunNormal, kRunConfig}) {
        ResetSettings();
        ResetDebugLog();
        shell.iRunMode = mode;
        Store(base + Dword("Z_FXW", 322));
        ReadConfigRegistry();
        std::string log = testutil::ReadFile(DebugLogPath());
        EXPECT_EQ(log.find(line) != std::string::npos, mode == kRunNormal) << log;
        EXPECT_EQ(settings.FXW, 322);  // kept as read
    }
}

TEST_F(SettingsTest, MissingValuesAreLoggedByName) {
    // Only the debug flag is stored, so the other values are missing and the log is on to say so.
    Store(Dword("bDebugMode", 1));
    ReadConfigRegistry();
    std::string log = testutil::ReadFile(DebugLogPath());
    EXPECT_NE(log.find("error reading reg: volpos\n"), std::string::npos);
    EXPECT_NE(log.find("error reading reg:\nmode12freq\n"), std::string::npos);
    // The lock is our own value: older files lack it, which means off and is no error.
    EXPECT_EQ(log.find("bPasswordLock"), std::string::npos);
    EXPECT_EQ(settings.bPasswordLock, 0);
    // Values read before bDebugMode cannot reach the log of this process.
    EXPECT_EQ(log.find("iVSizePercent"), std::string::npos);
}

TEST_F(SettingsTest, WriteThenReadRoundTrips) {
    settings.FXW = 1024;
    settings.FXH = 768;
    settings.iDispBits = 16;
    settings.Z_16bit555 = 1;
    settings.gamma = 55;
    settings.DDrawDeviceGUID[3] = 0xab;
    settings.modeFreq[7] = 2;
    settings.bPasswordLock = 1;
    WriteConfigRegistry();
    WriteModeRatings(7);
    const std::string text = testutil::ReadFile(SettingsPath());
    EXPECT_EQ(text.rfind("REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n", 0), 0u);
    EXPECT_NE(text.find("\"Version\"=dword:000001ae\n"), std::string::npos);
    EXPECT_NE(text.find("\"MinimizeAllWindowsOnExec\"=dword:00000000\n"), std::string::npos);
    EXPECT_NE(text.find("\"mode 7freq\"=dword:00000002\n"), std::string::npos);

    ResetSettings();
    ReadConfigRegistry();
    EXPECT_EQ(settings.FXW, 1024);
    EXPECT_EQ(settings.iDispBits, 16);
    EXPECT_EQ(settings.Z_16bit555, 1);
    EXPECT_EQ(settings.gamma, 55);
    EXPECT_EQ(settings.DDrawDeviceGUID[3], 0xab);
    EXPECT_EQ(settings.modeFreq[7], 2);
    EXPECT_EQ(settings.bPasswordLock, 1);
}

// The capture device: a stored name wins; an older file's position stands alone (the name is
// cleared so the position chooses); with neither, the default output's monitor.
TEST_F(SettingsTest, SoundDeviceByNameElseByPosition) {
    struct Case {
        const char* lines;
        const char* name;
        int position;
    } cases[] = {
        {"\"Z_FXW\"=dword:00000280\n", kFollowDefaultMonitor, 0},
        {"\"iCurSoundDriver\"=dword:00000002\n", "", 2},
        {"\"iCurSoundDriver\"=dword:00000002\n\"SoundDeviceName\"=\"nullB.monitor\"\n", "nullB.monitor", 2},
        {"\"SoundDeviceName\"=\"@DEFAULT_MONITOR@\"\n\"iCurSoundDriver\"=dword:00000001\n",
         kFollowDefaultMonitor, 1},
    };
    for (const Case& c : cases) {
        ResetSettings();
        Store(c.lines);
        ReadConfigRegistry();
        EXPECT_EQ(settings.szSoundDeviceName, c.name) << c.lines;
        EXPECT_EQ(settings.iCurSoundDriver, c.position) << c.lines;
    }
    // A name from the sound server is outside input: quotes and backslashes survive the file,
    // a line break cannot split the value's line.
    settings.szSoundDeviceName = "a \"b\" c\\d\ne";
    WriteConfigRegistry();
    EXPECT_NE(testutil::ReadFile(SettingsPath()).find("\"SoundDeviceName\"=\"a \\\"b\\\" c\\\\de\"\n"),
              std::string::npos)
        << testutil::ReadFile(SettingsPath());
    ResetSettings();
    ReadConfigRegistry();
    EXPECT_EQ(settings.szSoundDeviceName, "a \"b\" c\\de");
}

TEST_F(SettingsTest, ReadOnlyStoreIsNeverWritten) {
    Reg_SetReadOnly(true);
    WriteConfigRegistry();
    WriteModeRatings(7);
    Reg_SetReadOnly(false);
    EXPECT_FALSE(testutil::FileExists(SettingsPath()));
}

// The rating lines in mode order: every mode rated r, but `mode` rated v and `skip` left out.
std::string RatingLines(int r, int skip = 0, int mode = 0, int v = 0) {
    std::string out;
    for (int m = 1; m <= kNumModes; ++m) {
        if (m == skip) continue;
        char name[16], line[48];
        ModeFreqName(m, name);
        std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", name,
                      static_cast<unsigned>(m == mode ? v : r));
        out += line;
    }
    return out;
}

// A rating rewrites its own line and nothing else: the lines around it, another run's ratings
// and the file's layout stay byte for byte; ratings missing from the file are filled in, in mode
// order, as the first rating always did.
TEST_F(SettingsTest, ARatingWritesOnlyItsOwnLine) {
    const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n";
    const std::string others = "; by hand\n\"gamma\"=dword:00000021\n";
    struct Case {
        const char* what;
        std::string before;  // the file's value lines (empty: no file)
        std::string after;   // the whole file after mode 3 is rated 5, memory holding 1 for every mode
    };
    const Case cases[] = {
        {"every rating stored", others + RatingLines(4), head + others + RatingLines(4, 0, 3, 5)},
        {"no file", "", head + RatingLines(1, 0, 3, 5)},
        {"mode 9 missing", others + RatingLines(4, 9),
         head + others + RatingLines(4, 9, 3, 5) + "\"mode 9freq\"=dword:00000001\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(SettingsPath().c_str());
        if (!c.before.empty()) Store(c.before);
        for (int m = 1; m <= kNumModes; ++m) settings.modeFreq[m] = 1;
        settings.modeFreq[3] = 5;
        WriteModeRatings(3);
        EXPECT_EQ(testutil::ReadFile(SettingsPath()), c.after);
    }
}

// Two runs on one settings file, each with the ratings it read at its start, rate different
// modes: neither puts back the old rating of the mode the other has just rated.
TEST_F(SettingsTest, TwoRunsRatingOnOneFileKeepEachOthersRatings) {
    Store(RatingLines(3));
    ReadConfigRegistry();
    const Settings startA = settings, startB = settings;
    settings = startA;
    settings.modeFreq[4] = 5;  // run A rates mode 4 up to 5
    WriteModeRatings(4);
    settings = startB;
    settings.modeFreq[17] = 0;  // run B, which read the file before, rates mode 17 down to 0
    WriteModeRatings(17);
    settings = startA;
    settings.modeFreq[4] = 4;  // and A again
    WriteModeRatings(4);
    ResetSettings();
    ReadConfigRegistry();
    EXPECT_EQ(settings.modeFreq[4], 4);
    EXPECT_EQ(settings.modeFreq[17], 0);
    EXPECT_EQ(settings.modeFreq[5], 3);
}

// Two processes rate at the same moment, over and over, each its own mode; before each of its
// ratings each looks at the file: its last rating must still be there. Without the store's lock
// a read of one falls between the other's read and write, and an old rating comes back.
TEST_F(SettingsTest, TwoProcessesRatingAtOnceNeverUndoEachOther) {
    Store(RatingLines(0));
    ReadConfigRegistry();
    auto rater = [](int mode) {
        for (int i = 1; i <= 150; ++i) {
            RegKey key;
            int32_t v = -1;
            char name[16];
            ModeFreqName(mode, name);
            if (!Reg_OpenKey(&key) || !Reg_QueryDword(key, name, &v) || v != (i - 1) % 6) _exit(10 + mode);
            Reg_CloseKey(&key);
            settings.modeFreq[mode] = i % 6;
            WriteModeRatings(mode);
        }
        _exit(0);
    };
    const pid_t a = fork();
    if (a == 0) rater(2);
    const pid_t b = fork();
    if (b == 0) rater(11);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    int sa = -1, sb = -1;
    waitpid(a, &sa, 0);
    waitpid(b, &sb, 0);
    EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << "mode 2's rater saw its rating undone: " << sa;
    EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << "mode 11's rater saw its rating undone: " << sb;
    ResetSettings();
    ReadConfigRegistry();
    EXPECT_EQ(settings.modeFreq[2], 150 % 6);
    EXPECT_EQ(settings.modeFreq[11], 150 % 6);
}

}  // namespace

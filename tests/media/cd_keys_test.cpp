// SPDX-License-Identifier: GPL-3.0-or-later
// cd_keys_test.cpp -- the CD keys against the recording drive: the exact command strings of
// each key in each drive state, the model's transitions and the status-line countdown, the
// start-up check and the automatic start, and a run with nothing to control
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/debug_log.h"
#include "display/overlay.h"
#include "platform/media.h"
#include "platform/test_hooks.h"
#include "shell/window_proc.h"
#include "sound/cd_control.h"
#include "test_util.h"

namespace {

using Strings = std::vector<std::string>;

const Strings kRefresh = {"status cdaudio mode wait", "open cdaudio wait",
                          "set cdaudio time format tmsf wait", "status cdaudio current track wait",
                          "status cdaudio number of tracks"};
const Strings kModeOnly = {"status cdaudio mode wait"};

Strings Cat(const Strings& a, const Strings& b) {
    Strings r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

struct CdKeysTest : ::testing::Test {
    testutil::TempDir dir;
    void SetUp() override {
        testutil::UseConfigDir(dir);
        ResetSettings();
        ResetOverlays();
        ResetKeyEntry();
        ResetCd();
        ResetDebugLog();
        ASSERT_TRUE(Media_SelectBackend("recording"));
        Recording_SetDrive("stopped", 1, 12);
        Recording_ClearCommands();
    }
    void TearDown() override {
        Media_Close();
        Media_SelectBackend("none");
        ResetCd();
    }
    static void Key(char c) {
        Event ev;
        ev.type = kEvChar;
        ev.ch = static_cast<unsigned char>(c);
        MainWndProc(ev);
    }
};

// One key in one state: the drive's answers, the model before, and everything after.
struct KeyCase {
    const char* name;
    char key;
    const char* driveMode;  // the drive's answer to the mode query
    int driveTrack, driveTracks;
    int stateBefore;   // CdState before the key (what c acts on; the others refresh)
    Strings sent;      // every command string, in order
    int state, track;  // CdState and iCdTrack afterwards
    int countdown;     // iCdMsgFrames afterwards
    bool controlOff;   // g_bDisableCdControls afterwards
};

TEST_F(CdKeysTest, EveryKeyInEveryState) {
    const KeyCase cases[] = {
        // z: one track back, wrapping from 1 to the last; plays on only when playing.
        {"z stopped at 1 wraps to 12", 'z', "stopped", 1, 12, CD_UNKNOWN,
         Cat(kRefresh, {"stop cdaudio", "seek cdaudio to 12"}), CD_STOPPED, 12, 30, false},
        {"z playing at 1 wraps and plays", 'Z', "playing", 1, 12, CD_UNKNOWN,
         Cat(kRefresh, {"stop cdaudio", "seek cdaudio to 12", "play cdaudio"}), CD_PLAYING, 12, 30, false},
        {"z paused at 5", 'z', "paused", 5, 12, CD_UNKNOWN,
         Cat(kRefresh, {"stop cdaudio", "seek cdaudio to 4"}), CD_PAUSED, 4, 30, false},
        // b: one track on, wrapping from the last to 1.
        {"b playing at 12 wraps to 1", 'b', "playing", 12, 12, CD_UNKNOWN,
         Cat(kRefresh, {"stop cdaudio", "seek cdaudio to 1", "play cdaudio"}), CD_PLAYING, 1, 30, false},
        {"b stopped at 3", 'B', "stopped", 3, 12, CD_UNKNOWN,
         Cat(kRefresh, {"stop cdaudio", "seek cdaudio to 4"}), CD_STOPPED, 4, 30, false},
        {"b paused at 12 wraps to 1", 'b', "paused", 12, 12, CD_UNKNOWN,
         Cat(kRefresh, {"stop cdaudio", "seek cdaudio to 1"}), CD_PAUSED, 1, 30, false},
        {"b with no track count steps on", 'b', "playing", 5, 0, CD_UNKNOWN,
         Cat(kRefresh, {"stop cdaudio", "seek cdaudio to 6", "play cdaudio"}), CD_PLAYING, 6, 30, false},
        // x: resume from paused, play the current track from stopped, nothing while playing.
        {"x stopped at 3", 'x', "stopped", 3, 12, CD_UNKNOWN,
         Cat(kRefresh, {"stop cdaudio", "seek cdaudio to 3", "play cdaudio"}), CD_PLAYING, 3, 30, false},
        {"x paused", 'X', "paused", 3, 12, CD_UNKNOWN, Cat(kRefresh, {"resume cdaudio wait"}), CD_PLAYING, 3,
         30, false},
        {"x playing", 'x', "playing", 3, 12, CD_UNKNOWN, kRefresh, CD_PLAYING, 3, 0, false},
        // c: no refresh; toggles between playing and paused on the model alone.
        {"c playing pauses",
         'c',
         "stopped",
         1,
         12,
         CD_PLAYING,
         {"pause cdaudio wait"},
         CD_PAUSED,
         0,
         30,
         false},
        {"c paused plays", 'C', "stopped", 1, 12, CD_PAUSED, {"play cdaudio"}, CD_PLAYING, 0, 30, false},
        {"c stopped sends nothing", 'c', "playing", 1, 12, CD_STOPPED, {}, CD_STOPPED, 0, 0, false},
        {"c before any query sends nothing", 'c', "playing", 1, 12, CD_UNKNOWN, {}, CD_UNKNOWN, 0, 0, false},
        // v: stops in every state.
        {"v playing", 'v', "playing", 7, 12, CD_UNKNOWN, Cat(kRefresh, {"stop cdaudio wait"}), CD_STOPPED, 7,
         30, false},
        {"v paused", 'V', "paused", 7, 12, CD_UNKNOWN, Cat(kRefresh, {"stop cdaudio wait"}), CD_STOPPED, 7,
         30, false},
        {"v stopped", 'v', "stopped", 7, 12, CD_UNKNOWN, Cat(kRefresh, {"stop cdaudio wait"}), CD_STOPPED, 7,
         30, false},
        // A mode word the drive is not known to give ends control, but the key's own commands
        // of that call still go out (here: track 0 - 1 wraps to the 0 tracks known).
        {"z on a capitalised Playing", 'z', "Playing", 4, 12, CD_UNKNOWN,
         Cat(kModeOnly, {"stop cdaudio", "seek cdaudio to 0"}), CD_NOCONTROL, 0, 30, true},
        {"x on a capitalised Playing", 'x', "Playing", 4, 12, CD_UNKNOWN, kModeOnly, CD_NOCONTROL, 0, 0,
         true},
        {"v on no answer", 'v', "", 4, 12, CD_UNKNOWN, Cat(kModeOnly, {"stop cdaudio wait"}), CD_STOPPED, 0,
         30, true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Recording_SetDrive(c.driveMode, c.driveTrack, c.driveTracks);
        cd.CdState = c.stateBefore;
        Key(c.key);
        EXPECT_EQ(Recording_Commands(), c.sent);
        EXPECT_EQ(cd.CdState, c.state);
        EXPECT_EQ(cd.iCdTrack, c.track);
        EXPECT_EQ(ovl.iCdMsgFrames, c.countdown);
        EXPECT_EQ(settings.g_bDisableCdControls, c.controlOff ? 1 : 0);
    }
}

// A session at the keyboard: the drive follows the commands, and each refresh reads it back.
TEST_F(CdKeysTest, TheDriveFollowsTheKeys) {
    struct Step {
        char key;
        int state, track;
        const char* driveAfter;  // the drive's mode after the key's commands
    };
    const Step steps[] = {
        {'x', CD_PLAYING, 1, "playing"},  // stopped at 1: play track 1
        {'b', CD_PLAYING, 2, "playing"},
        {'z', CD_PLAYING, 1, "playing"},
        {'z', CD_PLAYING, 12, "playing"},  // wraps back
        {'b', CD_PLAYING, 1, "playing"},   // and on again
        {'c', CD_PAUSED, 1, "paused"},
        {'b', CD_PAUSED, 2, "stopped"},   // the seek leaves the drive stopped at track 2
        {'x', CD_PLAYING, 2, "playing"},  // the refresh found it stopped: play from track 2
        {'c', CD_PAUSED, 2, "paused"},
        {'c', CD_PLAYING, 2, "playing"},
        {'v', CD_STOPPED, 2, "stopped"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(1, s.key));
        ovl.iCdMsgFrames = 0;
        Key(s.key);
        EXPECT_EQ(cd.CdState, s.state);
        EXPECT_EQ(cd.iCdTrack, s.track);
        EXPECT_EQ(cd.iCdNumTracks, 12);
        EXPECT_EQ(ovl.iCdMsgFrames, 30);
        char mode[32];
        Media_SendString("status cdaudio mode wait", mode, sizeof mode);
        EXPECT_STREQ(mode, s.driveAfter);
    }
}

// A music player's track list may be longer than a disc's: the seeks past track 999 reach it.
TEST_F(CdKeysTest, LongTrackListsAreStepped) {
    struct Case {
        int from;
        char key;
        int to;
    };
    const Case cases[] = {{999, 'b', 1000}, {1, 'z', 1200}, {1200, 'b', 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + c.key);
        Recording_SetDrive("playing", c.from, 1200);
        Key(c.key);
        EXPECT_EQ(cd.iCdTrack, c.to);
        char track[32];
        Media_SendString("status cdaudio current track wait", track, sizeof track);
        EXPECT_EQ(std::atoi(track), c.to);
    }
}

TEST_F(CdKeysTest, StartUpCheckQueriesTheDrive) {
    Recording_SetDrive("paused", 3, 9);
    CdCheckAtStartup();
    EXPECT_EQ(Recording_Commands(),
              Cat({"open cdaudio wait", "set cdaudio time format tmsf wait"}, kRefresh));
    EXPECT_EQ(cd.CdState, CD_PAUSED);
    EXPECT_EQ(cd.iCdTrack, 3);
    EXPECT_EQ(cd.iCdNumTracks, 9);
    EXPECT_EQ(ovl.iCdMsgFrames, 0);  // nothing shown until a key or the automatic start
}

TEST_F(CdKeysTest, StartUpCheckSendsNothingWhenCdControlIsOff) {
    settings.g_bDisableCdControls = 1;
    settings.bDebugMode = 1;
    CdCheckAtStartup();
    for (char k : std::string("zxcvbZXCVB")) Key(k);
    EXPECT_TRUE(Recording_Commands().empty());
    EXPECT_EQ(cd.CdState, CD_UNKNOWN);
    EXPECT_EQ(ovl.iCdMsgFrames, 0);
    settings.bDebugMode = 0;
    EXPECT_EQ(testutil::ReadFile(dir / "state/kyvel/k_debug.txt").find("checking cd audio"),
              std::string::npos);
}

// Nothing to control: the start-up query finds no mode word, so the first CD key shows the
// "can't control" line and no key sends anything, through the recording drive (which shows
// the strings) and through the none backend (which answers nothing).
TEST_F(CdKeysTest, NothingToControl) {
    for (const char* backend : {"recording", "none"}) {
        SCOPED_TRACE(backend);
        TearDown();
        SetUp();
        ASSERT_TRUE(Media_SelectBackend(backend));
        Recording_SetDrive("", 0, 0);
        CdCheckAtStartup();
        EXPECT_EQ(cd.CdState, CD_NOCONTROL);
        EXPECT_EQ(settings.g_bDisableCdControls, 1);
        Recording_ClearCommands();
        for (char k : std::string("zxcvb")) {
            ovl.iCdMsgFrames = 0;
            Key(k);
            EXPECT_EQ(ovl.iCdMsgFrames, 30) << k;
        }
        EXPECT_TRUE(Recording_Commands().empty());
        EXPECT_EQ(cd.CdState, CD_NOCONTROL);
        EXPECT_STREQ(Media_BackendName(), backend);
    }
}

TEST_F(CdKeysTest, InterpreterAnswersLikeACdDrive) {
    char reply[8];
    Recording_SetDrive("playing", 11, 14);
    EXPECT_EQ(Media_SendString("status cdaudio current track wait", reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "11");
    EXPECT_EQ(Media_SendString("status cdaudio number of tracks", reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "14");
    // Replies are cut to the buffer; unknown commands and devices are refused with an empty reply.
    Recording_SetDrive("a-very-long-mode-word", 1, 1);
    Media_SendString("status cdaudio mode wait", reply, sizeof reply);
    EXPECT_STREQ(reply, "a-very-");
    for (const char* bad :
         {"status cdaudio volume", "play waveaudio", "eject cdaudio", "", "seek cdaudio to x", "status"}) {
        EXPECT_NE(Media_SendString(bad, reply, sizeof reply), 0) << bad;
        EXPECT_STREQ(reply, "") << bad;
    }
    // A seek is a track only in the tmsf time format.
    Media_Close();
    EXPECT_NE(Media_SendString("seek cdaudio to 2", nullptr, 0), 0);
    Media_SendString("set cdaudio time format tmsf wait", nullptr, 0);
    EXPECT_EQ(Media_SendString("seek cdaudio to 1:00:00:00", nullptr, 0), 0);
}

// The program with nothing to control (a render asks no player): the start-up check finds no
// mode word, and a CD key brings up the "can't control" line.
// The CD backend is tried too where this machine has no drive: it finds nothing to control.
TEST(CdRun, WithoutPlayerOrDriveTheFirstKeyShowsTheLine) {
    std::vector<const char*> backends = {"none"};
    if (!testutil::FileExists("/dev/cdrom") && !testutil::FileExists("/dev/sr0")) backends.push_back("cdio");
    for (const char* backend : backends) {
        SCOPED_TRACE(backend);
        testutil::TempDir dir;
        setenv("KYVEL_MEDIA", backend, 1);
        const auto r = testutil::RunKyvel(dir,
                                          "--render=/dev/null --frames=40 --size=320x200 --seed=1 "
                                          "--keys=30:x,35:b --dump-state=state.json");
        unsetenv("KYVEL_MEDIA");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string json = testutil::ReadFile(dir / "state.json");
        EXPECT_EQ(testutil::JsonNumber(json, "CdState"), CD_NOCONTROL);
        EXPECT_EQ(testutil::JsonNumber(json, "Settings.g_bDisableCdControls"), 1);
        EXPECT_EQ(testutil::JsonNumber(json, "iCdTrack"), 0);           // b stepped nothing
        EXPECT_EQ(testutil::JsonNumber(json, "iCdMsgFrames"), 30 - 6);  // b again, frames 35 ... 40
    }
}

TEST(MediaNames, BusNamesAreChecked) {
    for (const char* good : {"org.mpris.MediaPlayer2.vlc", ":1.42", "a.b", "org.mpris.MediaPlayer2.x-y_z"})
        EXPECT_TRUE(Media_IsValidBusName(good)) << good;
    for (const char* bad : {"", "vlc", "org..vlc", ".org.vlc", "org.vlc.", "org.1vlc", "org.vl c",
                            "org.vlc;rm -rf", "org.$(x).y", "org/mpris"})
        EXPECT_FALSE(Media_IsValidBusName(bad)) << bad;
    EXPECT_FALSE(Media_IsValidBusName(std::string(250, 'a') + ".bbbbbb"));
    EXPECT_TRUE(Media_SetPlayerName("vlc"));
    EXPECT_TRUE(Media_SetPlayerName("org.mpris.MediaPlayer2.spotify"));
    EXPECT_TRUE(Media_SetPlayerName(""));
    EXPECT_FALSE(Media_SetPlayerName("vlc; touch /tmp/x"));
    EXPECT_FALSE(Media_SetPlayerName(":1.5"));
    EXPECT_TRUE(Media_SelectBackend("none"));
    EXPECT_FALSE(Media_SelectBackend("winmm"));
}

}  // namespace

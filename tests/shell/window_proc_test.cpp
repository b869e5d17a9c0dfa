// SPDX-License-Identifier: GPL-3.0-or-later
// window_proc_test.cpp -- the character table, the multi-key entries with Esc, ratings at their
// limits, the mouse centre, the close requests with the grace period, and window events
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/debug_log.h"
#include "display/display.h"
#include "display/overlay.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/palette.h"
#include "platform/display.h"
#include "platform/regstore.h"
#include "platform/test_hooks.h"
#include "shell/shell.h"
#include "shell/window_proc.h"
#include "sound/cd_control.h"
#include "sound/sound.h"
#include "test_util.h"

namespace {

using testutil::TempDir;

// Sends made-up events to MainWndProc and checks what each leaves behind in the global state:
// settings, engine, overlays, pending key entries, sound, CD and exit request. The fixture resets
// those globals before each test, and several table tests call SetUp again for every row so that
// no row inherits from the one before. Two hooks take the place of the outside world: one logs CD
// commands and answers queries from g_cdMode and g_cdTrack, the other counts password requests and
// returns g_passwordAnswer. A test changes these answers after SetUp, since SetUp restores their
// defaults. The closing suite needs no fixture, as it only maps events to message numbers.
std::vector<std::string> g_cdCommands;
const char* g_cdMode = "";    // the drive's answer to the mode query
const char* g_cdTrack = "1";  // ... and to the current-track query (of 12 tracks)

// Logs every command, with or without a reply buffer, so tests can compare the exact order sent.
// The mode query must match in full; the two track queries match by prefix, because rfind(text, 0)
// can only find a match at position 0. Anything else gets an empty reply.
int RecordCd(const char* cmd, char* reply, size_t size) {
    g_cdCommands.push_back(cmd);
    if (reply && size) {
        const std::string r = std::string(cmd) == "status cdaudio mode wait"             ? g_cdMode
                              : std::string(cmd).rfind("status cdaudio current", 0) == 0 ? g_cdTrack
                              : std::string(cmd).rfind("status cdaudio number", 0) == 0  ? "12"
                                                                                         : "";
        // The text goes through "%s" so that it is never read as a format, and snprintf cuts it to
        // the caller's size and still ends it with a zero.
        std::snprintf(reply, size, "%s", r.c_str());
    }
    // The return value is 0 for every command, so a test steers the drive through the reply words
    // alone.
    return 0;
}

int g_passwordCalls = 0;
int g_passwordAnswer = 1;
// The count tells "never asked" apart from "asked and refused", which the exit request alone can't
// show. An answer of 0 keeps the program open; 1 lets it close.
int CountingPassword() {
    ++g_passwordCalls;
    return g_passwordAnswer;
}

// The test framework builds a new object for each test, so dir is new per test. Calling SetUp
// again inside a test keeps the same dir.
struct WindowProcTest : ::testing::Test {
    TempDir dir;
    // Also called by hand from the table tests, so it has to bring back everything a row may have
    // changed, including the recorded commands and the hook answers.
    void SetUp() override {
        testutil::UseConfigDir(dir);
        ResetSettings();
        FX_Free_Buffers();
        ResetEngine();
        ResetEffects();
        ResetSound();
        ResetOverlays();
        ResetKeyEntry();
        ResetCd();
        ResetPalette();
        ResetDisplay();
        ResetShell();
        ResetDebugLog();
        Reg_SetReadOnly(false);
        // The size goes in before ComputeFrameGeometry, which has to run again after any change to
        // it, as in StartEngine. At 640 x 480 the middle is 320, 240, which the mouse test relies
        // on.
        settings.FXW = 640;
        settings.FXH = 480;
        settings.iDispBits = 32;
        ComputeFrameGeometry();
        shell.szIniPath = dir / "kyvel.ini";
        g_cdCommands.clear();
        g_cdMode = "";
        g_cdTrack = "1";
        g_passwordCalls = 0;
        g_passwordAnswer = 1;
        SetPasswordCheck(CountingPassword);
        CdSetCommandHook(RecordCd);
    }
    // Runs even when an ASSERT ended the test early, so half-typed entries, buffers and debug mode
    // don't reach the next test.
    void TearDown() override {
        ResetKeyEntry();
        ResetCd();
        FX_Free_Buffers();
        settings.bDebugMode = 0;
    }
    // Buffers and a first map, for the keys that build a map at once (a small frame).
    static void StartEngine() {
        // The smaller frame replaces the 640 x 480 of SetUp, so tests that call this count map
        // rows in steps of 320 and get x_center as a fraction of 320.
        settings.FXW = 320;
        settings.FXH = 240;
        ComputeFrameGeometry();
        // A fixed seed makes the engine's random choices the same in every run.
        engineSeed.bFixed = true;
        engineSeed.seed = 3;
        // ASSERT_EQ needs a function returning void, and on failure it leaves only StartEngine;
        // the calling test goes on with its next line.
        ASSERT_EQ(FX_Init(), 1);
    }
    // Fields not set here, such as the button, keep the defaults of Event. The result is the
    // window procedure's own: kWndHandled or kWndDefault.
    static int Send(EventType type, int ch = 0, int x = 0, int y = 0) {
        Event ev;
        ev.type = type;
        ev.ch = ch;
        ev.x = x;
        ev.y = y;
        return MainWndProc(ev);
    }
    // Each character is an event of its own, so an entry such as "[07" is put together across
    // three calls. The cast matters where char is signed: a byte above 127 would otherwise arrive
    // as a negative number. The results are dropped; use Send to check one.
    static void Type(const std::string& chars) {
        for (char c : chars) Send(kEvChar, static_cast<unsigned char>(c));
    }
    std::string Log() const { return testutil::ReadFile(dir / "state/kyvel/k_debug.txt"); }
};

// One row of the key table: the characters typed, a set-up, and what must hold afterwards.
struct KeyCase {
    const char* name;
    std::string chars;
    std::function<void()> setup;
    std::function<void()> check;
};

TEST_F(WindowProcTest, KeyTable) {
    const std::vector<KeyCase> cases = {
        {"chasers keep their count", "q", [] { eng.mpCur.effect[kChasers] = 2; },
         [] { EXPECT_EQ(eng.mpCur.effect[kChasers], -2); }},
        {"capital Q too", "QQ", [] { eng.mpCur.effect[kChasers] = 2; },
         [] { EXPECT_EQ(eng.mpCur.effect[kChasers], 2); }},
        {"bar", "U", [] { eng.mpCur.effect[kBar] = -1; }, [] { EXPECT_EQ(eng.mpCur.effect[kBar], 1); }},
        {"dots", "d", [] { eng.mpCur.effect[kDots] = 1; }, [] { EXPECT_EQ(eng.mpCur.effect[kDots], -1); }},
        {"grid", "g", [] { eng.mpCur.effect[kGrid] = 1; }, [] { EXPECT_EQ(eng.mpCur.effect[kGrid], -1); }},
        {"shadebobs", "E", [] { eng.mpCur.effect[kShadebobs] = 3; },
         [] { EXPECT_EQ(eng.mpCur.effect[kShadebobs], -3); }},
        {"solar only as capital Y", "yY", [] { eng.mpCur.effect[kSolar] = 1; },
         [] { EXPECT_EQ(eng.mpCur.effect[kSolar], -1); }},
        {"nuclide only as capital A", "aA", [] { eng.mpCur.effect[kNuclide] = 1; },
         [] { EXPECT_EQ(eng.mpCur.effect[kNuclide], -1); }},
        {"an effect at 0 stays off", "q", [] { eng.mpCur.effect[kChasers] = 0; },
         [] { EXPECT_EQ(eng.mpCur.effect[kChasers], 0); }},
        {"the most negative flag does not overflow", "q",
         [] { eng.mpCur.effect[kChasers] = -2147483647 - 1; },
         [] { EXPECT_EQ(eng.mpCur.effect[kChasers], -2147483647 - 1); }},
        {"wave cycles 0 ... 6", "w", [] { eng.mpCur.wave = 6; }, [] { EXPECT_EQ(eng.mpCur.wave, 0); }},
        {"wave 7 of a preset goes to 1", "W", [] { eng.mpCur.wave = 7; },
         [] { EXPECT_EQ(eng.mpCur.wave, 1); }},
        {"shifting on", "i",
         [] {
             eng.bShifting = false;
             snd.iShiftOffset = 8;
         },
         [] {
             // Only switching off touches the offset: here 8 stays 8, while the next row expects
             // 0.
             EXPECT_TRUE(eng.bShifting);
             EXPECT_EQ(snd.iShiftOffset, 8);
         }},
        {"shifting off clears the offset", "I",
         [] {
             eng.bShifting = true;
             snd.iShiftOffset = 8;
         },
         [] {
             EXPECT_FALSE(eng.bShifting);
             EXPECT_EQ(snd.iShiftOffset, 0);
         }},
        {"fps display", "f", [] {}, [] { EXPECT_TRUE(ovl.bShowFPS); }},
        {"help on leaves the clearing", "h", [] { disp.iClearEdgeFrames = 0; },
         [] {
             EXPECT_TRUE(ovl.bShowHelp);
             EXPECT_EQ(disp.iClearEdgeFrames, 0);
         }},
        {"help off clears both surfaces", "H?", [] { disp.iClearEdgeFrames = 0; },
         [] {
             // H and ? flip the same flag, so "H?" switches help on and then off. The count of 2
             // gives one clearing for each surface. It is a minimum and not a plain assignment:
             // the next row starts at 4 and stays at 4.
             EXPECT_FALSE(ovl.bShowHelp);
             EXPECT_EQ(disp.iClearEdgeFrames, 2);
         }},
        {"help off keeps a larger clearing", "??", [] { disp.iClearEdgeFrames = 4; },
         [] { EXPECT_EQ(disp.iClearEdgeFrames, 4); }},
        {"screen lock", "l", [] { ovl.iUnlockMsgFrames = 7; },
         [] {
             EXPECT_TRUE(eng.bScreenLocked);
             // Locking fills both texts, though only one is shown; the two frame counters decide
             // which. The leftover 7 of the unlock line drops to 0 so that the lines never show
             // together.
             EXPECT_STREQ(ovl.szLockMsg, " - screen is LOCKED - ");
             EXPECT_STREQ(ovl.szUnlockMsg, " - screen is unlocked - ");
             EXPECT_EQ(ovl.iLockMsgFrames, 30);
             EXPECT_EQ(ovl.iUnlockMsgFrames, 0);
         }},
        {"screen unlock", "L", [] { eng.bScreenLocked = true; },
         [] {
             EXPECT_FALSE(eng.bScreenLocked);
             EXPECT_EQ(ovl.iLockMsgFrames, 0);
             EXPECT_EQ(ovl.iUnlockMsgFrames, 30);
         }},
        {"palette lock takes the shared slots", "lt", [] {},
         [] {
             // The locks are independent, so the screen stays locked when t locks the palette.
             // Their texts share two buffers, however, and the later key overwrites both.
             EXPECT_TRUE(eng.bScreenLocked);
             EXPECT_TRUE(eng.bPaletteLocked);
             EXPECT_STREQ(ovl.szLockMsg, " - palette is LOCKED - ");
             EXPECT_STREQ(ovl.szUnlockMsg, " - palette is unlocked - ");
         }},
        {"wave scale up", "k", [] {},
         [] {
             EXPECT_EQ(settings.volpos, 11);
             // The comparison is exact, so the expected value must be rounded the same way: 1.25
             // is a double, the product is formed in double and only then cut to float. The
             // position goes from 10 to 11 and the scale from 0.2 to 0.25.
             EXPECT_EQ(settings.fWaveScale, static_cast<float>(0.2f * 1.25));
         }},
        {"wave scale stops at 20", "K", [] { settings.volpos = 20; },
         [] {
             EXPECT_EQ(settings.volpos, 20);
             // At the limit the scale must hold still together with the position; otherwise
             // further presses would change the loudness without the position showing it.
             EXPECT_EQ(settings.fWaveScale, 0.2f);
         }},
        {"wave scale down", "j", [] {},
         [] {
             EXPECT_EQ(settings.volpos, 9);
             // The factor 0.8 is the inverse of 1.25, so one step down undoes one step up, apart
             // from rounding: 0.2 becomes 0.16 here.
             EXPECT_EQ(settings.fWaveScale, static_cast<float>(0.2f * 0.8));
         }},
        {"wave scale stops at 0", "J", [] { settings.volpos = 0; }, [] { EXPECT_EQ(settings.volpos, 0); }},
        {"capture toggle needs a capture buffer", "o", [] { snd.SoundActive = 0; },
         [] { EXPECT_EQ(snd.SoundActive, 0); }},
        {"capture off", "O",
         [] {
             snd.SoundReady = 1;
             snd.SoundActive = 1;
         },
         [] { EXPECT_EQ(snd.SoundActive, 0); }},
        {"capture on, even when the start fails", "o",
         [] {
             // SoundReady is set by hand with no capture opened, which is what makes the start
             // fail. The key still records the wish in SoundActive, and the count of silent frames
             // starts over from 99 to 0.
             snd.SoundReady = 1;
             snd.iSilentFrames = 99;
         },
         [] {
             EXPECT_EQ(snd.SoundActive, 1);
             EXPECT_EQ(snd.iSilentFrames, 0);
         }},
        {"other characters do nothing", "sr!%", [] {},
         [] {
             EXPECT_EQ(shell.bExitRequested, 0);
             EXPECT_EQ(keys.iMapEntry, 0);
         }},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset a row would start from the locks, help flag and wave scale of the
        // rows above it.
        SetUp();
        c.setup();
        Type(c.chars);
        c.check();
    }
}

// The result says whether the event goes on to default handling, not whether the key did
// something: q and 7 both have a meaning here and still return kWndDefault.
TEST_F(WindowProcTest, TabIsSwallowedAndOtherCharactersGoOn) {
    EXPECT_EQ(Send(kEvChar, 9), kWndHandled);
    EXPECT_EQ(Send(kEvChar, 'q'), kWndDefault);
    EXPECT_EQ(Send(kEvChar, '7'), kWndDefault);
}

TEST_F(WindowProcTest, TwoDigitModeNumber) {
    StartEngine();
    // Starting values that no accepted number below produces, so a refused entry can be seen to
    // have left them alone.
    eng.mpNext.mode = 4;
    eng.y_map_pos = 320 * 100;  // a map half built
    eng.iFrameTimeIndex = 17;
    eng.bFrameTimesFull = true;
    // A refused number also clears the pending digit. If the 6 stayed behind, the 1 typed next
    // would complete a number instead of starting one.
    Type("26");  // out of range: nothing happens
    EXPECT_EQ(eng.mpNext.mode, 4);
    EXPECT_EQ(eng.iFrameTimeIndex, 17);
    Type("1");  // a new number starts
    EXPECT_EQ(keys.iMapEntry, 1);
    Type("3");
    EXPECT_EQ(keys.iMapEntry, 0);
    // The first digit counts ten: 1 x 10 + 3 = 13.
    EXPECT_EQ(eng.mpNext.mode, 13);
    EXPECT_EQ(eng.mpCur.mode, 13);  // built and applied at once
    // The half-built map is gone and -1 says that no map is under construction.
    EXPECT_EQ(eng.y_map_pos, -1);
    EXPECT_EQ(eng.iFrameTimeIndex, 0);
    EXPECT_FALSE(eng.bFrameTimesFull);

    // Zero lies below the range and is refused like 26, so mode 13 stays. The 25 after it is the
    // highest number accepted.
    Type("00");
    EXPECT_EQ(eng.mpNext.mode, 13);
    Type("25");
    EXPECT_EQ(eng.mpCur.mode, 25);
}

TEST_F(WindowProcTest, NewModeKeyFinishesTheMapAndResetsTheFrameTimes) {
    StartEngine();
    eng.iFrameTimeIndex = 9;
    eng.bFrameTimesFull = true;
    // The mode is set in mpNext only, so finding 8 in mpCur later proves that the pending map was
    // finished and applied, not thrown away for another.
    eng.mpNext.mode = 8;
    eng.y_map_pos = 320 * 100;  // a map of mode 8 half built
    Type("n");
    EXPECT_EQ(eng.iFrameTimeIndex, 0);
    EXPECT_FALSE(eng.bFrameTimesFull);
    EXPECT_EQ(eng.mpCur.mode, 8);
    EXPECT_EQ(eng.y_map_pos, -1);
}

TEST_F(WindowProcTest, EscCancelsOnePendingEntryAtATime) {
    // Digits and Esc use opposite orders: with both entries open, the message entry gets the
    // digit, while Esc drops the preset entry first. Each Esc removes one entry only, so the
    // program closes on the fourth Esc of this test.
    Type("[m2");  // the message entry takes the digit before the preset entry
    EXPECT_EQ(keys.iMessageEntry, 2);
    EXPECT_EQ(keys.iPresetEntry, 1);
    Type("\x1b");  // the preset entry goes first (no mode digit is pending)
    EXPECT_EQ(keys.iPresetEntry, 0);
    EXPECT_EQ(keys.iMessageEntry, 2);
    Type("\x1b");
    EXPECT_EQ(keys.iMessageEntry, 0);
    EXPECT_EQ(shell.bExitRequested, 0);

    Type("7");  // a pending mode digit
    Type("\x1b");
    EXPECT_EQ(keys.iMapEntry, 0);
    EXPECT_EQ(shell.bExitRequested, 0);
    Type("\x1b");  // nothing pending: close (frame 0, no password)
    // The frame count is still 0, inside the grace period, so closing goes ahead without a
    // password request.
    EXPECT_EQ(shell.bExitRequested, 1);
    EXPECT_EQ(g_passwordCalls, 0);
}

TEST_F(WindowProcTest, PresetKeysLoadAndSave) {
    StartEngine();
    // The section is named with a plain 7 though the keys are "[07": the two digits are read as a
    // number, without the leading zero.
    testutil::WriteFile(shell.szIniPath, "[PRESET 7]\nx_center=0.25\nmode=9\n");
    Type("[07");
    EXPECT_EQ(keys.iPresetEntry, 0);
    EXPECT_EQ(eng.mpCur.mode, 9);
    // The file holds the centre as a fraction of the frame: 0.25 x 320 = 80.
    EXPECT_EQ(eng.mpCur.x_center, 80);

    // Differs from the mode 9 just loaded, so the mode=17 found in the file can only come from
    // saving the current map.
    eng.mpCur.mode = 17;
    Type("]12");
    const std::string ini = testutil::ReadFile(shell.szIniPath);
    EXPECT_NE(ini.find("[PRESET 12]\nx_center="), std::string::npos) << ini;
    // The line breaks on both sides keep a longer number or a key merely ending in "mode" from
    // matching.
    EXPECT_NE(ini.find("\nmode=17\n"), std::string::npos);
    // The digits went to the preset entries, not to a mode number.
    EXPECT_EQ(keys.iMapEntry, 0);
}

// Every key that changes a state without showing it says what it did in a status line, and a
// lock key afterwards takes its place (the newest key's line shows).
TEST_F(WindowProcTest, SilentKeysSayWhatTheyDid) {
    struct Case {
        const char* keys;
        std::function<void()> setup;
        const char* line;
    };
    const Case cases[] = {
        {"q", [] { eng.mpCur.effect[kChasers] = 2; }, " - chasers off - "},
        {"u", [] { eng.mpCur.effect[kBar] = -1; }, " - bar on - "},
        {"d", [] { eng.mpCur.effect[kDots] = 1; }, " - dots off - "},
        {"Y", [] { eng.mpCur.effect[kSolar] = -3; }, " - solar specks on - "},
        {"g", [] { eng.mpCur.effect[kGrid] = 1; }, " - grid off - "},
        {"A", [] { eng.mpCur.effect[kNuclide] = -1; }, " - nuclide bursts on - "},
        {"e", [] { eng.mpCur.effect[kShadebobs] = 0; }, " - shadebobs off - "},  // 0 stays off
        {"w", [] { eng.mpCur.wave = 6; }, " - waveform 0 - "},
        {"i", [] { eng.bShifting = false; }, " - shifting on - "},
        {"I", [] { eng.bShifting = true; }, " - shifting off - "},
        {"o", [] { snd.SoundReady = 0; }, " - no sound input: choose one in the settings (kyvel /c) - "},
        {"[42", [] {}, " - preset 42 is not in kyvel.ini - "},
        {"[07", [] {}, " - preset 07 loaded - "},
        {"[08", [] {}, " - preset 08 is damaged (the debug log says why) - "},  // mode 31
        {"]12", [] {}, " - preset 12 saved - "},
        {"m05", [] {}, " - message 05 is not in the [CUSTOM MESSAGES] of kyvel.ini - "},
    };
    // Loading a preset builds its map at once, so the buffers must exist before the rows run.
    // SetUp is not repeated between rows here, which is why each row sets the value it depends on.
    StartEngine();
    // Preset 8 exists but names mode 31, beyond the highest mode 25, so it is reported as damaged
    // and not as missing.
    testutil::WriteFile(shell.szIniPath,
                        "[PRESET 7]\nx_center=0.5\nmode=9\n[PRESET 8]\nx_center=0.5\nmode=31\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Clearing the line and its counter first means that a key which says nothing fails its
        // row instead of passing on the previous row's text.
        ovl.iStatusMsgFrames = 0;
        ovl.szStatusMsg[0] = '\0';
        ovl.iLockMsgFrames = 5;  // an older line gives way
        c.setup();
        Type(c.keys);
        EXPECT_STREQ(ovl.szStatusMsg, c.line);
        // A lower bound only: a line may stay longer than kOverlayFrames, but not shorter.
        EXPECT_GE(ovl.iStatusMsgFrames, kOverlayFrames);
        EXPECT_EQ(ovl.iLockMsgFrames, 0);
    }
    // The reverse direction: the status line left by the last row gives way to the lock line.
    Type("l");
    EXPECT_EQ(ovl.iStatusMsgFrames, 0);
    EXPECT_EQ(ovl.iLockMsgFrames, kOverlayFrames);
}

// A sound notice waits for the popup on screen (a custom message, the song at the start) to end,
// then shows, once.
TEST_F(WindowProcTest, SoundNoticeWaitsForThePopupOnScreen) {
    std::string drained;
    // Takes out notices already waiting, which would otherwise be shown ahead of the one under
    // test.
    while (TakeSoundNotice(&drained)) {
    }
    testutil::WriteFile(shell.szIniPath, "[CUSTOM MESSAGES]\nMESSAGE 5=hello there\n");
    Type("m05");
    SoundNotice("no sound input");
    // Called while the custom message is still running, so it must leave the popup alone and keep
    // the notice for later.
    ShowSoundNotice();
    EXPECT_STREQ(ovl.szPopupText, "hello there");
    ovl.iPopupFrames = 1;  // the message's last frame has gone
    ShowSoundNotice();
    EXPECT_STREQ(ovl.szPopupText, "no sound input");
    EXPECT_GT(ovl.iPopupFrames, 2);
    // With the popup ended, nothing on screen holds a notice back; the counter stays at 0 only
    // because the earlier call used the notice up.
    ovl.iPopupFrames = 0;
    ShowSoundNotice();  // shown once only
    EXPECT_EQ(ovl.iPopupFrames, 0);
}

TEST_F(WindowProcTest, CustomMessages) {
    settings.bDebugMode = 1;
    testutil::WriteFile(shell.szIniPath, "[CUSTOM MESSAGES]\nMESSAGE 5=hello there\n");
    Type("m05");
    EXPECT_STREQ(ovl.szPopupText, "hello there");
    // 3 s at 40 frames a second, longer than the (20 + 1) x 40 / 30 = 28 of the defaults.
    EXPECT_EQ(ovl.iPopupFrames, 120);
    EXPECT_EQ(keys.iMessageEntry, 0);

    // A dissolve setting longer than the 3 s gives the length: (100 + 1) x 60 / 30 frames.
    eng.fMotionFPS = 60.0f;
    // The two rates differ on purpose. Three seconds come to 60 frames at one and 180 at the
    // other, both below the (100 + 1) x 60 / 30 = 202 of the dissolve, so the dissolve decides the
    // length.
    eng.fFPS = 20.0f;
    settings.PopupDissolveFrames = 100;
    Type("M07");
    // A missing message empties the popup; without that, "hello there" from the first part would
    // be shown again.
    EXPECT_STREQ(ovl.szPopupText, "");
    EXPECT_EQ(ovl.iPopupFrames, 202);  // an empty popup still runs its countdown
    EXPECT_STREQ(ovl.szStatusMsg, " - message 07 is not in the [CUSTOM MESSAGES] of kyvel.ini - ");
    // The log names the key as looked up, 7, while the status line repeats the two digits typed,
    // 07.
    EXPECT_NE(Log().find("Custom message not found:\nCUSTOM MESSAGES\nMESSAGE 7\n"), std::string::npos)
        << Log();
}

TEST_F(WindowProcTest, LongCustomMessageIsCut) {
    testutil::WriteFile(shell.szIniPath, "[CUSTOM MESSAGES]\nMESSAGE 42=" + std::string(400, 'x') + "\n");
    Type("m42");
    // Building a string from the buffer reads up to the first zero, so this also checks that the
    // cut text is still terminated.
    EXPECT_EQ(std::string(ovl.szPopupText), std::string(255, 'x'));
}

TEST_F(WindowProcTest, RatingsStayWithinTheirLimitsAndAreWritten) {
    const std::string store = dir / "config/kyvel/settings.reg";
    // Modes are numbered from 1, so the loop includes kNumModes. With 25 modes at 3 and one raised
    // to 5, the total is 24 x 3 + 5 = 77.
    for (int m = 1; m <= kNumModes; ++m) settings.modeFreq[m] = 3;
    eng.mpCur.mode = 3;
    settings.modeFreq[3] = 5;
    Type(">");
    // At the limit the rating holds, yet the key still recomputes the total, shows the rating line
    // and writes the value.
    EXPECT_EQ(settings.modeFreq[3], 5);
    EXPECT_EQ(settings.iRatingTotal, 24 * 3 + 5);
    EXPECT_EQ(ovl.iRatingMsgFrames, 30);
    EXPECT_NE(testutil::ReadFile(store).find("\"mode 3freq\"=dword:00000005"), std::string::npos);

    settings.modeFreq[3] = 0;
    ovl.iRatingMsgFrames = 0;
    // With the file removed, the text found below must have been written by this key press,
    // although the rating itself did not change.
    std::remove(store.c_str());
    Type("<");
    EXPECT_EQ(settings.modeFreq[3], 0);
    EXPECT_EQ(settings.iRatingTotal, 24 * 3);
    EXPECT_EQ(ovl.iRatingMsgFrames, 30);
    EXPECT_NE(testutil::ReadFile(store).find("\"mode 3freq\"=dword:00000000"), std::string::npos);

    // The unshifted keys act like > and <: 0 + 1 + 1 - 1 = 1.
    Type("..,");
    EXPECT_EQ(settings.modeFreq[3], 1);
}

TEST_F(WindowProcTest, MouseMovesTheCentreWithinABox) {
    struct Case {
        int x, y, cx, cy;
    };
    // The box reaches 1/16 of the frame either way from the middle: 320 +- 40 across and 240 +- 30
    // down. Positions inside it are taken as they are, others stop at the nearest edge. The
    // exception is -1, which ends at the far edges 360 and 270, as a large unsigned number would.
    for (const Case& c : {Case{1000, 5, 360, 210}, Case{300, 250, 300, 250}, Case{0, 479, 280, 270},
                          Case{-1, -1, 360, 270}}) {
        ovl.iHintFrames = 0;
        Send(kEvMouseMove, 0, c.x, c.y);
        EXPECT_EQ(eng.mpCur.x_center, c.cx) << c.x;
        EXPECT_EQ(eng.mpCur.y_center, c.cy) << c.y;
        EXPECT_EQ(ovl.iHintFrames, 30);
    }
    EXPECT_EQ(shell.bExitRequested, 0);  // moving the mouse never ends the program
}

TEST_F(WindowProcTest, ClosingAsksForThePasswordFromFrame50) {
    struct Case {
        // The last three fields are expectations: how often the password was asked for, the exit
        // request, and the result of the event. A refused Ctrl is reported as handled, while a
        // refused button or Esc still returns kWndDefault.
        EventType type;
        int ch;
        int frame;
        bool wrapped;  // the count started again after INT_MAX frames
        int answer;
        int calls;
        int closes;
        int result;
    };
    const Case cases[] = {
        {kEvMouseButton, 0, 10, false, 0, 0, 1, kWndDefault},
        {kEvMouseButton, 0, 60, false, 0, 1, 0, kWndDefault},
        {kEvMouseButton, 0, 60, false, 1, 1, 1, kWndDefault},
        {kEvChar, 27, 49, false, 0, 0, 1, kWndDefault},
        {kEvChar, 27, 50, false, 0, 1, 0, kWndDefault},
        {kEvChar, 27, INT_MAX, false, 0, 1, 0, kWndDefault},
        {kEvChar, 27, 10, true, 0, 1, 0, kWndDefault},
        {kEvCtrlDown, 0, 10, false, 0, 0, 1, kWndDefault},
        {kEvCtrlDown, 0, 10, true, 0, 1, 0, kWndHandled},
        {kEvCtrlDown, 0, 60, false, 0, 1, 0, kWndHandled},
        {kEvCtrlDown, 0, 60, false, 1, 1, 1, kWndDefault},
    };
    // The limit is inclusive: frame 49 closes unasked and frame 50 asks. A wrapped count asks even
    // at frame 10, since a small number then no longer means that the program has just started.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "event " << c.type << " frame " << c.frame << " wrapped " << c.wrapped);
        SetUp();
        fx.iFrameCount = c.frame;
        fx.bCountWrapped = c.wrapped;
        // Set after SetUp, which puts the answer back to 1.
        g_passwordAnswer = c.answer;
        EXPECT_EQ(Send(c.type, c.ch), c.result);
        EXPECT_EQ(g_passwordCalls, c.calls);
        EXPECT_EQ(shell.bExitRequested, c.closes);
    }
}

TEST_F(WindowProcTest, WindowEvents) {
    EXPECT_EQ(Send(kEvClose), kWndHandled);  // the window stays
    EXPECT_EQ(Send(kEvKillFocus), kWndHandled);
    EXPECT_EQ(Send(kEvNcActivate), kWndHandled);
    EXPECT_EQ(shell.bExitRequested, 0);
    // Destroying the window is what requests the exit here. From then on close and focus events,
    // which were held back above, go on to default handling.
    EXPECT_EQ(Send(kEvDestroy), kWndDefault);
    EXPECT_EQ(shell.bExitRequested, 1);
    EXPECT_EQ(Send(kEvClose), kWndDefault);
    EXPECT_EQ(Send(kEvKillFocus), kWndDefault);
}

TEST_F(WindowProcTest, CloseIn8BitShowsAReadablePaletteMeanwhile) {
    // Headless_Palette gives the entries last shown, so this backend has to be in place before the
    // event.
    ASSERT_TRUE(Disp_SelectBackend("headless"));
    settings.iDispBits = 8;
    for (int i = 0; i < 256; ++i) {
        // The target and the shown palette hold different flat colours, so each entry read later
        // tells which of them it came from.
        pal.palTarget[i] = PaletteEntry{100, 50, 0, 0};
        pal.palShown[i] = PaletteEntry{7, 7, 7, 0};
    }
    fx.iFrameCount = 60;
    static PaletteEntry seen[256];
    // The password callback is the one moment when the temporary palette is up, so the copy is
    // made there. A static array lets the lambda do without a capture. Returning 0 refuses the
    // close, so the restored palette can be checked afterwards.
    SetPasswordCheck([] {
        std::memcpy(seen, Headless_Palette(), sizeof seen);
        return 0;
    });
    Send(kEvMouseButton);
    EXPECT_EQ(shell.bExitRequested, 0);
    // Entries 0 ... 15: a warm grey ramp; 16 ... 31 blend towards the target.
    EXPECT_EQ(seen[15].peRed, 240);
    // The ramp climbs 16 per entry, with green at 0.9 and blue at 0.8 of red: entry 15 gives 240,
    // 216 and 192.
    EXPECT_EQ(seen[15].peGreen, 216);
    EXPECT_EQ(seen[15].peBlue, 192);
    // The blend starts here with no share of the target yet, so this is the ramp alone: 16 x 16 =
    // 256, with 230.4 and 204.8 cut to whole numbers.
    EXPECT_EQ(seen[16].peRed, 255);  // 256, clamped
    EXPECT_EQ(seen[16].peGreen, 230);
    EXPECT_EQ(seen[16].peBlue, 204);
    EXPECT_EQ(seen[31].peRed, 124);   // 100 x 15/16 + 496 / 16
    EXPECT_EQ(seen[31].peGreen, 74);  // 46.875 + 27.9
    // The target's blue is 0, so only the ramp's sixteenth is left: 496 x 0.8 / 16 = 24.8, cut to
    // 24.
    EXPECT_EQ(seen[31].peBlue, 24);
    EXPECT_EQ(seen[32].peRed, 7);  // the rest of the shown palette stays
    // Afterwards the target palette is shown again.
    EXPECT_EQ(Headless_Palette()[15].peRed, 100);
    EXPECT_EQ(Headless_Palette()[31].peGreen, 50);
}

TEST_F(WindowProcTest, CdKeys) {
    struct Case {
        const char* name;
        char key;
        const char* mode;  // the drive's mode word
        int track;         // iCdTrack before the key (the query answers 1 of 12)
        int state;         // CdState afterwards
        int trackAfter;
        std::vector<std::string> sent;  // commands after the status query
        int msgFrames;
    };
    // SetUp leaves the CD state unknown, so the first key has to open the drive and ask for its
    // state before acting. Every row therefore starts with these five commands.
    const std::vector<std::string> query = {
        "status cdaudio mode wait", "open cdaudio wait", "set cdaudio time format tmsf wait",
        "status cdaudio current track wait", "status cdaudio number of tracks"};
    const Case cases[] = {
        {"previous wraps to the last track",
         'z',
         "stopped",
         1,
         CD_STOPPED,
         12,
         {"stop cdaudio", "seek cdaudio to 12"},
         30},
        {"previous while playing plays on",
         'Z',
         "playing",
         1,
         CD_PLAYING,
         12,
         {"stop cdaudio", "seek cdaudio to 12", "play cdaudio"},
         30},
        {"play from stopped",
         'x',
         "stopped",
         1,
         CD_PLAYING,
         1,
         {"stop cdaudio", "seek cdaudio to 1", "play cdaudio"},
         30},
        {"play from paused resumes", 'X', "paused", 1, CD_PLAYING, 1, {"resume cdaudio wait"}, 30},
        {"play while playing does nothing", 'x', "playing", 1, CD_PLAYING, 1, {}, 0},
        {"stop", 'v', "playing", 1, CD_STOPPED, 1, {"stop cdaudio wait"}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Must follow SetUp, which empties the mode word.
        g_cdMode = c.mode;
        Type(std::string(1, c.key));
        EXPECT_EQ(cd.CdState, c.state);
        EXPECT_EQ(cd.iCdTrack, c.trackAfter);
        EXPECT_EQ(cd.iCdNumTracks, 12);
        std::vector<std::string> expected = query;
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        // Compares the whole list, so an extra, missing or reordered command fails the row. For
        // "play while playing" that means the query and nothing after it.
        EXPECT_EQ(g_cdCommands, expected);
        EXPECT_EQ(ovl.iCdMsgFrames, c.msgFrames);
    }
}

TEST_F(WindowProcTest, CdNextWrapsAndPauseToggles) {
    // The state is filled in by hand, so it is already known; the single pause command below
    // proves that c acts on it without asking the drive.
    cd.CdState = CD_PLAYING;
    cd.iCdTrack = 12;
    cd.iCdNumTracks = 12;
    Type("c");  // no refresh
    EXPECT_EQ(cd.CdState, CD_PAUSED);
    EXPECT_EQ(g_cdCommands, std::vector<std::string>{"pause cdaudio wait"});
    Type("C");
    EXPECT_EQ(cd.CdState, CD_PLAYING);
    g_cdCommands.clear();
    cd.CdState = CD_STOPPED;
    ovl.iCdMsgFrames = 0;
    Type("c");  // stopped: nothing sent, no line
    EXPECT_TRUE(g_cdCommands.empty());
    EXPECT_EQ(ovl.iCdMsgFrames, 0);

    // The drive's answer replaces the stopped state set above, because b asks the drive first.
    g_cdMode = "paused";
    g_cdTrack = "12";
    g_cdCommands.clear();
    Type("b");  // track 12 of 12: on to 1; not playing, so no play command
    EXPECT_EQ(cd.iCdTrack, 1);
    EXPECT_EQ(g_cdCommands.back(), "seek cdaudio to 1");
}

TEST_F(WindowProcTest, UncontrollableCdSwitchesControlOff) {
    // The comparison minds upper and lower case, so a capital P is enough to make the word
    // unknown.
    g_cdMode = "Playing";  // not one of the three known words
    Type("b");
    EXPECT_EQ(cd.CdState, CD_NOCONTROL);
    EXPECT_EQ(settings.g_bDisableCdControls, 1);
    EXPECT_EQ(ovl.iCdMsgFrames, 30);
    // The key's own commands still went out in that call.
    EXPECT_EQ(g_cdCommands.back(), "seek cdaudio to 1");

    g_cdCommands.clear();
    ovl.iCdMsgFrames = 0;
    // The state is already CD_NOCONTROL when the key arrives, so it shows the line at once and the
    // drive is left alone.
    Type("x");  // from now on only the "can't control" line
    EXPECT_TRUE(g_cdCommands.empty());
    EXPECT_EQ(ovl.iCdMsgFrames, 30);
}

TEST_F(WindowProcTest, CdControlsOffInTheSettingsShowNothing) {
    // The same flag as in the test before, but set before any key: the state stays CD_UNKNOWN, and
    // so the "can't control" line must not appear either.
    settings.g_bDisableCdControls = 1;
    Type("zxcvbZXCVB");
    EXPECT_TRUE(g_cdCommands.empty());
    EXPECT_EQ(ovl.iCdMsgFrames, 0);
    EXPECT_EQ(cd.CdState, CD_UNKNOWN);
}

TEST_F(WindowProcTest, WithoutADriveBackendTheCdIsUncontrollable) {
    // Takes away the recorder that SetUp installed, so no drive answers at all.
    CdSetCommandHook(nullptr);
    Type("x");
    EXPECT_EQ(cd.CdState, CD_NOCONTROL);
    EXPECT_EQ(ovl.iCdMsgFrames, 0);  // x does nothing in that state
}

}  // namespace

namespace {

// The log's message lines carry each message's own word parameter.
TEST(WindowEvents, MessageIdsAndWordParameters) {
    struct Case {
        Event ev;
        int id, word;
    };
    // Button 1 is filled in for every event, including keys and moves, so those rows also show
    // that it has no effect on their numbers.
    auto ev = [](EventType t, int ch = 0, int button = 1) {
        Event e;
        e.type = t;
        e.ch = ch;
        e.button = button;
        return e;
    };
    const Case cases[] = {
        {ev(kEvChar, 'n'), 0x102, 'n'},
        {ev(kEvChar, 27), 0x102, 27},
        {ev(kEvCtrlDown), 0x100, 0x11},
        {ev(kEvMouseButton, 0, 1), 0x201, 0x01},
        {ev(kEvMouseButton, 0, 3), 0x204, 0x02},
        {ev(kEvMouseButton, 0, 2), 0x207, 0x10},
        {ev(kEvMouseButton, 0, 4), 0x20b, 0x10020},
        {ev(kEvMouseMove), 0x200, 0},
        {ev(kEvDestroy), 0x002, 0},
    };
    for (const Case& c : cases) {
        // The trace prints the id in decimal: a failing 0x102 row is labelled 258.
        SCOPED_TRACE(c.id);
        // For mouse buttons the ids don't follow the button order: 1, 2 and 3 give 0x201, 0x207
        // and 0x204. The button also selects the word parameter.
        EXPECT_EQ(EventMessageId(c.ev), c.id);
        EXPECT_EQ(EventWordParam(c.ev), c.word);
    }
}

}  // namespace

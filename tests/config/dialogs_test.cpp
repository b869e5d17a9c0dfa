// SPDX-License-Identifier: GPL-3.0-or-later
// dialogs_test.cpp -- the configuration dialogs driven through the headless dialog backend:
// what each control shows on opening, what OK stores, what Cancel leaves alone, and the lists
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "config/dialogs.h"
#include "config/settings.h"
#include "core/debug_log.h"
#include "display/display.h"
#include "engine/engine.h"
#include "platform/audio.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/media.h"
#include "platform/regstore.h"
#include "platform/test_hooks.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "test_util.h"

using testutil::TempDir;

namespace {

// The captions double as the keys of `steps`, so they must match the dialogs' captions exactly. On
// a mismatch the driver still records the caption but runs no step, and the checks inside that
// step never execute.
const char* const kMain = "Kyvel 4.30";
const char* const kAdvanced = "Advanced Options for Kyvel";
const char* const kFirstUse = "Kyvel: First Use";

// A test puts one function per caption into `steps` and calls a Show function. The driver
// installed by SetUp then runs the matching step on the open dialog. Checks of what the controls
// show sit inside the steps, and checks of what was stored follow the Show call, on `settings` and
// on the text of the settings file.
struct DialogsTest : ::testing::Test {
    TempDir dir;
    // Copied before any test changes PATH. The null test is needed because a std::string cannot be
    // built from a null pointer.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // What the "user" does in each dialog, by caption; a dialog shown twice runs its step again.
    std::map<std::string, std::function<void(Dialog*)>> steps;
    std::vector<std::string> shown;  // captions in the order the dialogs opened

    // The shared state is reset before anything is set up on it. The stored video mode is assigned
    // last, since ResetSettings would otherwise clear it.
    void SetUp() override {
        testutil::UseConfigDir(dir);
        ResetSettings();
        ResetEngine();
        ResetShell();
        ResetSound();
        ResetDisplay();
        ResetDialogs();
        ResetDebugLog();
        Reg_SetReadOnly(false);
        shell.iRunMode = kRunConfig;
        Disp_SelectBackend("headless");
        Headless_ResetTestHooks();
        Dlg_SelectBackend("headless");
        DlgTest_Reset();
        // The lookup happens each time a dialog opens, so a test may replace a step between two
        // Show calls. A step that presses a button opening another dialog leads back into this
        // function with the new caption.
        DlgTest_SetDriver([this](Dialog* d) {
            shown.push_back(DlgTest_Caption(d));
            auto it = steps.find(DlgTest_Caption(d));
            if (it != steps.end()) it->second(d);
        });
        Audio_UseManual();
        // Static, so that the names and the arrays outlive SetUp.
        static const char* const names[] = {"Built-in Audio Analog Stereo",
                                            "Monitor of Built-in Audio Analog Stereo"};
        static const char* const modules[] = {"pulseaudio", "pulseaudio"};
        AudioTest_SetDevices(names, modules, 2, false);
        // Deliberately unsorted, with 1024 x 768 in two depths: the sort test needs an order to
        // repair, and the selection has to compare the depth as well as the size.
        Headless_SetModeList({
            {640, 480, 8, 0, 0, 0, 0},
            {1024, 768, 16, 0xf800, 0x07e0, 0x001f, 0},
            {1024, 768, 32, 0xff0000, 0x00ff00, 0x0000ff, 0},
            {800, 600, 32, 0xff0000, 0x00ff00, 0x0000ff, 0},
        });
        // Equal to the third mode in the list above, so the dialog opens with an exact match and
        // an untouched OK stores the same mode again.
        settings.FXW = 1024;
        settings.FXH = 768;
        settings.iDispBits = 32;
    }
    void TearDown() override {
        DlgTest_Reset();
        Dlg_SelectBackend("gtk");
        Audio_Shutdown();
        Headless_ResetTestHooks();
        // The environment belongs to the whole process, so a PATH changed by one test would reach
        // the next.
        setenv("PATH", oldPath.c_str(), 1);
    }
    std::string SettingsFile() { return testutil::ReadFile(dir / "config/kyvel/settings.reg"); }
    // Builds the whole line as the settings file holds it: Dword("Version", 430) gives
    // "Version"=dword:000001ae and a newline. The cast makes a negative value print as its 32-bit
    // pattern.
    static std::string Dword(const char* name, int v) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "\"%s\"=dword:%08x\n", name, static_cast<unsigned>(v));
        return buf;
    }
    // Index of the combo item whose text starts with `prefix`; -1 when none does.
    static int Find(Dialog* d, int id, const std::string& prefix) {
        // With start position 0, rfind can match only at the beginning, which makes it a prefix
        // test. Widths are padded to four places, so callers look for " 640" with its leading
        // space.
        for (int i = 0; i < Dlg_ComboCount(d, id); ++i)
            if (Dlg_ComboText(d, id, i).rfind(prefix, 0) == 0) return i;
        return -1;
    }
};

TEST_F(DialogsTest, CoarseAndSolarScalesKeepTheirCrossedSettingsAndTheColourBoxIsNegated) {
    // Two different values, because with equal ones a dialog that did not cross the settings would
    // pass as well.
    settings.solar_pal_freq = 4;
    settings.coarse_pal_freq = 2;
    settings.SyncColorToSound = 0;
    steps[kMain] = [](Dialog* d) {
        // The scale beside "Use coarse palettes:" shows solar_pal_freq, and the other way round.
        EXPECT_EQ(Dlg_GetScale(d, kIdCoarse), 4);
        EXPECT_EQ(Dlg_GetScale(d, kIdSolar), 2);
        EXPECT_TRUE(Dlg_GetCheck(d, kIdWaveColors));
        // The crossing holds on the way back too: the 1 set on the coarse scale ends in
        // solar_pal_freq, and the 5 set on the solar scale in coarse_pal_freq.
        DlgTest_SetScale(d, kIdCoarse, 1);
        DlgTest_SetScale(d, kIdSolar, 5);
        DlgTest_Check(d, kIdWaveColors, false);
        DlgTest_SetScale(d, kIdGamma, 150);  // a drag cannot leave the range
        DlgTest_Press(d, kIdOk);
    };
    // The result tells how the dialog ended: 1 for OK, 2 for Cancel.
    EXPECT_EQ(ShowConfigDialog(), 1);
    EXPECT_EQ(settings.solar_pal_freq, 1);
    EXPECT_EQ(settings.coarse_pal_freq, 5);
    EXPECT_EQ(settings.SyncColorToSound, 1);
    EXPECT_EQ(settings.gamma, 100);
    // Checked besides the fields in memory, because OK has to reach the file as well. The Version
    // line is expected although the step never touches it: OK writes it along with the rest.
    const std::string f = SettingsFile();
    EXPECT_NE(f.find(Dword("solar_pal_freq", 1)), std::string::npos) << f;
    EXPECT_NE(f.find(Dword("coarse_pal_freq", 5)), std::string::npos);
    EXPECT_NE(f.find(Dword("SyncColorToSound", 1)), std::string::npos);
    EXPECT_NE(f.find(Dword("Version", 430)), std::string::npos);
}

TEST_F(DialogsTest, EveryCheckBoxStoresWhatItShows) {
    struct Case {
        int id;
        int Settings::*field;
        bool negated;
    } cases[] = {
        {kIdDebug, &Settings::bDebugMode, false},
        {kIdBeats, &Settings::UseBeatDetection, false},
        {kIdWaveColors, &Settings::SyncColorToSound, true},
        {kIdSuppressHelp, &Settings::bSuppressHelpMsg, false},
        {kIdSoundEnabled, &Settings::SoundEnabled, false},
        {kIdSuppressAll, &Settings::bSuppressAllMsg, false},
        {kIdDisableCd, &Settings::g_bDisableCdControls, false},
        {kIdLock, &Settings::bPasswordLock, false},
        {kIdNowPlaying, &Settings::bNowPlaying, false},
        {kIdAllMonitors, &Settings::bPictureOnEveryMonitor, false},
    };
    for (const Case& c : cases) {
        for (int stored : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "control " << c.id << " stored " << stored);
            ResetSettings();
            settings.*c.field = stored;
            steps[kMain] = [&](Dialog* d) {
                const bool shows = c.negated ? stored == 0 : stored == 1;
                EXPECT_EQ(Dlg_GetCheck(d, c.id), shows);
                DlgTest_Check(d, c.id, !shows);
                DlgTest_Press(d, kIdOk);
            };
            ShowConfigDialog();
            EXPECT_EQ(settings.*c.field, 1 - stored);
        }
    }
    // The auto-start box is hidden and cannot be changed, but OK stores it again.
    ResetSettings();
    settings.g_bAutostartCD = 1;
    steps[kMain] = [](Dialog* d) {
        EXPECT_FALSE(DlgTest_Visible(d, kIdAutostartCd));
        DlgTest_Check(d, kIdAutostartCd, false);
        DlgTest_Press(d, kIdOk);
    };
    ShowConfigDialog();
    EXPECT_NE(SettingsFile().find(Dword("g_bAutostartCD", 1)), std::string::npos);
}

// The Linux settings of the dialog go through the file and back: the player list offers "any"
// and the players on the bus, keeps a stored player that is not running, and stores the
// choice; the check boxes store their values under their own names.
TEST_F(DialogsTest, MediaPlayerNowPlayingAndEveryMonitorRoundTripThroughTheFile) {
    MediaTest_SetPlayers({"org.mpris.MediaPlayer2.vlc", "org.mpris.MediaPlayer2.spotify"});
    struct Case {
        const char* stored;    // MediaPlayer before the dialog
        int shownSel;          // the entry selected on opening
        int chosen;            // the entry the user picks
        const char* expected;  // MediaPlayer after OK and a fresh read
    } cases[] = {
        {"", 0, 2, "spotify"},
        {"mpv", 3, 1, "vlc"},  // not running: listed last and selected, then replaced
        {"vlc", 1, 0, ""},     // "any"
        {"mpv", 3, 3, "mpv"},  // kept as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + std::string(" -> ") + c.expected);
        ResetSettings();
        settings.szMediaPlayer = c.stored;
        steps[kMain] = [&](Dialog* d) {
            ASSERT_EQ(Dlg_ComboCount(d, kIdMediaPlayer), c.shownSel == 3 ? 4 : 3);
            EXPECT_EQ(Dlg_ComboText(d, kIdMediaPlayer, 0), "any");
            EXPECT_EQ(Dlg_ComboText(d, kIdMediaPlayer, 1), "vlc");
            EXPECT_EQ(Dlg_ComboGetSel(d, kIdMediaPlayer), c.shownSel);
            DlgTest_Select(d, kIdMediaPlayer, c.chosen);
            DlgTest_Check(d, kIdNowPlaying, true);
            DlgTest_Check(d, kIdAllMonitors, true);
            DlgTest_Press(d, kIdOk);
        };
        ASSERT_EQ(ShowConfigDialog(), 1);
        ResetSettings();
        shell.iRunMode = kRunNormal;
        ReadConfigRegistry();
        shell.iRunMode = kRunConfig;
        EXPECT_EQ(settings.szMediaPlayer, c.expected) << SettingsFile();
        EXPECT_EQ(settings.bNowPlaying, 1);
        EXPECT_EQ(settings.bPictureOnEveryMonitor, 1);
    }
    MediaTest_SetPlayers({});
}

// Every control a user can reach says what it does when the pointer rests on it.
TEST_F(DialogsTest, EveryControlOfTheMainDialogHasATooltip) {
    steps[kMain] = [](Dialog* d) {
        const int ids[] = {kIdMonitor,    kIdVideoMode,    kIdVSize,        kIdShifting,  kIdCoarse,
                           kIdSolar,      kIdGamma,        kIdWaveScale,    kIdBeats,     kIdWaveColors,
                           kIdAdvanced,   kIdSoundDevice,  kIdSoundEnabled, kIdVolume,    kIdMediaPlayer,
                           kIdNowPlaying, kIdSuppressHelp, kIdSuppressAll,  kIdDisableCd, kIdDebug,
                           kIdLock,       kIdAllMonitors,  kIdOk,           kIdCancel,    kIdAbout,
                           kIdDisclaimer};
        for (int id : ids) EXPECT_FALSE(DlgTest_Tooltip(d, id).empty()) << "control " << id;
        DlgTest_Press(d, kIdCancel);
    };
    ShowConfigDialog();
}

TEST_F(DialogsTest, NoSoundDeviceListsNaAndOkTurnsSoundOff) {
    AudioTest_SetDevices(nullptr, nullptr, 0, false);
    // Stored as on, so the unticked box seen below comes from the missing device and not from the
    // setting.
    settings.SoundEnabled = 1;
    steps[kMain] = [](Dialog* d) {
        ASSERT_EQ(Dlg_ComboCount(d, kIdSoundDevice), 1);
        EXPECT_EQ(Dlg_ComboText(d, kIdSoundDevice, 0), "n/a");
        // The placeholder is selected at index 0, yet OK must store -1: an index of 0 would stand
        // for a real first device.
        EXPECT_EQ(Dlg_ComboGetSel(d, kIdSoundDevice), 0);
        EXPECT_FALSE(Dlg_GetCheck(d, kIdSoundEnabled));
        DlgTest_Check(d, kIdSoundEnabled, true);  // ticked again by the user
        DlgTest_Press(d, kIdOk);
    };
    ShowConfigDialog();
    EXPECT_EQ(settings.SoundEnabled, 0);
    EXPECT_EQ(settings.iCurSoundDriver, -1);
    EXPECT_NE(SettingsFile().find(Dword("SoundEnabled", 0)), std::string::npos);
}

// SDL2's list has names only: a "Monitor of" name is a monitor, listed first and marked; the
// stored position counts SDL2's own order.
TEST_F(DialogsTest, SoundDeviceListPutsMonitorsFirstAndStoresNameAndPosition) {
    settings.szSoundDeviceName.clear();  // an older file: the position chooses
    settings.iCurSoundDriver = 1;
    steps[kMain] = [](Dialog* d) {
        ASSERT_EQ(Dlg_ComboCount(d, kIdSoundDevice), 2);
        EXPECT_EQ(Dlg_ComboText(d, kIdSoundDevice, 0),
                  "Monitor of Built-in Audio Analog Stereo (what the desktop plays) [pulseaudio]");
        EXPECT_EQ(Dlg_ComboText(d, kIdSoundDevice, 1), "Built-in Audio Analog Stereo [pulseaudio]");
        EXPECT_EQ(Dlg_ComboGetSel(d, kIdSoundDevice), 0);
        DlgTest_Select(d, kIdSoundDevice, 1);
        DlgTest_Press(d, kIdOk);
    };
    ShowConfigDialog();
    EXPECT_EQ(settings.iCurSoundDriver, 0);
    EXPECT_EQ(settings.szSoundDeviceName, "Built-in Audio Analog Stereo");
    EXPECT_EQ(settings.SoundEnabled, 1);
    const std::string f = SettingsFile();
    EXPECT_NE(f.find(Dword("iCurSoundDriver", 0)), std::string::npos) << f;
    EXPECT_NE(f.find("\"SoundDeviceName\"=\"Built-in Audio Analog Stereo\"\n"), std::string::npos) << f;
}

// A sound server's list (the microphone first in the server's order): the default output's
// monitor on top, the monitors, then the inputs; what each stored choice selects, and what
// choosing an entry stores.
TEST_F(DialogsTest, SoundServerListSelectsTheStoredNameAndStoresTheChosenOne) {
    static const AudioTestSource sources[] = {
        {"alsa_input.mic", "Built-in Microphone", false},
        {"speakers.monitor", "Monitor of Speakers", true},
        {"hdmi.monitor", "HDMI Output", true},  // a description without "Monitor of"
    };
    const char* const expected[] = {
        "Monitor of the default output, following it (what the desktop plays)",
        "Monitor of Speakers (what the desktop plays)",
        "Monitor of HDMI Output (what the desktop plays)",
        "Built-in Microphone",
    };
    struct Case {
        const char* storedName;
        int storedPosition;
        int selected;      // on opening
        int choose;        // then chosen; -1 keeps the selection
        const char* name;  // stored by OK
        int position;
    } cases[] = {
        {kFollowDefaultMonitor, 0, 0, 3, "alsa_input.mic", 0},  // no settings yet
        {"hdmi.monitor", 0, 2, 1, "speakers.monitor", 1},       // by name, whatever the position
        {"", 0, 3, -1, "alsa_input.mic", 0},                    // older file: the position
        {"", 7, -1, 2, "hdmi.monitor", 2},                      // older position beyond the list
        {"usb.monitor", 1, 0, -1, kFollowDefaultMonitor, 2},    // a name that is gone: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.storedName) + " / " + std::to_string(c.storedPosition));
        ResetSound();
        AudioTest_SetSources(sources, 3, "hdmi.monitor", "alsa_input.mic");
        settings.szSoundDeviceName = c.storedName;
        settings.iCurSoundDriver = c.storedPosition;
        steps[kMain] = [&](Dialog* d) {
            ASSERT_EQ(Dlg_ComboCount(d, kIdSoundDevice), 4);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(Dlg_ComboText(d, kIdSoundDevice, i), expected[i]);
            EXPECT_EQ(Dlg_ComboGetSel(d, kIdSoundDevice), c.selected);
            if (c.choose >= 0) DlgTest_Select(d, kIdSoundDevice, c.choose);
            DlgTest_Press(d, kIdOk);
        };
        EXPECT_EQ(ShowConfigDialog(), 1);
        EXPECT_EQ(settings.szSoundDeviceName, c.name);
        EXPECT_EQ(settings.iCurSoundDriver, c.position);
        EXPECT_NE(SettingsFile().find("\"SoundDeviceName\"=\"" + std::string(c.name) + "\"\n"),
                  std::string::npos);
    }
}

TEST_F(DialogsTest, AdvancedDialogShowsFiveFramesAsThirtyAndMainOkStoresIt) {
    settings.frames_til_auto_switch = 5;  // allowed by the read clamp, below the scale
    settings.FrameDelay = 3;
    steps[kMain] = [](Dialog* d) {
        // The advanced dialog runs to its end within this press. Its OK only changes `settings`;
        // the OK on the next line writes the file.
        DlgTest_Press(d, kIdAdvanced);
        DlgTest_Press(d, kIdOk);
    };
    steps[kAdvanced] = [](Dialog* d) {
        // The scale is never moved, yet OK stores what it shows, so merely opening this dialog and
        // accepting it turns 5 into 30.
        EXPECT_EQ(Dlg_GetScale(d, kIdMapSeconds), 30);
        EXPECT_EQ(Dlg_GetScale(d, kIdFrameDelay), 3);
        EXPECT_FALSE(DlgTest_Visible(d, kIdHiddenScale));
        EXPECT_EQ(Dlg_GetText(d, 1043), " ");
        DlgTest_SetScale(d, kIdDissolve, 77);
        DlgTest_Press(d, kIdOk);
    };
    EXPECT_EQ(ShowConfigDialog(), 1);
    EXPECT_EQ(settings.frames_til_auto_switch, 30);
    EXPECT_EQ(settings.PopupDissolveFrames, 77);
    const std::string f = SettingsFile();
    EXPECT_NE(f.find(Dword("frames_til_auto_switch", 30)), std::string::npos) << f;
    EXPECT_NE(f.find(Dword("PopupDissolveFrames", 77)), std::string::npos);
}

// OK whose save fails (here a file stands where the settings folder should be) says why and
// keeps the dialog open with the user's choices; Cancel then closes it.
TEST_F(DialogsTest, OkThatCannotSaveSaysSoAndKeepsTheDialogOpen) {
    // A plain file in place of the folder makes every path below it fail, even for root, whom
    // missing write permission would not stop.
    testutil::MakeDirs(dir / "config");
    testutil::WriteFile(dir / "config/kyvel", "not a folder\n");
    steps[kMain] = [](Dialog* d) {
        DlgTest_SetScale(d, kIdVSize, 70);
        DlgTest_Press(d, kIdOk);
        // Read between OK and Cancel, while the dialog is still open.
        EXPECT_NE(DlgTest_Messages().find("The settings could not be saved"), std::string::npos)
            << DlgTest_Messages();
        EXPECT_NE(DlgTest_Messages().find("settings.reg"), std::string::npos) << DlgTest_Messages();
        DlgTest_Press(d, kIdCancel);
    };
    EXPECT_EQ(ShowConfigDialog(), 2);  // ended by Cancel, not by the failed OK
}

TEST_F(DialogsTest, CancelStoresNothingEvenAfterAdvancedOk) {
    testutil::WriteSettings(dir, Dword("Version", 430) + Dword("gamma", 12));
    // The file is compared as a whole later, so even a rewrite of other values would be noticed.
    const std::string before = SettingsFile();
    settings.PopupDissolveFrames = 20;
    steps[kMain] = [](Dialog* d) {
        DlgTest_SetScale(d, kIdGamma, 90);
        DlgTest_Check(d, kIdDebug, true);
        DlgTest_Press(d, kIdAdvanced);
        // At this point 50 is already in `settings` from the advanced OK, but nothing has been
        // written. This Cancel must leave the file alone.
        DlgTest_Press(d, kIdCancel);
    };
    steps[kAdvanced] = [](Dialog* d) {
        DlgTest_SetScale(d, kIdDissolve, 50);
        DlgTest_Press(d, kIdOk);
    };
    EXPECT_EQ(ShowConfigDialog(), 2);
    EXPECT_EQ(SettingsFile(), before);

    // Cancel in the advanced dialog keeps the values it had.
    steps[kMain] = [](Dialog* d) {
        DlgTest_Press(d, kIdAdvanced);
        DlgTest_Press(d, kIdCancel);
    };
    steps[kAdvanced] = [](Dialog* d) {
        DlgTest_SetScale(d, kIdDissolve, 9);
        DlgTest_Press(d, kIdCancel);
    };
    ShowConfigDialog();
    // 50 is the value from the first advanced OK. It survives the main Cancel in memory, and the 9
    // set before the advanced Cancel is dropped.
    EXPECT_EQ(settings.PopupDissolveFrames, 50);
    EXPECT_EQ(SettingsFile(), before);
}

TEST_F(DialogsTest, MonitorListTextsAndAStoredMonitorThatIsGone) {
    HeadlessDevice primary{{}, "Primary Display Driver", "display"};
    HeadlessDevice second{{}, "DELL U2412M", "\\\\.\\DISPLAY2"};
    // The id has to be filled in first, because the list passed to Headless_SetDevices takes
    // copies of the two devices.
    Disp_MakeDeviceId("DELL U2412M", 0, second.id);
    Headless_SetDevices({primary, second});

    // The stored monitor is found again by its id.
    std::memcpy(settings.DDrawDeviceGUID, second.id, 16);
    steps[kMain] = [](Dialog* d) {
        ASSERT_EQ(Dlg_ComboCount(d, kIdMonitor), 2);
        EXPECT_EQ(Dlg_ComboText(d, kIdMonitor, 0), "(Default Monitor)");
        EXPECT_EQ(Dlg_ComboText(d, kIdMonitor, 1), "Display 2 on DELL U2412M");
        EXPECT_EQ(Dlg_ComboGetSel(d, kIdMonitor), 1);
        DlgTest_Press(d, kIdOk);
    };
    ShowConfigDialog();
    // OK without a change writes back the id of the selected entry, which must be the same one.
    EXPECT_EQ(std::memcmp(settings.DDrawDeviceGUID, second.id, 16), 0);

    // A monitor that is no longer there: the first entry, and its id.
    Disp_MakeDeviceId("HP 2211x", 0, settings.DDrawDeviceGUID);
    steps[kMain] = [](Dialog* d) {
        EXPECT_EQ(Dlg_ComboGetSel(d, kIdMonitor), 0);
        DlgTest_Press(d, kIdOk);
    };
    ShowConfigDialog();
    // The primary device was created with an all-zero id, so falling back to the first entry
    // replaces the vanished monitor's id with zeros.
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(settings.DDrawDeviceGUID, zero, 16), 0);
    EXPECT_NE(SettingsFile().find("\"DDrawDeviceGUID\"=hex:00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00"),
              std::string::npos);

    // Other driver names keep their name and description.
    MonitorEntry m;
    std::snprintf(m.driver, sizeof m.driver, "\\\\.\\VGA1");
    std::snprintf(m.description, sizeof m.description, "Old screen");
    EXPECT_EQ(MonitorText(m), "VGA1  (...Old screen)");
}

TEST_F(DialogsTest, DisplayIdsAreStableAndTellSameNamedMonitorsApart) {
    // a and b come from the same input in separate buffers, and c differs only in the number. An
    // id must not be zero, since that is the id of the primary device in these tests.
    uint8_t a[16], b[16], c[16];
    Disp_MakeDeviceId("DELL U2412M", 0, a);
    Disp_MakeDeviceId("DELL U2412M", 0, b);
    Disp_MakeDeviceId("DELL U2412M", 1, c);
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
    EXPECT_NE(std::memcmp(a, c, 16), 0);
    EXPECT_NE(std::memcmp(a, zero, 16), 0);
}

TEST_F(DialogsTest, VideoModesAreSortedTheNearestSelectedAndTheChoiceStored) {
    steps[kMain] = [](Dialog* d) {
        ASSERT_EQ(Dlg_ComboCount(d, kIdVideoMode), 4);
        // Right-aligned numbers sort by width, then height, then depth.
        EXPECT_EQ(Dlg_ComboText(d, kIdVideoMode, 0), " 640 x  480    8-bit");
        EXPECT_EQ(Dlg_ComboText(d, kIdVideoMode, 1), " 800 x  600   32-bit       [recommended]");
        EXPECT_EQ(Dlg_ComboText(d, kIdVideoMode, 2), "1024 x  768   16-bit (5-6-5)");
        const int sel = Dlg_ComboGetSel(d, kIdVideoMode);
        EXPECT_EQ(Dlg_ComboText(d, kIdVideoMode, sel), "1024 x  768   32-bit       [recommended]");
        DlgTest_Select(d, kIdVideoMode, Find(d, kIdVideoMode, " 640"));
        DlgTest_Press(d, kIdOk);
    };
    ShowConfigDialog();
    EXPECT_EQ(settings.FXW, 640);
    EXPECT_EQ(settings.FXH, 480);
    EXPECT_EQ(settings.iDispBits, 8);
    const std::string f = SettingsFile();
    EXPECT_NE(f.find(Dword("Z_FXW", 640)), std::string::npos);
    EXPECT_NE(f.find(Dword("Z_BitDepth", 8)), std::string::npos);
}

TEST_F(DialogsTest, SwitchingMonitorKeepsTheChosenModeAndNoModeConfiguredTakesTheDesktop) {
    HeadlessDevice primary{{}, "Primary Display Driver", "display"};
    HeadlessDevice second{{}, "Beamer", "\\\\.\\DISPLAY2"};
    Disp_MakeDeviceId("Beamer", 0, second.id);
    Headless_SetDevices({primary, second});
    steps[kMain] = [](Dialog* d) {
        // The mode is chosen before the monitor, so the choice exists only in the dialog when the
        // monitor changes, and the stored 1024 x 768 would be the wrong one to select.
        DlgTest_Select(d, kIdVideoMode, Find(d, kIdVideoMode, " 800"));
        DlgTest_Select(d, kIdMonitor, 1);
        const int sel = Dlg_ComboGetSel(d, kIdVideoMode);
        // Twenty characters cover width, height and depth and cut off the "[recommended]" mark.
        EXPECT_EQ(Dlg_ComboText(d, kIdVideoMode, sel).substr(0, 20), " 800 x  600   32-bit");
        DlgTest_Press(d, kIdOk);
    };
    ShowConfigDialog();
    EXPECT_EQ(settings.FXW, 800);
    EXPECT_EQ(std::memcmp(settings.DDrawDeviceGUID, second.id, 16), 0);

    // No stored mode: the current desktop mode is the one sought.
    ResetSettings();
    Headless_SetCurrentMode(800, 600, 32);
    steps[kMain] = [](Dialog* d) {
        const int sel = Dlg_ComboGetSel(d, kIdVideoMode);
        EXPECT_EQ(Dlg_ComboText(d, kIdVideoMode, sel).substr(0, 20), " 800 x  600   32-bit");
        DlgTest_Press(d, kIdCancel);
    };
    ShowConfigDialog();
}

TEST_F(DialogsTest, FailedModeListOffersTheFailureEntryAndKeepsTheMode) {
    Headless_InjectFault(kFaultEnum, 1);
    steps[kMain] = [](Dialog* d) {
        ASSERT_EQ(Dlg_ComboCount(d, kIdVideoMode), 1);
        EXPECT_EQ(Dlg_ComboText(d, kIdVideoMode, 0), "(enum failed!)");
        DlgTest_Press(d, kIdOk);
    };
    ShowConfigDialog();
    // The failure entry is selected when OK is pressed, but it is no mode, so the stored one must
    // stay.
    EXPECT_EQ(settings.FXW, 1024);
    EXPECT_EQ(settings.iDispBits, 32);
}

TEST_F(DialogsTest, FirstUseAgreesOnlyWithIAgree) {
    for (int button : {kIdOk, kIdCancel}) {
        shell.bDisclaimerAccepted = 0;
        steps[kFirstUse] = [button](Dialog* d) {
            const std::string text = Dlg_GetText(d, kIdLicenceText);
            EXPECT_NE(text.find("DISCLAIMER\r\n----------\r\n"), std::string::npos);
            EXPECT_NE(text.find("USE PASSWORD FEATURE AT OWN RISK\r\n"), std::string::npos);
            // The licence the program is under, where to read it, no warranty, and the warning
            // for people who are sensitive to flashing light; no terms the licence forbids.
            for (const char* says :
                 {"GNU General Public License", "version 3", "/usr/share/common-licenses/GPL-3",
                  "WITHOUT ANY WARRANTY", "PHOTOSENSITIVITY WARNING\r\n", "flashing", "Stop at once"})
                EXPECT_NE(text.find(says), std::string::npos) << says;
            for (const char* never : {"unchanged", "not sell", "charge nothing"})
                EXPECT_EQ(text.find(never), std::string::npos) << never;
            DlgTest_Press(d, button);
        };
        EXPECT_EQ(ShowFirstUseDialog(), button);
        EXPECT_EQ(shell.bDisclaimerAccepted, button == kIdOk ? 1 : 0);
    }
    // Four sections, each heading underlined by as many hyphens.
    const std::string t = FirstUseText();
    int sections = 0;
    for (size_t at = 0; (at = t.find("\r\n-", at)) != std::string::npos; at += 3) {
        const size_t start = t.rfind("\r\n", at - 1);
        const size_t headStart = start == std::string::npos ? 0 : start + 2;
        const size_t dashes = t.find_first_not_of('-', at + 2) - (at + 2);
        EXPECT_EQ(dashes, at - headStart);
        ++sections;
    }
    EXPECT_EQ(sections, 4);
}

TEST_F(DialogsTest, MainDialogOpensAboutAndDisclaimer) {
    steps[kMain] = [](Dialog* d) {
        DlgTest_Press(d, kIdAbout);
        DlgTest_Press(d, kIdDisclaimer);
        DlgTest_Press(d, kIdCancel);
    };
    steps["About Kyvel"] = [](Dialog* d) {
        EXPECT_EQ(Dlg_GetText(d, kIdWebAddress).rfind("https://", 0), 0u);
        EXPECT_FALSE(DlgTest_Visible(d, kIdContact));
        DlgTest_Press(d, kIdOk);
    };
    ShowConfigDialog();
    // An assertion that stops the test, because the next lines index `shown`. Entry 0 is the main
    // dialog; the first-use dialog has no step here, so the driver only records it.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], "About Kyvel");
    EXPECT_EQ(shown[2], kFirstUse);
}

// The debug check box names the log file, with ~ for the home folder only where the path lies
// inside it (a folder that merely starts with the home's name is shown whole).
TEST_F(DialogsTest, DebugBoxNamesTheLogWithTildeInsideTheHomeOnly) {
    // Copied into a string because setenv may invalidate the pointer. Afterwards `had` serves only
    // to tell an unset HOME from an empty one.
    const char* had = std::getenv("HOME");
    const std::string oldHome = had ? had : "";
    struct Case {
        std::string home, shown;
    };
    // The second home is a textual prefix of the log path but not a folder on it. Cutting by text
    // alone would show "~te/kyvel/k_debug.txt".
    const Case cases[] = {
        {dir.path, "Generate debug info in ~/state/kyvel/k_debug.txt"},
        {dir.path + "/sta", "Generate debug info in " + dir.path + "/state/kyvel/k_debug.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        setenv("HOME", c.home.c_str(), 1);
        std::string text;
        steps[kMain] = [&](Dialog* d) {
            text = Dlg_GetText(d, kIdDebug);
            DlgTest_Press(d, kIdCancel);
        };
        ShowConfigDialog();
        EXPECT_EQ(text, c.shown);
    }
    if (had)
        setenv("HOME", oldHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(DialogsTest, VolumeButtonStartsTheInstalledVolumeControlDirectly) {
    // A stand-in volume control that records its arguments.
    testutil::MakeDirs(dir / "bin");
    const std::string record = dir / "args.txt";
    // The script writes its arguments to the record file, so the test can see both that it ran and
    // what it was given.
    testutil::WriteFile(dir / "bin/pavucontrol", "#!/bin/sh\necho \"$@\" > '" + record + "'\n");
    // The mode bits make the script executable; without them it could not be started as a program.
    chmod((dir / "bin/pavucontrol").c_str(), 0755);
    // Not installed: greyed out, with a tooltip that says why.
    setenv("PATH", (dir.path + "/nothing").c_str(), 1);
    // PATH now names a folder that does not exist, so a volume control really installed on the
    // machine cannot be found.
    steps[kMain] = [](Dialog* d) {
        EXPECT_FALSE(DlgTest_Enabled(d, kIdVolume));
        EXPECT_NE(DlgTest_Tooltip(d, kIdVolume).find("pavucontrol"), std::string::npos);
        DlgTest_Press(d, kIdCancel);
    };
    ShowConfigDialog();

    // Installed (a relative PATH entry is never searched): pressing it runs it with --tab=4.
    setenv("PATH", ("relative/bin:" + dir.path + "/bin").c_str(), 1);
    steps[kMain] = [](Dialog* d) {
        EXPECT_TRUE(DlgTest_Enabled(d, kIdVolume));
        DlgTest_Press(d, kIdVolume);
        DlgTest_Press(d, kIdCancel);
    };
    ShowConfigDialog();
    // The program runs in its own process, so its output may come after the dialog has ended. This
    // waits up to 100 times 20 ms, about two seconds, and stops as soon as something is there.
    for (int i = 0; i < 100 && testutil::ReadFile(record).empty(); ++i) usleep(20000);
    EXPECT_EQ(testutil::ReadFile(record), "--tab=4\n");
}

}  // namespace

namespace {

// Without a display the dialog run modes say so in one line, end as a refused dialog (1) and
// write nothing.
TEST(DialogsProgram, WithoutDisplayOneLineExitOneNothingWritten) {
    for (const char* args : {"/c", "/s", ""}) {
        SCOPED_TRACE(args);
        // A new folder for each run, so a file left by one argument cannot hide or cause a failure
        // for the next.
        TempDir dir;
        const testutil::RunResult r = testutil::RunKyvel(dir, args);
        EXPECT_EQ(r.exitCode, 1);
        // Needed before the next check: for an empty text, find returns npos and size() - 1 wraps
        // around to the same value.
        ASSERT_FALSE(r.err.empty());
        // The first newline is also the last character, which means exactly one complete line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::FileExists(dir / "config/kyvel/settings.reg"));
    }
    // With settings of an old version the configuration dialog is due: the same.
    TempDir dir;
    // 000001ad is 429, one below the 430 that OK stores as the version.
    testutil::WriteSettings(dir, "\"Version\"=dword:000001ad\n");
    const std::string before = testutil::ReadFile(dir / "config/kyvel/settings.reg");
    const testutil::RunResult r = testutil::RunKyvel(dir, "/c");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // Compared whole, so the old version number must still be there: a refused dialog does not
    // upgrade the file.
    EXPECT_EQ(testutil::ReadFile(dir / "config/kyvel/settings.reg"), before);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// config_dialog.cpp -- the main configuration dialog: its control table, the monitor,
// video-mode and sound-device lists, and the mappings between the controls and the settings
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/dialogs.h"
#include "config/product.h"
#include "config/settings.h"
#include "core/debug_log.h"
#include "display/display.h"
#include "platform/audio.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/media.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "sound/sound.h"

DialogsState dlgState;

void ResetDialogs() { dlgState = DialogsState{}; }

namespace {

// The scales and the settings they edit. The scale beside "Use coarse palettes:" edits
// solar_pal_freq and the one beside "Use solar palettes:" edits coarse_pal_freq: stored
// settings have always been read and written with this pairing, so it is kept.
struct ScaleRow {
    int id;
    int min, max;
    int Settings::*field;
};
constexpr ScaleRow kScales[] = {
    {kIdGamma, 0, 100, &Settings::gamma},         {kIdSolar, 0, 5, &Settings::coarse_pal_freq},
    {kIdCoarse, 0, 5, &Settings::solar_pal_freq}, {kIdWaveScale, 0, 20, &Settings::volpos},
    {kIdVSize, 0, 100, &Settings::iVSizePercent}, {kIdShifting, 0, 100, &Settings::ShiftingFreq},
};

// The check boxes and the settings they edit, in the order OK stores them. A negated box is
// ticked when its setting is 0. A new option is one row here and one control in kControls.
struct CheckRow {
    int id;
    int Settings::*field;
    bool negated;
};
constexpr CheckRow kChecks[] = {
    {kIdDebug, &Settings::bDebugMode, false},
    {kIdBeats, &Settings::UseBeatDetection, false},
    {kIdWaveColors, &Settings::SyncColorToSound, true},
    {kIdSuppressHelp, &Settings::bSuppressHelpMsg, false},
    {kIdSoundEnabled, &Settings::SoundEnabled, false},
    {kIdSuppressAll, &Settings::bSuppressAllMsg, false},
    {kIdDisableCd, &Settings::g_bDisableCdControls, false},
    {kIdAutostartCd, &Settings::g_bAutostartCD, false},
    {kIdLock, &Settings::bPasswordLock, false},
    {kIdNowPlaying, &Settings::bNowPlaying, false},
    {kIdAllMonitors, &Settings::bPictureOnEveryMonitor, false},
};

const char* const kHelpA =
    "With SOUND ENABLED the picture reacts to the music.  Play music with the media player, "
    "feed sound into the sound card's input, or speak into the microphone to see it.";
const char* const kHelpB =
    "No sound to be seen?  Choose a \"Monitor of\" device above for what the desktop plays, "
    "or use the button below to set up the sound input: not muted, and at 50 to 80 percent "
    "volume.";

// Positions and sizes in dialog units: they give each control its frame, its row and its
// caption, and a box's width in characters (a quarter of the units). Tab order is this order.
// A '&' marks the mnemonic letter (Alt + letter), one of its own per dialog.
constexpr DlgControl kControls[] = {
    {kIdNone, kDlgGroup, 6, 7, 217, 300, "Graphics Options", 0},
    {kIdNone, kDlgLabel, 13, 19, 120, 9, "&Monitor:", 0},
    {kIdMonitor, kDlgCombo, 11, 30, 204, 128, nullptr, 0},
    {kIdNone, kDlgLabel, 14, 45, 120, 9, "&Video Mode:", 0},
    {kIdVideoMode, kDlgCombo, 11, 55, 203, 128, nullptr, kDlgSorted},
    {kIdNone, kDlgLabel, 12, 84, 80, 18, "Vertical screen si&ze:", 0},
    {kIdNone, kDlgLabel, 98, 80, 30, 9, "30%", 0},
    {kIdNone, kDlgLabel, 172, 80, 30, 9, "100%", 0},
    {kIdVSize, kDlgScale, 94, 90, 102, 13, nullptr, 0},
    {kIdNone, kDlgLabel, 12, 108, 80, 18, "Use 's&hifting' effect:", 0},
    {kIdNone, kDlgLabel, 97, 104, 30, 9, "never", 0},
    {kIdNone, kDlgLabel, 173, 104, 30, 9, "100%", 0},
    {kIdShifting, kDlgScale, 94, 115, 102, 13, nullptr, 0},
    {kIdNone, kDlgLabel, 12, 133, 80, 18, "Use &coarse palettes:", 0},
    {kIdNone, kDlgLabel, 97, 129, 30, 9, "never", 0},
    {kIdNone, kDlgLabel, 173, 129, 30, 9, "often", 0},
    {kIdCoarse, kDlgScale, 94, 139, 101, 13, nullptr, 0},
    {kIdNone, kDlgLabel, 12, 156, 80, 18, "Use so&lar palettes:", 0},
    {kIdNone, kDlgLabel, 97, 152, 30, 9, "never", 0},
    {kIdNone, kDlgLabel, 173, 152, 30, 9, "often", 0},
    {kIdSolar, kDlgScale, 93, 162, 101, 13, nullptr, 0},
    {kIdNone, kDlgLabel, 12, 179, 80, 18, "8-bit &gamma correction:", 0},
    {kIdNone, kDlgLabel, 96, 175, 30, 9, "none", 0},
    {kIdNone, kDlgLabel, 168, 175, 30, 9, "+100%", 0},
    {kIdGamma, kDlgScale, 94, 185, 101, 13, nullptr, 0},
    {kIdNone, kDlgLabel, 12, 199, 80, 18, "Default &wave\nscaling:", 0},
    {kIdNone, kDlgLabel, 96, 199, 30, 9, "flat", 0},
    {kIdNone, kDlgLabel, 134, 199, 30, 9, "normal", 0},
    {kIdNone, kDlgLabel, 173, 199, 30, 9, "huge", 0},
    {kIdWaveScale, kDlgScale, 94, 208, 101, 13, nullptr, 0},
    {kIdBeats, kDlgCheck, 30, 229, 180, 10, "Use &beats to determine wave brightness", 0},
    {kIdWaveColors, kDlgCheck, 30, 241, 180, 10, "Don't base the wave c&olors on the music", 0},
    {kIdAdvanced, kDlgButton, 62, 262, 100, 14, "Advanced O&ptions", 0},

    {kIdNone, kDlgGroup, 233, 7, 188, 175, "Sound Options", 0},
    {kIdNone, kDlgLabel, 243, 20, 160, 9, "Sound &input device:", 0},
    {kIdSoundDevice, kDlgCombo, 242, 31, 174, 81, nullptr, 0},
    {kIdSoundEnabled, kDlgCheck, 242, 49, 120, 10, "&SOUND ENABLED", 0},
    {kIdHelpB, kDlgLabel, 244, 63, 172, 48, nullptr, 0},
    {kIdVolume, kDlgButton, 243, 115, 130, 14, "R&un \"pavucontrol --tab=4\"", 0},
    {kIdNone, kDlgLabel, 243, 134, 160, 9, "Media pla&yer:", 0},
    {kIdMediaPlayer, kDlgCombo, 242, 145, 174, 81, nullptr, 0},
    {kIdNowPlaying, kDlgCheck, 242, 163, 174, 10, "Show the song &now playing", 0},

    {kIdNone, kDlgGroup, 233, 187, 188, 120, "Miscellaneous Options", 0},
    {kIdSuppressHelp, kDlgCheck, 240, 200, 178, 10, "Suppress 'press h for help' m&essage", 0},
    {kIdSuppressAll, kDlgCheck, 240, 212, 178, 10, "Suppress all te&xt messages (such as 'Locked')", 0},
    {kIdDisableCd, kDlgCheck, 240, 224, 178, 10, nullptr, 0},
    {kIdDebug, kDlgCheck, 240, 236, 178, 10, nullptr, 0},
    {kIdLock, kDlgCheck, 240, 248, 178, 10, "Loc&k with the system password", 0},
    {kIdAllMonitors, kDlgCheck, 240, 260, 178, 10, "Show the pic&ture on every monitor", 0},
    {kIdHelpA, kDlgLabel, 244, 273, 172, 34, nullptr, 0},
    {kIdAutostartCd, kDlgCheck, 244, 312, 53, 10, nullptr, kDlgHidden | kDlgDisabled},

    {kIdOk, kDlgButton, 319, 328, 50, 14, "OK", kDlgDefault},
    {kIdCancel, kDlgButton, 371, 328, 50, 14, "Cancel", 0},
    {kIdAbout, kDlgButton, 319, 312, 50, 14, "&About", 0},
    {kIdDisclaimer, kDlgButton, 371, 312, 50, 14, "Disclaime&r", 0},
};

// What each control does, as its tooltip says.
struct TipRow {
    int id;
    const char* tip;
};
constexpr TipRow kTips[] = {
    {kIdMonitor, "The monitor the screen saver runs on"},
    {kIdVideoMode,
     "The picture's size and colour depth; the picture is scaled to fill the "
     "monitor, so a smaller size runs faster"},
    {kIdVSize,
     "The height of the moving picture as a share of the screen: below 100%, black "
     "bands above and below it leave less to draw"},
    {kIdShifting, "How often a new mode shifts the whole picture sideways on the beats"},
    {kIdCoarse,
     "How often a new palette is a solar one: 0 never, 5 often (this scale has "
     "always set the solar palettes' share)"},
    {kIdSolar,
     "How often a new palette is a coarse one: 0 never, 5 often (this scale has "
     "always set the coarse palettes' share)"},
    {kIdGamma, "Brightens the picture in the 8-bit colour depth"},
    {kIdWaveScale,
     "How tall the sound's wave is drawn at the start: 10 is normal; j and k "
     "change it while the picture runs"},
    {kIdBeats, "The wave is brighter on the music's beats"},
    {kIdWaveColors, "The wave keeps its colours instead of following the music"},
    {kIdAdvanced,
     "Timing: how long each mode lasts, a delay per frame, shifting and the "
     "custom messages' length"},
    {kIdSoundDevice,
     "Where the sound comes from: a microphone or line input, or what the "
     "desktop plays (a monitor source)"},
    {kIdSoundEnabled, "The picture reacts to the sound of the input device chosen above"},
    {kIdMediaPlayer,
     "The music player the keys z x c v b control, and whose song is shown; "
     "\"any\" takes the one playing"},
    {kIdNowPlaying,
     "Shows the song's artist and title over the picture at the start and "
     "whenever the song changes"},
    {kIdSuppressHelp, "Moving the mouse shows no hint line"},
    {kIdSuppressAll,
     "No status lines, help or frame rate over the picture (custom messages "
     "and songs still show)"},
    {kIdDisableCd, "The keys z x c v b do nothing"},
    {kIdDebug, "Writes what the program does into this file, for a bug report"},
    {kIdLock, "Closing the screen saver asks for your password (after its first seconds)"},
    {kIdAllMonitors,
     "The other monitors show the picture too; otherwise they are black while "
     "the screen saver runs"},
    {kIdOk, "Saves the settings and closes"},
    {kIdCancel, "Closes without saving anything"},
    {kIdAbout, "Who made Kyvel"},
    {kIdDisclaimer, "The licence and disclaimer"},
};

constexpr char kAnyPlayer[] = "any";

std::string Caption() { return std::string(kProductName) + " " + kProductVersionText; }

// The debug log's path, shortened with ~ inside the home folder.
std::string ShortLogPath() {
    std::string p = DebugLogPath();
    const char* home = std::getenv("HOME");
    if (home && *home) {
        const std::string h = home;
        if (p.size() > h.size() && p.compare(0, h.size(), h) == 0 && p[h.size()] == '/') {
            // Appended rather than "~" + rest: GCC 12 at -O3 reports a false overlap for that.
            std::string s = "~";
            s.append(p, h.size(), std::string::npos);
            p = std::move(s);
        }
    }
    return p;
}

int MonitorCallback(const uint8_t guid[16], const char* description, const char* driver, void*) {
    if (dlgState.iNumMonitors >= kMaxMonitors) return 0;
    MonitorEntry& m = dlgState.MonitorList[dlgState.iNumMonitors];
    m = MonitorEntry{};
    if (guid) std::memcpy(m.guid, guid, 16);
    std::snprintf(m.description, sizeof m.description, "%s", description ? description : "");
    std::snprintf(m.driver, sizeof m.driver, "%s", driver ? driver : "");
    ++dlgState.iNumMonitors;
    return 1;
}

// The list entry of the stored device: by name; an older file's position when no name is
// stored; the device a run would capture instead when the name is gone (-1: none selected).
int SelectedSoundDevice() {
    const std::string& name = settings.szSoundDeviceName;
    int sel = name.empty() ? Audio_FindDeviceByOrder(settings.iCurSoundDriver) : Audio_FindDeviceByName(name);
    if (sel < 0 && !name.empty()) sel = Audio_DefaultDevice();
    return sel < snd.iNumCaptureDevices ? sel : -1;
}

// Refills the video-mode list with the modes of one display device and selects the one nearest
// to the configured mode. False when the device cannot be opened.
bool FillVideoModeList(const uint8_t guid[16], Dialog* dlg) {
    LogMessage("calling DirectDrawCreate() for config panel...");
    const int r = Disp_CreateDevice(guid);
    if (r != 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Opening the display failed for config - it may have been unplugged "
                      "(%08lx)\n",
                      static_cast<unsigned long>(static_cast<uint32_t>(r)));
        Dlg_MessageBox(dlg, text, "ERROR");
        LogMessage("%s", text);
        return false;
    }
    UseCurrentModeWhenUnset();
    LogMessage("calling EnumDisplayModes()...");
    ClearModeList();
    const bool listed = Disp_EnumModes(EnumModesCallback, nullptr);
    if (!listed || disp.iNumVidModes == 0) {
        Dlg_ComboSetSel(dlg, kIdVideoMode, Dlg_ComboAdd(dlg, kIdVideoMode, "(enum failed!)", -1));
        Dlg_ComboSetSel(dlg, kIdVideoMode, 0);
    } else {
        Dlg_ComboReset(dlg, kIdVideoMode);
        for (int i = 0; i < disp.iNumVidModes; ++i)
            Dlg_ComboAdd(dlg, kIdVideoMode, disp.VidList[i].szText, i);
        Dlg_ComboSetSel(dlg, kIdVideoMode, 0);
        for (int i = 0; i < Dlg_ComboCount(dlg, kIdVideoMode); ++i)
            if (Dlg_ComboValue(dlg, kIdVideoMode, i) == disp.iBestVidMode)
                Dlg_ComboSetSel(dlg, kIdVideoMode, i);
    }
    Disp_Release();
    return true;
}

// The selected video mode's list entry into the settings (when it names one).
void TakeSelectedMode(Dialog* dlg) {
    disp.iBestVidMode =
        static_cast<int>(Dlg_ComboValue(dlg, kIdVideoMode, Dlg_ComboGetSel(dlg, kIdVideoMode)));
    if (disp.iBestVidMode >= 0 && disp.iBestVidMode < disp.iNumVidModes) UseBestListedMode();
}

void InitConfigDialog(Dialog* dlg) {
    // 1. Sound devices.
    LogMessage("calling DirectSoundCaptureEnumerate from\tstartup\tof config\tpanel...");
    const bool listed = EnumerateCaptureDevices();
    LogMessage("back\tfrom DirectSoundCaptureEnumerate.");
    if (!listed || snd.iNumCaptureDevices == 0) {
        settings.SoundEnabled = 0;
        Dlg_SetCheck(dlg, kIdSoundEnabled, false);
        Dlg_ComboSetSel(dlg, kIdSoundDevice, Dlg_ComboAdd(dlg, kIdSoundDevice, "n/a", -1));
    } else {
        for (int i = 0; i < snd.iNumCaptureDevices; ++i)
            Dlg_ComboAdd(dlg, kIdSoundDevice, snd.CaptureDevices[i], i);
        Dlg_ComboSetSel(dlg, kIdSoundDevice, SelectedSoundDevice());
    }

    // 2 and 3. Monitors; a stored monitor that is gone gives way to the first one.
    dlgState.iNumMonitors = 0;
    if (!Disp_EnumDevices(MonitorCallback, nullptr)) {
        const char* text = "Listing the displays failed - is a display connected?\n";
        Dlg_MessageBox(dlg, text, "ERROR");
        LogMessage("%s", text);
        Dlg_End(dlg, 0);
    }
    int sel = -1;
    for (int i = 0; i < dlgState.iNumMonitors; ++i) {
        const MonitorEntry& m = dlgState.MonitorList[i];
        Dlg_ComboAdd(dlg, kIdMonitor, MonitorText(m), i);
        if (std::memcmp(m.guid, settings.DDrawDeviceGUID, 16) == 0) sel = i;
    }
    if (sel < 0) {
        if (dlgState.iNumMonitors > 0)
            std::memcpy(settings.DDrawDeviceGUID, dlgState.MonitorList[0].guid, 16);
        else
            std::memset(settings.DDrawDeviceGUID, 0, 16);
        sel = 0;
    }
    Dlg_ComboSetSel(dlg, kIdMonitor, sel);

    // 4. Video modes of that monitor.
    FillVideoModeList(settings.DDrawDeviceGUID, dlg);

    // 5. Scales and check boxes from the settings (a value outside a range shows at its end).
    LogMessage("Setting initial states\tof controls\tfor\tconfig panel...");
    for (const ScaleRow& s : kScales) Dlg_SetScale(dlg, s.id, s.min, s.max, settings.*s.field);
    for (const CheckRow& c : kChecks)
        Dlg_SetCheck(dlg, c.id, c.negated ? settings.*c.field == 0 : settings.*c.field != 0);

    // 6. Texts, with this system's volume control and log file in them.
    Dlg_SetText(dlg, kIdHelpA, kHelpA);
    Dlg_SetText(dlg, kIdHelpB, kHelpB);
    Dlg_SetText(dlg, kIdDisableCd, "Disable\tmusic\tplayer\tand\tCD\tcontrols");
    Dlg_SetText(dlg, kIdAutostartCd, "Auto-start\tCD");
    Dlg_SetText(dlg, kIdDebug, "Generate debug info in " + ShortLogPath());
    for (const TipRow& t : kTips) Dlg_SetTooltip(dlg, t.id, t.tip);
    for (int id : {kIdVSize, kIdShifting, kIdGamma}) Dlg_SetScaleUnit(dlg, id, 1, "%");

    // 7. The players on the bus, after "any"; a stored player that is not running now stays.
    dlgState.players.clear();
    Dlg_ComboAdd(dlg, kIdMediaPlayer, kAnyPlayer, -1);
    std::vector<std::string> players = Media_ListPlayers();
    if (!settings.szMediaPlayer.empty() &&
        std::find(players.begin(), players.end(), settings.szMediaPlayer) == players.end())
        players.push_back(settings.szMediaPlayer);
    int playerSel = 0;
    for (const std::string& name : players) {
        const int at = static_cast<int>(dlgState.players.size());
        dlgState.players.push_back(name);
        Dlg_ComboAdd(dlg, kIdMediaPlayer, name, at);
        if (name == settings.szMediaPlayer) playerSel = at + 1;
    }
    Dlg_ComboSetSel(dlg, kIdMediaPlayer, playerSel);

    if (System_FindVolumeControl().empty()) {
        Dlg_Enable(dlg, kIdVolume, false);
        Dlg_SetTooltip(dlg, kIdVolume,
                       "pavucontrol is not installed; install the pavucontrol package to set "
                       "the recording volume from here");
    } else {
        Dlg_SetTooltip(dlg, kIdVolume,
                       "Opens the volume control at its input devices, to "
                       "choose the source and its level");
    }
}

void OkConfigDialog(Dialog* dlg) {
    for (const CheckRow& c : kChecks) {
        const bool ticked = Dlg_GetCheck(dlg, c.id);
        settings.*c.field = (c.negated ? !ticked : ticked) ? 1 : 0;
    }
    const int mon = Dlg_ComboGetSel(dlg, kIdMonitor);
    if (mon >= 0 && mon < dlgState.iNumMonitors)
        std::memcpy(settings.DDrawDeviceGUID, dlgState.MonitorList[mon].guid, 16);
    else
        std::memset(settings.DDrawDeviceGUID, 0, 16);
    TakeSelectedMode(dlg);
    for (const ScaleRow& s : kScales) settings.*s.field = Dlg_GetScale(dlg, s.id);
    const intptr_t player = Dlg_ComboValue(dlg, kIdMediaPlayer, Dlg_ComboGetSel(dlg, kIdMediaPlayer));
    settings.szMediaPlayer = player >= 0 && player < static_cast<intptr_t>(dlgState.players.size())
                                 ? dlgState.players[static_cast<size_t>(player)]
                                 : std::string();
    // The device by its stable name, and by its position in the driver's own order for older
    // readers of the file (the follow entry stores the position of what it captures now).
    const int device =
        static_cast<int>(Dlg_ComboValue(dlg, kIdSoundDevice, Dlg_ComboGetSel(dlg, kIdSoundDevice)));
    // No device (the "n/a" entry or none chosen): sound off, whatever the box says.
    if (device < 0 || Dlg_ComboValue(dlg, kIdSoundDevice, device) == -1) {
        settings.SoundEnabled = 0;
        settings.iCurSoundDriver = -1;
        settings.szSoundDeviceName.clear();
    } else {
        settings.szSoundDeviceName = Audio_DeviceName(device);
        const int order = Audio_DeviceOrder(device);
        const int now = Audio_DeviceOrder(Audio_FindDeviceByName(Audio_FollowTarget()));
        settings.iCurSoundDriver = order >= 0 ? order : now >= 0 ? now : 0;
    }
    // A failed save leaves the dialog open, saying so: closing it as if saved would lose the
    // choices without a word. Cancel then closes it.
    std::string why;
    if (!WriteConfigRegistry(&why)) {
        const std::string text =
            "The settings could not be saved:\n" + why + "\n\nCancel closes this dialog without saving.";
        Dlg_MessageBox(dlg, text.c_str(), "ERROR");
        return;
    }
    Dlg_End(dlg, 1);
}

void ConfigDlgProc(Dialog* dlg, DlgEvent ev, int id, void*) {
    if (ev == kDlgInit) {
        InitConfigDialog(dlg);
        return;
    }
    switch (id) {
        case kIdMonitor: {
            const int sel = Dlg_ComboGetSel(dlg, kIdMonitor);
            if (sel >= 0 && sel < dlgState.iNumMonitors) {
                std::memcpy(settings.DDrawDeviceGUID, dlgState.MonitorList[sel].guid, 16);
                // The mode chosen so far is the one the new monitor's list comes nearest to.
                TakeSelectedMode(dlg);
                FillVideoModeList(settings.DDrawDeviceGUID, dlg);
            }
            break;
        }
        case kIdOk: OkConfigDialog(dlg); break;
        case kIdCancel: Dlg_End(dlg, 2); break;
        case kIdAdvanced: ShowAdvancedDialog(dlg); break;
        case kIdVolume: System_StartVolumeControl(); break;
        case kIdAbout: ShowAboutDialog(dlg); break;
        case kIdDisclaimer:
            LogMessage("showing the disclaimer");
            ShowFirstUseDialog(dlg);
            LogMessage("done\twith disclaimer");
            break;
        default: break;
    }
}

}  // namespace

std::string MonitorText(const MonitorEntry& m) {
    if (!std::strcmp(m.driver, "display") && !std::strcmp(m.description, "Primary Display Driver"))
        return "(Default Monitor)";
    char text[600];
    if (!std::strncmp(m.driver, "\\\\.\\DISPLAY", 11)) {
        std::snprintf(text, sizeof text, "Display %s on %s", m.driver + 11, m.description);
    } else {
        const char* name = !std::strncmp(m.driver, "\\\\.\\", 4) ? m.driver + 4 : m.driver;
        std::snprintf(text, sizeof text, "%s  (...%s)", name, m.description);
    }
    return text;
}

int ShowConfigDialog() {
    static std::string caption;
    caption = Caption();
    static const DlgTemplate t = {caption.c_str(), 428, 297, kControls,
                                  static_cast<int>(sizeof kControls / sizeof kControls[0])};
    return Dlg_Run(t, ConfigDlgProc, nullptr, nullptr);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// dialogs.h -- the configuration dialogs: the main configuration dialog with its monitor,
// video-mode and sound-device lists, the advanced options, the first-use agreement and About.
// The dialog procedures and control tables live here; the platform's dialog service shows them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Dialog;

constexpr int kMaxMonitors = 16;

// One display device as the monitor list holds it.
struct MonitorEntry {
    uint8_t guid[16] = {};  // all zero for the primary display
    char description[256] = {};
    char driver[256] = {};
};

// The dialogs' record. Reset by ResetDialogs (tests).
struct DialogsState {
    MonitorEntry MonitorList[kMaxMonitors];
    int iNumMonitors = 0;              // entries filled by the last enumeration
    std::vector<std::string> players;  // the media-player list's names (item value = index)
};

extern DialogsState dlgState;

void ResetDialogs();

// True when dialogs can be shown. Otherwise prints one line on standard error saying why and
// returns false; the caller then ends as after a refused dialog.
bool DialogsAvailable();

// The first-use dialog (licence and disclaimer): I AGREE sets shell.bDisclaimerAccepted.
// Returns the dialog's result (1 I AGREE, 2 Cancel) or kDlgUnavailable.
int ShowFirstUseDialog(Dialog* owner = nullptr);

// The main configuration dialog; its OK writes the settings. Returns 1 (OK), 2 (Cancel) or
// kDlgUnavailable.
int ShowConfigDialog();

// The advanced options and About dialogs (opened from the main dialog's buttons).
int ShowAdvancedDialog(Dialog* owner);
int ShowAboutDialog(Dialog* owner);

// Text of a monitor list entry: "(Default Monitor)", "Display %s on %s" or "%s  (...%s)".
std::string MonitorText(const MonitorEntry& m);

// The licence and disclaimer text of the first-use dialog (four sections, CR LF lines).
std::string FirstUseText();

// Ids of the controls that tests and the view address.
enum ConfigControlId {
    kIdAdvanced = 7,
    kIdVolume = 8,
    kIdAbout = 5,
    kIdDisclaimer = 6,
    kIdMonitor = 1031,
    kIdVideoMode = 1025,
    kIdSoundDevice = 1028,
    kIdVSize = 1020,
    kIdShifting = 1030,
    kIdCoarse = 1024,
    kIdSolar = 1023,
    kIdGamma = 1026,
    kIdWaveScale = 1027,
    kIdBeats = 1045,
    kIdWaveColors = 1046,
    kIdSoundEnabled = 1029,
    kIdSuppressHelp = 1039,
    kIdSuppressAll = 1047,
    kIdDisableCd = 1042,
    kIdDebug = 1040,
    kIdAutostartCd = 1044,
    kIdLock = 1048,
    kIdMediaPlayer = 1049,
    kIdNowPlaying = 1050,
    kIdAllMonitors = 1051,
    kIdHelpA = 1034,
    kIdHelpB = 1033,
};
enum AdvancedControlId {
    kIdMapSeconds = 1022,
    kIdFrameDelay = 1021,
    kIdShiftFrames = 1023,
    kIdDissolve = 1024,
    kIdHiddenScale = 1031
};
enum FirstUseControlId { kIdLicenceText = 1030 };
enum AboutControlId { kIdContact = 1031, kIdWebAddress = 1032 };

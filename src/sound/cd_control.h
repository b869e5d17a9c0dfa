// SPDX-License-Identifier: GPL-3.0-or-later
// cd_control.h -- the CD player model (state, track, track count) and the CD actions of the
// keys: previous, play, pause toggle, stop, next, each sending command strings to the drive
#pragma once
#include <cstddef>

enum CdStateValue {
    CD_STOPPED = 0,    // the drive reported "stopped", or the stop key was used
    CD_PLAYING = 1,    // the drive reported "playing", or a key began playback
    CD_PAUSED = 2,     // the drive reported "paused", or the pause key paused it
    CD_UNKNOWN = 3,    // program start: the drive has not been queried
    CD_NOCONTROL = 4,  // the drive reported anything else; control is off for the rest of the run
};

struct CdRecord {
    int CdState = CD_UNKNOWN;  // CdStateValue; written by RefreshCdStatus and the CD actions
    int iCdTrack = 0;          // current track, 1-based, as last queried or stepped by a key
    int iCdNumTracks = 0;      // number of tracks, as last queried
};

extern CdRecord cd;

// Puts the CD model back to program start and forgets a command hook (tests).
void ResetCd();

// Sends one command string to the media control (platform/media.h). reply (when not null)
// receives the drive's answer, cut to size - 1 characters and terminated; an empty answer
// when nothing can be controlled. The result code is never looked at by the callers.
int CdSendCommand(const char* cmd, char* reply, size_t size);

// Test hook: every command goes to fn instead of the drive (nullptr: back to the drive).
using CdCommandFn = int (*)(const char* cmd, char* reply, size_t size);
void CdSetCommandHook(CdCommandFn fn);

// Queries the drive's mode, current track and number of tracks. An unrecognised mode word
// (also an empty answer) sets CD_NOCONTROL and switches CD control off for the run.
void RefreshCdStatus();

// The start-up check of the run loop, unless CD control is off in the settings: opens the
// drive, sets the time format that makes seek positions tracks, and refreshes the model.
void CdCheckAtStartup();

// The CD keys z, x, c, v, b. With g_bDisableCdControls set each only shows the
// "can't control" line, and only in CD_NOCONTROL.
void CdPrevTrack();
void CdPlay();
void CdPauseToggle();
void CdStop();
void CdNextTrack();

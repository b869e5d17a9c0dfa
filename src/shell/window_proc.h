// SPDX-License-Identifier: GPL-3.0-or-later
// window_proc.h -- the window procedure: keys, mouse and window events between frames
#pragma once
#include "platform/events.h"

// Pending multi-key entries of the keyboard (two-digit numbers after a prefix key).
struct KeyEntryState {
    int iMapEntry = 0;  // 0 = no digit typed, 1 = first digit of a mode number typed
    int iMapFirstDigit = 0;
    int iPresetEntry = 0;  // 0 idle; 1 "[" typed; 2 load, first digit typed;
                           // 3 "]" typed; 4 save, first digit typed
    int iPresetFirstDigit = 0;
    int iMessageEntry = 0;  // 0 idle; 1 "m" typed; 2 first digit typed
    int iMessageFirstDigit = 0;
};

extern KeyEntryState keys;

// Puts the key entries back to program start and the password check back to the real one
// (tests).
void ResetKeyEntry();

// Result of MainWndProc: the platform's default handling applies, or the event is swallowed.
constexpr int kWndDefault = 1;
constexpr int kWndHandled = 0;

// Message ids used in the debug log for each event type (the classic window-message numbers).
int EventMessageId(const Event& ev);

// The message's word parameter for the log: the character of a character message, the key code
// of a key-down (Ctrl), the flag of the button that went down for a click; 0 otherwise.
int EventWordParam(const Event& ev);

// Handles one event: characters (the key table), Ctrl down, mouse moves and clicks, close,
// focus, activation, window destruction and quit. Returns kWndDefault or kWndHandled.
int MainWndProc(const Event& ev);

// Asks to close: in 8-bit frames a readable palette is shown meanwhile; from frame 50 on the
// password check decides, before it closing is allowed. Sets bExitRequested when allowed.
void RequestClose();

// The frame from which a close asks for the password.
constexpr int kPasswordGraceFrames = 50;

// The player's song as the popup text, burned into the picture like a custom message, each
// time the song changes. Called once per frame by the run loop when the setting asks for it.
void ShowNowPlaying();

// A sound problem's line (capture failed, the device went away) as the popup text, like a custom
// message. Called once per frame by the run loop.
void ShowSoundNotice();

// Test hook: the password check used from frame 50 on (nullptr: VerifyPassword).
void SetPasswordCheck(int (*check)());

// SPDX-License-Identifier: GPL-3.0-or-later
// overlay.h -- the text shown on the back surface: status-line slots with their countdowns,
// the help and frame-rate switches, and the popup text with its countdown and placement
#pragma once
#include <cstdint>

struct TextFont;

constexpr int kOverlayFrames = 30;      // frames a status line stays after its key
constexpr int kPopupTextSize = 256;     // szPopupText, terminator included
constexpr int kHelpLines = 10;

struct OverlayState {
    // Status-line slots. A countdown is the number of frames its line is still shown; the
    // overlay stage takes one off per frame in which it runs.
    char szCdMsg[68] = {};         // formatted from the CD model when drawn
    uint8_t iCdMsgFrames = 0;      // set to 30 by the CD actions
    char szLockMsg[32] = {};       // " - screen is LOCKED - " or the palette's; set by the lock keys
    uint8_t iLockMsgFrames = 0;
    char szUnlockMsg[32] = {};     // " - screen is unlocked - " or the palette's
    uint8_t iUnlockMsgFrames = 0;
    uint8_t iRatingMsgFrames = 0;  // set to 30 by the rating keys; the line is formatted when drawn
    uint8_t iHintFrames = 0;       // set to 30 by every mouse move
    char szFPS[56] = {};           // formatted when drawn

    // The photosensitivity warning of a first run: seconds it is still shown; 0 = not shown.
    float fWarningSeconds = 0.0f;  // set by the run without settings, counted down when drawn

    // Display switches of the keys (f, h and ?).
    bool bShowFPS = false;
    bool bShowHelp = false;

    // Popup text (a custom message). iPopupFrames is set by the message keys and counted
    // down by one per produced frame, not below -1.
    char szPopupText[kPopupTextSize] = {};
    int iPopupFrames = 0;
    int iPopupLastFrames = -1;     // iPopupFrames at the last call that drew; a larger value is a new popup
    int iPopupX = 0;               // top-left of the popup, pixels; chosen when a popup starts
    int iPopupY = 0;
    TextFont* hPopupFont = nullptr;  // created at the first popup on frames wider than 320; kept
};

extern OverlayState ovl;

// The mouse hint line.
extern const char kHintText[];

// The help text, one line per entry.
extern const char* const kHelpText[kHelpLines];

// Puts the overlay record back to program start and releases the popup font (tests).
void ResetOverlays();

// One status line at the top-left of the picture band, opaque on black.
void DrawMessageLine(const char* text);

// The ten help lines.
void DrawHelpText();

// The photosensitivity warning's lines, centred in the picture band.
constexpr int kWarningLines = 3;
extern const char* const kWarningText[kWarningLines];
constexpr float kWarningShowSeconds = 8.0f;  // how long a first run shows it

struct TextSurface;

// The back surface as a text target (locks it). False when it cannot be had: draw nothing.
bool GetBackTextSurface(TextSurface* s);

// Gives the back surface back after GetBackTextSurface. False when the unlock failed.
bool ReleaseBackTextSurface();

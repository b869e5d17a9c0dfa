// SPDX-License-Identifier: GPL-3.0-or-later
// overlay.h -- the text shown on the back surface: status-line slots with their countdowns,
// the help and frame-rate switches, and the popup text with its countdown and placement
#pragma once
#include <cstdint>

struct TextFont;

constexpr int kOverlayFrames = 30;   // frames a status line stays after its key
constexpr int kPopupTextSize = 256;  // szPopupText, terminator included
constexpr int kHelpLines = 11;
constexpr int kStatusTextSize = 96;     // szStatusMsg, terminator included
constexpr float kStatusSeconds = 2.0f;  // a key's status line stays at least this long
// Frames up to this many lines show the text at the sizes the overlays were made for; on
// taller ones every size (fonts, positions, gaps) grows in proportion, so that the text takes
// the same share of the screen at 1080 and 2160 lines as at 540.
constexpr int kOverlayBaseLines = 540;

struct OverlayState {
    // Status-line slots. A countdown is the number of frames its line is still shown; the
    // overlay stage takes one off per frame in which it runs.
    char szCdMsg[68] = {};     // formatted from the CD model when drawn
    uint8_t iCdMsgFrames = 0;  // set to 30 by the CD actions
    char szLockMsg[32] = {};   // " - screen is LOCKED - " or the palette's; set by the lock keys
    uint8_t iLockMsgFrames = 0;
    char szUnlockMsg[32] = {};  // " - screen is unlocked - " or the palette's
    uint8_t iUnlockMsgFrames = 0;
    uint8_t iRatingMsgFrames = 0;            // set to 30 by the rating keys; the line is formatted when drawn
    uint8_t iHintFrames = 0;                 // set to 30 by every mouse move
    char szFPS[56] = {};                     // formatted when drawn
    char szStatusMsg[kStatusTextSize] = {};  // a key's feedback (ShowStatusLine)
    int iStatusMsgFrames = 0;                // frames it is still shown; set by ShowStatusLine

    // The photosensitivity warning of a first run: seconds it is still shown; 0 = not shown.
    float fWarningSeconds = 0.0f;  // set by the run without settings, counted down when drawn

    // Display switches of the keys (f, h and ?).
    bool bShowFPS = false;
    bool bShowHelp = false;

    // Popup text (a custom message). iPopupFrames is set by the message keys and counted
    // down by one per produced frame, not below -1.
    char szPopupText[kPopupTextSize] = {};
    int iPopupFrames = 0;
    int iPopupLastFrames = -1;  // iPopupFrames at the last call that drew; a larger value is a new popup
    int iPopupX = 0;            // top-left of the popup, pixels; chosen when a popup starts
    int iPopupY = 0;
    TextFont* hPopupFont = nullptr;    // created at the first popup on frames wider than 320; kept
    int iPopupFontHeight = 0;          // hPopupFont's height, pixels
    TextFont* hOverlayFont = nullptr;  // the status lines' font on frames taller than 540 lines
    int iOverlayFontHeight = 0;        // its cell height, pixels (it follows the frame's height)
};

extern OverlayState ovl;

// The mouse hint line.
extern const char kHintText[];

// The help text, one line per entry.
extern const char* const kHelpText[kHelpLines];

// Puts the overlay record back to program start and releases the popup font (tests).
void ResetOverlays();

// The overlays' scale for the frame's height: 1 up to kOverlayBaseLines lines, then in
// proportion to the height.
float OverlayScale();

// A size in pixels (of the 540-line layout) at the frame's scale, rounded.
int OverlayPx(int px);

// The font of the status lines, the help and the password prompt at the frame's scale (the
// display's default font up to kOverlayBaseLines lines). nullptr when no font can be loaded.
TextFont* OverlayFont();

// Shows text as the status line of the key just pressed, for `seconds` at the measured frame
// rate (at least kOverlayFrames frames); it takes the place of a lock or rating message still
// showing. Like every status line it is not drawn while bSuppressAllMsg is set.
void ShowStatusLine(const char* text, float seconds = kStatusSeconds);

// One status line at the top-left of the picture band, opaque on black.
void DrawMessageLine(const char* text);

// The help lines.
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

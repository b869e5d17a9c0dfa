// SPDX-License-Identifier: GPL-3.0-or-later
// display.h -- display set-up and the video-mode list, presentation of the working picture,
// and the text overlays
#pragma once
#include <cstdint>

struct VideoModeDesc;

constexpr int kMaxVideoModes = 512;  // entries of the video-mode list

// One entry of the video-mode list (the mode-list callback writes it; the configuration panel
// shows szText and copies the entry back with UseBestListedMode).
struct VideoModeEntry {
    int iBits = 0;         // bits per pixel: 8, 16, 24 or 32
    int iWidth = 0;        // pixels
    int iHeight = 0;       // pixels
    int i555 = 0;          // 1 when the mode's green mask has exactly 5 bits
    char szText[64] = {};  // "%4d x %4d   %2d-bit", 32-bit modes marked "[recommended]"
};

// The display subsystem's record. Reset by ResetDisplay (tests).
struct DisplayState {
    VideoModeEntry VidList[kMaxVideoModes];
    int iNumVidModes = 0;   // entries in VidList, at most 511 counted (see the callback)
    int iBestVidMode = -1;  // nearest match to FXW x FXH x iDispBits / Z_16bit555; -1 = none

    // Presentations that still begin by clearing the whole back surface. 4 at program start;
    // raised to 3 in frame 30 (presentation), to 2 when the help is switched off (keys), set
    // to 1 on every 11th frame (effect dispatcher).
    int iClearEdgeFrames = 4;
};

extern DisplayState disp;

// Puts the display record back to program start (tests).
void ResetDisplay();

// What the shell asks of the display set-up: filled from the command line and the settings by
// DisplayRequestFromOptions (shell/shell.h), so the display never reads the options itself.
struct DisplayRequest {
    bool bWindow = false;              // a desktop window instead of full screen
    bool bLockScreen = false;          // the armed lock's full screen: be the only lock, hold the input
    bool bCoverOtherMonitors = false;  // full screen of the screen saver or the lock: every
                                       // other monitor covered too
    bool bMMX = false;                 // the processor's packed-integer instructions (eng.bMMX)
    void (*releaseAll)() = nullptr;    // releases every subsystem's objects after a failure
};

// Creates the window, sets the configured video mode (or the nearest listed one), runs
// FX_Init, creates the flipping pair and, in 8-bit modes, the palette. Non-zero on success;
// on failure it has shown its message and called req.releaseAll. Exits with 10 when FX_Init
// fails.
int InitDirectDraw(const DisplayRequest& req);

// Recomputes iMarginRows and the frame products from iVSizePercent, FXW and FXH.
void ComputeMargins();
// No video mode configured yet (FXW below 1): take the display's current mode and its margins.
// Called by the display set-up and by the configuration dialog's mode list.
void UseCurrentModeWhenUnset();

// Copies the best-matching entry of the mode list into FXW, FXH, iDispBits and Z_16bit555.
// Does not recompute the margins. Does nothing when there is no best match.
void UseBestListedMode();

// The mode-list callback: appends one mode to the list and updates the nearest match.
// Used by InitDirectDraw's fallback and by the configuration panel (ctx unused).
void EnumModesCallback(const VideoModeDesc& mode, void* ctx);

// Empties the mode list (count 0, no best match).
void ClearModeList();

// Converts the band of VS1 onto the back surface and, while it is locked, runs the
// first-frames housekeeping and one slice of the next warp map.
void Merge_All_VS_To_Backbuffer();

// The popup text: before presentation (0) and over the presented picture (1).
void Plop_Songtitle_Using_Backbuffer_As_Scratch(int after);

// Status lines, messages, the frame rate and the help text on the back surface.
void DrawOverlays();

// Counts the popup text's remaining frames down (every frame, from FX_Levels_And_Bursts).
void CountDownPopup();

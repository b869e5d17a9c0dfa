// SPDX-License-Identifier: GPL-3.0-or-later
// display_dump.cpp -- the display and overlay state in the state dump
#include "core/state_dump.h"
#include "display/display.h"
#include "display/overlay.h"
#include "sound/cd_control.h"

// Copies selected fields of the display, overlay and CD records into the JSON writer under their
// own field names and changes none of them. Countdowns are written as they stand at the call, so a
// message text can appear beside a frame count of 0.
void DumpDisplayState(JsonWriter& j) {
    j.Int("iClearEdgeFrames", disp.iClearEdgeFrames);
    j.Int("iNumVidModes", disp.iNumVidModes);
    j.Int("iBestVidMode", disp.iBestVidMode);
    j.Int("bShowHelp", ovl.bShowHelp);
    j.Int("bShowFPS", ovl.bShowFPS);
    j.Int("iCdMsgFrames", ovl.iCdMsgFrames);
    j.Int("iLockMsgFrames", ovl.iLockMsgFrames);
    j.Int("iUnlockMsgFrames", ovl.iUnlockMsgFrames);
    j.Int("iRatingMsgFrames", ovl.iRatingMsgFrames);
    j.Int("iHintFrames", ovl.iHintFrames);
    j.String("szLockMsg", ovl.szLockMsg);
    j.String("szUnlockMsg", ovl.szUnlockMsg);
    j.String("szStatusMsg", ovl.szStatusMsg);
    j.Int("iStatusMsgFrames", ovl.iStatusMsgFrames);
    j.String("szPopupText", ovl.szPopupText);
    j.Int("iPopupFrames", ovl.iPopupFrames);
    j.Int("iPopupLastFrames", ovl.iPopupLastFrames);
    j.Int("iPopupX", ovl.iPopupX);
    j.Int("iPopupY", ovl.iPopupY);
    // The model behind the CD status line.
    j.Int("CdState", cd.CdState);
    // szCdMsg is not written: it is formatted from these values only when drawn.
    j.Int("iCdTrack", cd.iCdTrack);
    j.Int("iCdNumTracks", cd.iCdNumTracks);
}

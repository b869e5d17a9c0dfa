// SPDX-License-Identifier: GPL-3.0-or-later
// fx.h -- the frame engine's operations called from outside the engine
#pragma once
#include <cstdint>

// One-time engine start: buffers, tables, start values, first mode and map. 1 on success,
// 0 when memory runs out (after finiObjects).
int FX_Init();

// Frees the four frame buffers that exist (finiObjects).
void FX_Free_Buffers();

// Warps src into dst through DATA_FX, shifted by iShiftOffset.
void FX_Warp_Frame(const uint8_t* src, uint8_t* dst);

// Builds one slice of mpNext's map, and applies the mode when the map is complete.
void FX_Apply_Mode(bool bPreset, int iPreset);

// Chooses the next mode at random, weighted by the ratings.
void FX_Pick_Random_Mode();

// Chooses the effect flags, shifting, grid direction (and possibly the wave) of the mode
// being applied without a preset.
void FX_Choose_Effects();

struct ModeProfile;
// Brings the number of mpCur's effect slots that are on within the profile's limits: fills up
// to iMinEffects while no live sound plays, forces the slots with chance >= 1000 on, and trims
// to iMaxEffects at random.
void FX_Balance_Effects(const ModeProfile& profile);

// Starts a new palette (8-bit frames): bPreset keeps the preset's palette choice.
void FX_New_Palette(bool bPreset);

// One step of the palette fade; also sends the palette to the display again.
void FX_Fade_Step();

// The map step the presentation runs once per frame while the screen is not locked.
void FX_Map_Step();
// The same in two halves, for a frame that converts the picture meanwhile: the slice touches
// only the maps; the finish may apply the new mode, which draws into the picture (true then).
void FX_Map_Step_Slice();
bool FX_Map_Step_Finish();

// Whether this frame's map step may apply a map (false: it surely does not). The presentation
// converts the picture after a step that may, and beside one that does not.
bool FX_Map_Step_May_Apply();

// A forced map of a display run (eng.bMapsInBackground) is built on threads of its own; the
// frame's map step applies it once it is finished. Pending: one is under way or finished and
// not yet applied. Wait: until it is finished (tests). Cancel: stops and forgets it (the
// tables are freed, or a map is built the usual way).
bool FX_Map_Background_Pending();
void FX_Map_Wait_Background();
void FX_Map_Cancel_Background();

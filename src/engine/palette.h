// SPDX-License-Identifier: GPL-3.0-or-later
// palette.h -- the 256-colour palettes of 8-bit frames, the choice that made the current one,
// and the fade countdown
#pragma once
#include "platform/display.h"

constexpr int kPaletteSize = 256;
constexpr int kPaletteFadeFrames = 18;  // countdown start; two counts per frame, so nine frames
constexpr int kPaletteCurves = 7;       // channel curve ids 1 ... 7; any other id is a flat 255
constexpr int kFixedPalettes = 4;       // fixed-curve palettes 0 ... 3

struct PaletteState {
    // All black at program start; only 8-bit frames use them.
    PaletteEntry palTarget[kPaletteSize] = {};    // built last by FX_New_Palette: the fade's end
    PaletteEntry palPrevious[kPaletteSize] = {};  // the target before the last build: the fade's start
    PaletteEntry palShown[kPaletteSize] = {};     // blend sent to the display by the last FX_Fade_Step

    // The choice behind palTarget (also the preset keys); -1 = not set. Written by
    // FX_New_Palette without a preset, and by the preset loader before FX_New_Palette(true).
    int pal_lo_band = -1;  // indices strictly between lo and hi are doubled in brightness
    int pal_hi_band = -1;
    bool pal_bFX = false;     // one of the fixed-curve palettes
    int pal_FXpalnum = -1;    // which fixed-curve palette, 0 ... 3
    int pal_curve_id_1 = -1;  // curve 1 ... 7 of the red channel
    int pal_curve_id_2 = -1;  // ... of the blue channel
    int pal_curve_id_3 = -1;  // ... of the green channel

    // Fade countdown, 0 when no fade runs. FX_New_Palette sets 18; the effect dispatcher and
    // FX_Fade_Step each take one off per frame; a failed presentation lock sets 3.
    int iPaletteFade = 0;
};

extern PaletteState pal;

// Puts the palettes and the palette choice back to program start (tests).
void ResetPalette();

// Value of channel curve `id` at palette index i (0 ... 255), before gamma and band.
float PaletteCurve(int id, int i);

struct JsonWriter;
// Adds the palettes, the palette choice and the fade countdown to the state dump.
void DumpPaletteState(JsonWriter& j);

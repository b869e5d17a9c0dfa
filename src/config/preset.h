// SPDX-License-Identifier: GPL-3.0-or-later
// preset.h -- numbered presets of the look on screen in the INI file (sections "PRESET %d")
#pragma once

constexpr int kPresetValueSize = 64;  // text values are read into a buffer of this size

// Loads preset n (0 ... 99): centre, mode, wave, damping, magic, shifting, gamma, wave scale
// and palette choice, then a new palette and the preset's map built and applied at once.
// A missing preset ("preset not found!") or a refused one (a mode outside 1 ... 25, a number
// field holding text) changes nothing and leaves one log line.
// Returns 1 when loaded, 0 when the preset is missing, -1 when it was refused.
int FX_Load_Preset(int n);

// Saves the mode on screen and the current palette choice as preset n, every key in a fixed
// order; existing keys are replaced in place. False when the file could not be written.
bool FX_Save_Preset(int n);

// display.h -- display set-up, presentation of the working picture and the text overlays
#pragma once

// Creates the window, sets the configured video mode (or the nearest listed one), runs
// FX_Init, creates the flipping pair and, in 8-bit modes, the palette. Non-zero on success;
// on failure it has shown its message and called finiObjects. Exits with 10 when FX_Init fails.
int InitDirectDraw();

// Converts the band of VS1 onto the back surface and, while it is locked, runs the
// first-frames housekeeping and one slice of the next warp map.
void Merge_All_VS_To_Backbuffer();

// The popup text: before presentation (0) and over the presented picture (1).
void Plop_Songtitle_Using_Backbuffer_As_Scratch(int after);

// Status lines, messages, the frame rate and the help text on the back surface.
void DrawOverlays();

// Counts the popup text's remaining frames down (every frame, from FX_Levels_And_Bursts).
void CountDownPopup();

// SPDX-License-Identifier: GPL-3.0-or-later
// frame_driver.h -- RenderFrame, the fixed stage order of one frame, and the frame-rate ring
#pragma once

// Produces one frame (or, while the surfaces are lost, only tries the flip again). Returns 0.
int RenderFrame();

// Empties the frame-time ring: fFPS keeps its value until 30 new frames have been timed.
void ResetFrameTimes();

// Step 11's measurement: one clock reading into the ring and, once it is full, a new fFPS.
void MeasureFrameRate();

// SPDX-License-Identifier: GPL-3.0-or-later
// engine.cpp -- owner of the engine record and the frame geometry
#include "engine/engine.h"

#include <algorithm>
#include <cmath>

// Geometry here is derived from settings but stored in the shared record, so it goes stale until
// recomputed after a size change or reset.
EngineState eng;
SeedChoice engineSeed;

void ResetEngine() { eng = EngineState{}; }

void ComputeFrameGeometry() {
    const int fxw = settings.FXW, fxh = settings.FXH;
    // Half the unused height goes to each side, at least 4 rows: 50 percent of 500 rows gives
    // 81.25, cut to 81.
    double m = std::max(4.0, (65.0 - 0.65 * settings.iVSizePercent) * 0.5 * 0.01 * fxh);
    eng.iMarginRows = static_cast<int>(m);
    eng.iFramePixels = fxw * fxh;
    eng.iBandPixels = fxw * (fxh - 2 * eng.iMarginRows);
    eng.iBandStartPixel = fxw * eng.iMarginRows;
    eng.iBandStartByte = 8 * fxw * eng.iMarginRows;
    eng.iWideWidth = std::max(748, 2 * fxw);
}

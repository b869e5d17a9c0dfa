// SPDX-License-Identifier: GPL-3.0-or-later
// test_world.h -- the world every test, benchmark and fuzz target starts from: all records at
// program start (ResetAll), then a frame of a given size, depth and band, and a fixed seed
#pragma once
#include <cstdint>

#include "core/settings.h"
#include "engine/engine.h"
#include "shell/shell.h"

namespace testworld {

// Every record back to program start.
inline void Fresh() { ResetAll(); }

// The frame's size, depth and picture band (percent of the height; -1 keeps the one set), and
// the geometry derived from them, as the settings reader leaves them.
inline void SetFrame(int w, int h, int bits, int vsizePercent = -1) {
    settings.FXW = w;
    settings.FXH = h;
    settings.iDispBits = bits;
    if (vsizePercent >= 0) settings.iVSizePercent = vsizePercent;
    ComputeFrameGeometry();
}

// The engine start draws from this seed instead of the time (as --seed=N).
inline void FixSeed(uint32_t seed) {
    engineSeed.bFixed = true;
    engineSeed.seed = seed;
}

}  // namespace testworld

// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_preset.cpp -- the preset file: any INI file, any preset number, loaded into a started
// engine of a random frame size and depth, then two frames of effects and warp from it, a save
// of the result and a second load of what was saved.
//
// Frames are at most 160 x 120: what a preset can do to the maps and the warp does not grow
// with the frame (its centres and values are what lie far outside it), and the map builds take
// most of an input's time. One input in eight builds its maps on helper threads, as a frame of
// 65,536 pixels and more does.
#include <algorithm>
#include <utility>

#include "config/preset.h"
#include "config/settings.h"
#include "core/debug_log.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/map_builder.h"
#include "engine/palette.h"
#include "fuzz_support.h"
#include "platform/display.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "test_world.h"

namespace {

void Frames(int n) {
    for (int i = 0; i < n; ++i) {
        FX_Do_Effects();
        FX_Warp_Frame(eng.VS1, eng.VS2);
        FX_Levels_And_Bursts(eng.VS2);
        DrawWave(eng.VS2);
        std::swap(eng.VS1, eng.VS2);
        FX_Map_Step();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        fuzz::Folder();
        // Picture and map blocks kept from input to input (fuzz_support.h).
        fxBufferAllocator = {fuzz::ObtainBlock, fuzz::ReleaseBlock};
        return Disp_SelectBackend("headless");
    }();
    (void)once;
    fuzz::Reader in(data, size);
    static const int kDepths[4] = {8, 16, 24, 32};
    static const int parallelFrom = fxMapParallelMinPixels;
    const int w = in.Range(32, 160), h = in.Range(32, 120);
    const int bits = kDepths[in.Byte() % 4];
    const int vsize = in.Range(0, 100);
    const int n = in.Byte() % 100;
    fxMapParallelMinPixels = in.Byte() % 8 == 0 ? 1 : parallelFrom;
    const std::string ini = fuzz::ConfigFile("kyvel.ini");
    fuzz::WriteFile(ini, in.Rest());

    FX_Free_Buffers();
    testworld::Fresh();
    shell.iRunMode = kRunNormal;
    shell.szIniPath = ini;
    settings.FXW = w;
    settings.FXH = h;
    settings.iDispBits = bits;
    settings.iVSizePercent = vsize;
    ComputeFrameGeometry();
    testworld::FixSeed(1);
    if (FX_Init() != 1) return 0;

    FX_Load_Preset(n);
    Frames(2);
    FX_Save_Preset(n);
    FX_Load_Preset(n);
    Frames(1);
    FX_Free_Buffers();
    return 0;
}

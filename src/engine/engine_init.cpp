// SPDX-License-Identifier: GPL-3.0-or-later
// engine_init.cpp -- the one-time start of the frame engine: buffers, channel tables, effect
// start values, the per-mode profile table and the first map; and the buffers' release
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/debug_log.h"
#include "core/process.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/map_builder.h"
#include "engine/rng.h"
#include "engine/warp.h"
#include "platform/large_mem.h"
#include "shell/shell.h"  // finiObjects after a failed allocation (docs/ARCHITECTURE.md)
#include "sound/sound.h"

BufferAllocator fxBufferAllocator = {LargeMem_Obtain, LargeMem_Release};

namespace {
constexpr size_t kSpareBytes = 1024;  // beyond the usable size of every buffer block

// First 16-byte boundary at or after the block start.
uint8_t* Align16(void* block, bool* moved) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(block);
    *moved = (a & 15u) != 0;
    return reinterpret_cast<uint8_t*>(*moved ? (a & ~uintptr_t{15}) + 16 : a);
}

// The shadebob and colour-cycle draws: (r mod 1000) scaled into a small range, in double
// precision, stored as floats.
float DrawScaled(double a, double b, double base) {
    return static_cast<float>((Random() % 1000) * a * b + base);
}
}  // namespace

void FX_Fill_Channel_Tables() {
    for (int i = 0; i < 256; ++i) {
        if (settings.iDispBits == 16) {
            eng.T1[i] = static_cast<uint8_t>(2 * i <= 255 ? i >> 2 : 31);
            eng.T2[i] = static_cast<uint8_t>(2 * i <= 255 ? i >> 1 : 63);
        } else {
            eng.T1[i] = static_cast<uint8_t>(2 * i < 255 ? 2 * i : 255);
        }
    }
}

int FX_Init() {
    LogMessage("Starting FX_Init()");
    FX_Map_Cancel_Background();  // a forced map of the tables before must not write into new ones
    Warp_NextMapForget();
    SeedRandom(engineSeed.bFixed ? engineSeed.seed : static_cast<uint32_t>(std::time(nullptr)));
    fx.iEffectPhase = Random() % 40000;

    const size_t img = static_cast<size_t>(settings.FXW) * settings.FXH * BytesPerPixel();
    const size_t map = static_cast<size_t>(settings.FXW) * settings.FXH * 8;
    // Each block is kept as soon as it exists, so that finiObjects releases it on failure.
    void** const blocks[4] = {&eng.blockVS1, &eng.blockVS2, &eng.blockFX, &eng.blockFX2};
    uint8_t** const bufs[4] = {&eng.VS1, &eng.VS2, &eng.DATA_FX, &eng.DATA_FX2};
    const size_t sizes[4] = {img, img, map, map};
    for (int i = 0; i < 4; ++i) {
        *blocks[i] = fxBufferAllocator.alloc(sizes[i] + kSpareBytes);
        if (!*blocks[i]) {
            LogMessage("Out of memory");
            finiObjects();
            return 0;
        }
    }
    static const char* const kAlignLog[4] = {"align VS1", "align VS2", "align DATA_FX", "align DATA_FX2"};
    for (int i = 0; i < 4; ++i) {
        bool moved;
        *bufs[i] = Align16(*blocks[i], &moved);
        if (moved) LogMessage("%s", kAlignLog[i]);
    }
    std::memset(eng.VS1, 0, img);
    std::memset(eng.VS2, 0, img);
    // The tables' rows outside the band are never used; zeroing them once keeps the map dump
    // of a seeded run the same bytes every time.
    std::memset(eng.DATA_FX, 0, map);
    std::memset(eng.DATA_FX2, 0, map);
    Warp_MapChanged();

    for (int i = 0; i < 24; ++i) snd.fBandLevel[i] = snd.fBandSmooth[i] = 0.0f;
    FX_Fill_Channel_Tables();

    for (int i = 0; i < 20; ++i) fx.iDotX[i] = fx.iDotY[i] = 1;
    for (int a = 0; a <= 20; ++a)
        for (int b = 0; b <= 20; ++b) {
            const float sum = static_cast<float>((a - 10) * (a - 10) + (b - 10) * (b - 10));
            fx.fNuclideDist[a][b] = static_cast<float>(std::sqrt(static_cast<double>(sum)));
        }

    for (int j = 0; j < 10; ++j) {
        for (int c = 0; c < 3; ++c) fx.fBobColourRate[c][j] = DrawScaled(0.09, 0.001, 0.08);
        for (int c = 0; c < 4; ++c) fx.fBobPhaseRate[c][j] = DrawScaled(0.05, 0.001, 0.1);
        for (int c = 0; c < 4; ++c) fx.fBobAmplitude[c][j] = DrawScaled(2.8, 0.001, 2.0);
    }
    for (float& r : fx.fColourCycleRate) r = DrawScaled(0.001, 0.01, 0.02);
    for (float& n : eng.fZoomNoise) n = static_cast<float>((Random() % 100) * 0.0005);

    FX_Fill_Mode_Profile();

    LogMessage("  Calling initial FX_Pick_Random_Mode() and FX_Apply_Mode() loop...");
    FX_Pick_Random_Mode();
    eng.bFinishMapNow = true;
    eng.y_map_pos = -1;
    // The first map is built here and now, in display runs too: there is no mode to show meanwhile.
    const bool bInBackground = eng.bMapsInBackground;
    eng.bMapsInBackground = false;
    do {
        FX_Apply_Mode(false, 0);
    } while (eng.y_map_pos != -1);
    eng.bMapsInBackground = bInBackground;

    LogMessage("Finished with FX_Init().");
    return 1;
}

void FX_Free_Buffers() {
    FX_Map_Cancel_Background();  // its builder writes into DATA_FX2
    Warp_NextMapForget();
    void** const blocks[4] = {&eng.blockVS1, &eng.blockVS2, &eng.blockFX, &eng.blockFX2};
    for (void** b : blocks) {
        if (*b) fxBufferAllocator.release(*b);
        *b = nullptr;
    }
    eng.VS1 = eng.VS2 = eng.DATA_FX = eng.DATA_FX2 = nullptr;
}
